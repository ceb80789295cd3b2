// LEVRIX.exe: the desktop program on Windows. It reads the controller (or a
// stand-in), shows the main window and types the keys a simulator reads,
// through keybd_event.
//
// Life: command line, one instance per user, the settings (the registry, or
// the file --settings names) and the device, the form model with its
// start-up, the window; then the message loop until the window closes (or
// the session ends). Every way out releases every key the program still
// holds.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/main_form.h"
#include "gui/program_host.h"
#include "gui/program_options.h"
#include "gui/win32/controller_binding.h"
#include "gui/win32/main_window.h"
#include "gui/win32/single_instance.h"
#include "gui/win32/virtual_controller.h"
#include "platform/file_settings_store.h"
#include "platform/keybd_event_key_sink.h"
#include "platform/registry_settings_store.h"
#include "platform/win32_dialogs.h"
#include "platform/win32_event_loop.h"
#include "platform/win32_focus_watcher.h"
#include "platform/win32_text.h"
#include "platform/windows_launcher.h"
#include "replay/live_scenario.h"
#include "runtime/text_encoding.h"
#include "runtime/wide_text.h"

namespace {

using namespace levrix;

// A handle the program may write to: a console, a file or a pipe the parent
// gave it. A program of the GUI subsystem started from a desktop has none.
bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void writeTo(HANDLE h, std::string_view text) {
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = widen(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Text for the person who started the program: on standard output or error
// where there is one (also the console of the command prompt it was started
// from), else in a message box.
void tell(std::string_view text, bool isError) {
    const DWORD which = isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE h = GetStdHandle(which);
    if (!usable(h) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        if (usable(h)) {
            writeTo(h, text);
            CloseHandle(h);
            return;
        }
    }
    if (usable(h)) {
        writeTo(h, text);
        return;
    }
    MessageBoxW(nullptr, widen(text).c_str(), L"LEVRIX",
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

// One line on standard error, where there is one; a program started from the
// desktop logs nothing.
void log(std::string_view line) {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (usable(h)) {
        writeTo(h, "levrix: " + printableText(line) + "\n");
    }
}

int run(const gui::ProgramOptions& options, const std::wstring& replayFile, int showCommand) {
    gui::SingleInstance instance(gui::SingleInstance::defaultName());
    switch (instance.claim(gui::Win32MainWindow::kClassName)) {
        case gui::SingleInstance::Claim::AlreadyRunning:
            log("already running; its window was brought to the front");
            return 0;
        case gui::SingleInstance::Claim::Failed:
            log(instance.error());
            break;
        case gui::SingleInstance::Claim::First:
            break;
    }

    Win32EventLoop loop;
    KeybdEventKeySink keys;
    log("keys: keybd_event");
    // The registry, unless a file is named: a portable install, a test, or a
    // profile file tried without touching the registry. A named file that
    // cannot be read ends the start here.
    gui::Settings settings;
    try {
        settings = gui::openSettings(options,
                                     options.settingsFile
                                         ? std::filesystem::path(widen(*options.settingsFile))
                                         : std::filesystem::path(),
                                     [] {
                                         gui::Settings registry;
                                         registry.store = std::make_unique<RegistrySettingsStore>();
                                         return registry;
                                     });
    } catch (const std::exception& e) {
        tell(std::string("LEVRIX: cannot use the settings file: ") + e.what() + "\n", true);
        return 1;
    }
    if (options.settingsFile) {
        log("settings: " + *options.settingsFile);
    }
    SettingsStore& store = *settings.store;

    // The controller, or a stand-in through the same port.
    gui::ControllerBinding hid;
    std::unique_ptr<DeviceWatcher> watcher;
    std::unique_ptr<gui::Win32VirtualController> virtualController;
    std::unique_ptr<replay::LiveScenario> scenario;
    notchbox::QxeHid* device = nullptr;
    switch (options.device) {
        case gui::DeviceChoice::Hid:
            hid = gui::openControllerBinding();
            if (!hid.device) {
                tell("LEVRIX: cannot use the controller on USB: " + hid.error +
                         "\nTry 'LEVRIX --device virtual'.\n",
                     true);
                return 1;
            }
            device = hid.device.get();
            log("device: " + hid.name);
            break;
        case gui::DeviceChoice::Virtual:
            virtualController = std::make_unique<gui::Win32VirtualController>();
            device = &virtualController->device();
            log("device: the virtual controller");
            break;
        case gui::DeviceChoice::Replay:
            // Read with its wide name, so that any file name works.
            try {
                scenario = replay::LiveScenario::fromFile(loop, std::filesystem::path(replayFile),
                                                          narrow(replayFile));
                scenario->setUp(store);
            } catch (const std::exception& e) {
                tell(printableText(e.what()) + "\n", true);
                return 2;
            }
            device = &scenario->device();
            log(gui::scenarioLogLine(options.replayFile, settings));
            break;
    }

    WindowsLauncher launcher;
    // Made before the host: the form's focus guard uses it until the end.
    Win32FocusWatcher focusWatcher(loop);
    gui::ProgramHost* hostPtr = nullptr;
    Win32Dialogs win32Dialogs(
        [&hostPtr] { return hostPtr ? hostPtr->form().ComboBox2.itemIndex() : -1; });
    const bool closing = false;  // no signals here: the window's close ends the program
    gui::ProgramHost host(loop, *device, keys, store, win32Dialogs, launcher, log, closing);
    hostPtr = &host;
    MainForm& form = host.form();
    loop.setUnhandledError([](const std::string& what) { log("error: " + what); });
    form.setFocusWatcher(&focusWatcher);
    host.start();
    host.applyChoices(options);

    gui::Win32MainWindow window(form);
    win32Dialogs.setOwner(window.handle());
    launcher.setOwnerWindow(window.handle());
    window.setRaiseMessage(gui::SingleInstance::raiseMessage());
    host.showConnection([&window](const std::string& text) { window.setConnectionText(text); });
    window.onClosed = [&loop] {
        loop.quit();
        PostQuitMessage(0);
    };

    // A controller plugged in later is opened without a restart.
    if (hid.device) {
        std::string why;
        watcher = gui::watchControllerArrivals(&why);
        if (watcher) {
            watcher->onArrived = [&host] { host.deviceArrived(); };
        } else {
            log("a controller plugged in later will not be noticed: " + why);
        }
    }
    if (virtualController) {
        virtualController->onPlugged = [&host] { host.deviceArrived(); };
        virtualController->show();
    }
    if (scenario) {
        host.play(*scenario);
    }

    window.show(showCommand);
    if (!form.closed()) {
        loop.run();
    }
    form.close();
    return 0;
}

// Why an argument cannot be taken: empty when it is Unicode text. Options
// are parsed as UTF-8, and a file name with an unpaired surrogate would come
// back from it as another name (U+FFFD in its place): such an argument is
// refused, never taken for a file it does not name.
std::string unusableArgument(std::wstring_view arg) {
    const std::optional<std::size_t> bad = firstInvalidWide(arg);
    if (!bad) {
        return {};
    }
    char code[8] = {};
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(arg[*bad]));
    return "argument '" + narrow(arg) + "' is not Unicode text (an unpaired surrogate U+" + code +
           " at character " + std::to_string(*bad + 1) + "): no file can be named by it";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    std::wstring replayFile;
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        const std::string why = unusableArgument(argv[i]);
        if (!why.empty()) {
            tell("LEVRIX: " + why + "\nTry 'LEVRIX --help' for more information.\n", true);
            LocalFree(argv);
            return 2;
        }
        args.push_back(narrow(argv[i]));
    }
    const gui::ParseResult parsed = gui::parseProgramOptions(args, gui::ProgramPlatform::Windows);
    if (!parsed.ok()) {
        tell("LEVRIX: " + parsed.error + "\nTry 'LEVRIX --help' for more information.\n", true);
        LocalFree(argv);
        return 2;
    }
    const gui::ProgramOptions& options = parsed.options;
    if (options.help) {
        tell(gui::helpText(gui::ProgramPlatform::Windows), false);
        LocalFree(argv);
        return 0;
    }
    if (options.version) {
        tell(gui::versionText(gui::ProgramPlatform::Windows), false);
        LocalFree(argv);
        return 0;
    }
    if (options.device == gui::DeviceChoice::Replay) {
        // Every argument is Unicode text: its UTF-8 copy gives the name back
        // exactly.
        replayFile = widen(options.replayFile);
    }
    LocalFree(argv);
    try {
        return run(options, replayFile, showCommand);
    } catch (const std::exception& e) {
        tell(std::string("LEVRIX cannot start: ") + e.what() + "\n", true);
        return 1;
    }
}
