/*
 * Picks the settings store for a run and ties the form model to its device, dialogs and log. The
 * host puts LoggedDialogs between the form and the window's own boxes, so the form's questions and
 * error reports pass through the closing flag and the log. start() comes first; applyChoices,
 * showConnection and play then act on the form it set up. Control errors during start and a
 * scenario's restart end as log lines instead of reaching the caller.
 */
#include "gui/program_host.h"

#include "app/profiles/memory_settings_store.h"
#include "control/control_error.h"
#include "platform/file_settings_store.h"

namespace levrix::gui {

// closing is held by reference, so setting the caller's flag later takes effect at the next call.
// The flag and the inner dialogs must both outlive this object.
LoggedDialogs::LoggedDialogs(Dialogs& inner, LogLine log, const bool& closing)
    : inner_(inner), log_(std::move(log)), closing_(closing) {}

MessageResult LoggedDialogs::message(std::string_view text, std::string_view caption,
                                     MessageButtons buttons, MessageIcon icon) {
    if (closing_) {
        return buttons == MessageButtons::YesNo      ? MessageResult::No
               : buttons == MessageButtons::OkCancel ? MessageResult::Cancel
                                                     : MessageResult::Ok;
    }
    return inner_.message(text, caption, buttons, icon);
}

std::optional<std::string> LoggedDialogs::prompt(std::string_view prompt, std::string_view caption,
                                                 std::string_view initial) {
    return closing_ ? std::nullopt : inner_.prompt(prompt, caption, initial);
}

std::optional<std::string> LoggedDialogs::saveFile() {
    return closing_ ? std::nullopt : inner_.saveFile();
}

std::optional<std::string> LoggedDialogs::openFile() {
    return closing_ ? std::nullopt : inner_.openFile();
}

std::optional<std::string> LoggedDialogs::chooseProgram(std::string_view current) {
    return closing_ ? std::nullopt : inner_.chooseProgram(current);
}

void LoggedDialogs::errorReport(std::string_view text) {
    // Logged before closing_ is looked at, so an error during shutdown still leaves a trace when
    // its box is held back.
    log_(std::string("error: ") + std::string(text));
    if (!closing_) {
        inner_.errorReport(text);
    }
}

void LoggedDialogs::progress(std::size_t done, std::size_t total) {
    inner_.progress(done, total);
}

Settings openSettings(const ProgramOptions& options, const std::filesystem::path& namedFile,
                      const std::function<Settings()>& usual) {
    Settings settings;
    if (options.device == DeviceChoice::Replay && !options.settingsFile) {
        settings.store = std::make_unique<MemorySettingsStore>();
        settings.inMemory = true;
        return settings;
    }
    if (options.settingsFile) {
        settings.store = std::make_unique<FileSettingsStore>(namedFile);
        settings.file = namedFile;
    } else {
        settings = usual();
    }
    // A file is read once here; the registry is read key by key as it is
    // used (its values are checked one by one).
    if (!settings.file.empty()) {
        // The returned text is dropped; the call is made for the exception a bad file raises. An
        // empty path skips it, which covers the registry and the store in memory.
        settings.store->dump();
    }
    return settings;
}

std::string scenarioLogLine(const std::string& scenarioName, const Settings& settings) {
    // inMemory is tested first because file is empty in that case too; an empty file without
    // inMemory adds nothing to the line.
    return "device: scenario " + scenarioName +
           (settings.inMemory       ? " (settings in memory, the settings file is not used)"
            : settings.file.empty() ? std::string()
                                    : " (settings in " + settings.file.string() + ")");
}

// The members are built in the order of the class: log_ takes over log, dialogs_ copies log_, and
// form_ is handed the finished dialogs_. Reordering the declarations would pass on objects not yet
// built.
ProgramHost::ProgramHost(EventLoop& loop, notchbox::QxeHid& device, KeySink& keys,
                         SettingsStore& store, Dialogs& windowDialogs, Launcher& launcher,
                         LogLine log, const bool& closing)
    : log_(std::move(log)),
      dialogs_(windowDialogs, log_, closing),
      form_(loop, device, keys, store, dialogs_, launcher) {
    form_.setLog(log_);
}

void ProgramHost::start() {
    try {
        form_.initialiseMotrix1();
    } catch (const notchbox::ControlError& e) {
        log_("controller: " + e.description());
    }
    // Runs after a failed initialisation as well, so the window is still set up without a
    // controller.
    form_.FormCreate();
}

void ProgramHost::applyChoices(const ProgramOptions& options) {
    // A program that can never be started is refused (and logged) there.
    if (options.simulator && form_.setSimulatorProgram(*options.simulator) &&
        !form_.simulatorProgram().empty()) {
        // Reads back what the form holds after accepting the option. An empty choice never gets
        // here, as there is no file to look for.
        const std::string& chosen = form_.simulatorProgram();
        std::error_code error;
        // UTF-8 on every system (Windows' narrow paths are the ANSI code page).
        const std::filesystem::path program(std::u8string(chosen.begin(), chosen.end()));
        // With the error code passed in, a path that cannot be examined counts as missing and does
        // not throw.
        if (!std::filesystem::is_regular_file(program, error)) {
            // Kept all the same: a removable disk may be away for now.
            log_("simulator " + chosen +
                 ": no such program file; Start starts nothing until it is there");
        }
    }
    if (options.keysOnlyInto) {
        form_.setKeysOnlyInto(*options.keysOnlyInto);
    }
}

void ProgramHost::showConnection(std::function<void(const std::string&)> show) {
    form_.onConnectionChanged = [this, show = std::move(show)] { show(form_.connectionText()); };
    // Called once by hand so that show gets the present text without waiting for a change.
    form_.onConnectionChanged();
}

void ProgramHost::play(replay::LiveScenario& scenario) {
    // The hooks are set before scenario.start(), so nothing played at the start is missed. They
    // hold this, so the host must live as long as the scenario can call them.
    scenario.onPlugged = [this] { form_.deviceArrived(); };
    scenario.onRestart = [this] {
        try {
            form_.Motrix1().Restart();
        } catch (const notchbox::ControlError& e) {
            log_("controller: " + e.description());
        }
    };
    scenario.onError = [this](const std::string& what) { log_(what); };
    scenario.start();
}

}  // namespace levrix::gui
