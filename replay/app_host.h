#pragma once

#include <memory>

#include "app/profiles/settings_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "platform/trace_key_sink.h"
#include "replay/event_trace.h"
#include "replay/replay_launcher.h"
#include "replay/runner.h"

namespace levrix::replay {

// The whole application: the main window's form model hosting the control,
// keys into the trace, the lamp, the dialogs with their queued answers and
// (with --events) the control's events. A dialog that needs an answer when
// none is queued ends the run with NoDialogAnswer.
class AppHost final : public Host {
  public:
    // timersAlwaysRun: the held-button timer is never paused (see
    // Options::timersAlwaysRun).
    AppHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace, SettingsStore& store, bool events,
            bool timersAlwaysRun = false);
    ~AppHost() override;

    void start() override;
    notchbox::Motrix& control() override { return form_->Motrix1(); }
    void operatorCommand(const Command& c) override;
    void finish() override;

  private:
    ui::Control& control(const Command& c, std::size_t arg);
    void show(const Command& c);
    void dumpStore();
    void answer(const Command& c);

    EventLoop& loop_;
    notchbox::QxeHid& hid_;
    Trace& trace_;
    SettingsStore& store_;
    bool events_;
    bool timersAlwaysRun_;
    EventTrace eventTrace_;
    TraceKeySink keys_;
    ScriptedDialogs dialogs_;
    ReplayLauncher launcher_;
    std::unique_ptr<MainForm> form_;
};

}  // namespace levrix::replay
