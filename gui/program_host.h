#pragma once

// The start-up both desktop programs share, with no toolkit: the settings
// store the options choose, the scenario of --device replay:FILE, the form
// model with its logged dialogs, its start, and the wiring of the device's
// stand-ins to it. Each program keeps only what is its own: how it talks to
// the person who started it, its key output, its window, its device watcher.
//
//   1. openSettings(): the store, checked by reading it once.
//   2. the program makes its device (or readScenario() gives one).
//   3. ProgramHost: the form model on that device, its dialogs logged.
//   4. start(): the control initialised and the window's creation step run.
//   5. the program makes its window over form(), then play() starts a
//      scenario; deviceArrived() is what every arrival of a controller calls.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/profiles/settings_store.h"
#include "app/ui/dialogs.h"
#include "app/ui/launcher.h"
#include "app/ui/main_form.h"
#include "gui/program_options.h"
#include "replay/live_scenario.h"

namespace levrix::gui {

using LogLine = std::function<void(std::string_view)>;

// The window's dialogs, with every error report also logged. Once the program
// is closing no box opens any more: each answers as if cancelled (No, Cancel,
// or OK where that is the only button), a prompt or file dialog as cancelled.
class LoggedDialogs final : public Dialogs {
  public:
    LoggedDialogs(Dialogs& inner, LogLine log, const bool& closing);
    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                      std::string_view initial) override;
    std::optional<std::string> saveFile() override;
    std::optional<std::string> openFile() override;
    std::optional<std::string> chooseProgram(std::string_view current) override;
    void errorReport(std::string_view text) override;
    void progress(std::size_t done, std::size_t total) override;

  private:
    Dialogs& inner_;
    LogLine log_;
    const bool& closing_;
};

// Where the settings are kept for this run.
struct Settings {
    std::unique_ptr<SettingsStore> store;
    // A scenario without --settings plays on a fresh store in memory, so
    // that replaying somebody's session never touches the user's profiles.
    bool inMemory = false;
    // The file named with --settings or the usual one; empty for the
    // registry and for a store in memory.
    std::filesystem::path file;
};

// The store for options: in memory for a scenario without --settings; the
// file namedFile when --settings gave one; else usual() (the usual file on
// Linux, the registry on Windows: usual() sets file for a file). A file is
// read once here, so a file that cannot be used (a folder, a link loop, a
// name too long, a line that does not parse) throws StoreError (or
// std::filesystem::filesystem_error) before any window: the caller ends with
// status 1. The registry is read key by key as it is used.
Settings openSettings(const ProgramOptions& options, const std::filesystem::path& namedFile,
                      const std::function<Settings()>& usual);

// The log line that names a scenario and where its settings are.
std::string scenarioLogLine(const std::string& scenarioName, const Settings& settings);

class ProgramHost {
  public:
    // windowDialogs: the toolkit's boxes; closing: set when the program is
    // ending, after which no box opens.
    ProgramHost(EventLoop& loop, notchbox::QxeHid& device, KeySink& keys, SettingsStore& store,
                Dialogs& windowDialogs, Launcher& launcher, LogLine log, const bool& closing);
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;

    MainForm& form() { return form_; }
    Dialogs& dialogs() { return dialogs_; }

    // Initialises the control (a failure is logged: the program runs on and
    // reconnects later) and runs the window's creation step.
    void start();
    // After start(): the simulator and the focus guard the command line
    // chose (--simulator, --keys-only-into), as if chosen in the Start
    // button's menu: a program the launcher cannot ever start is refused,
    // one that is not there (yet) kept, each logged. A guard the focus
    // watcher cannot keep is logged and left off, but stored.
    void applyChoices(const ProgramOptions& options);
    // Calls show with the connection's text now and whenever it changes.
    void showConnection(std::function<void(const std::string&)> show);
    // Hooks a scenario to the form (plug, restart, errors to the log) and
    // starts playing it.
    void play(replay::LiveScenario& scenario);
    // A controller was plugged in (a device watcher, the virtual
    // controller's plug): the form opens it again.
    void deviceArrived() { form_.deviceArrived(); }

  private:
    LogLine log_;
    LoggedDialogs dialogs_;
    MainForm form_;
};

}  // namespace levrix::gui
