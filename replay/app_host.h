#pragma once

#include <memory>

#include "app/profiles/settings_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "platform/trace_key_sink.h"
#include "replay/replay_launcher.h"
#include "replay/runner.h"

namespace levrix::replay {

// The whole application: the main window's form model hosting the control,
// keys into the trace, the lamp, the dialogs with their queued answers and
// (with --events) the control's events. A dialog that needs an answer when
// none is queued ends the run with NoDialogAnswer.
class AppHost final : public Host, private notchbox::MotrixEvents {
  public:
    AppHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace, SettingsStore& store,
            bool events);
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
    void event(const std::string& what) { trace_.line("event " + what); }

    void ButtonChange(std::int16_t index, std::int16_t state) override;
    void ReverserChange(std::int16_t v) override { event("ReverserChange " + std::to_string(v)); }
    void ThrottleChange(std::int16_t v) override { event("ThrottleChange " + std::to_string(v)); }
    void AutoBrakeChange(std::int16_t v) override { event("AutoBrakeChange " + std::to_string(v)); }
    void IndBrakeChange(std::int16_t v) override { event("IndBrakeChange " + std::to_string(v)); }
    void BailOffChange(std::int16_t v) override { event("BailOffChange " + std::to_string(v)); }
    void Switch1Change(std::int16_t v) override { event("Switch1Change " + std::to_string(v)); }
    void Switch2Change(std::int16_t v) override { event("Switch2Change " + std::to_string(v)); }
    void Unplugged() override { event("Unplugged"); }

    EventLoop& loop_;
    notchbox::QxeHid& hid_;
    Trace& trace_;
    SettingsStore& store_;
    bool events_;
    TraceKeySink keys_;
    ScriptedDialogs dialogs_;
    ReplayLauncher launcher_;
    std::unique_ptr<MainForm> form_;
};

}  // namespace levrix::replay
