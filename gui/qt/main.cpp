// levrix: the desktop program. It reads the controller (or a stand-in),
// shows the main window and types the keys a simulator reads.
//
// Life: command line (--import-wine-settings does its import and ends
// here), display check, one instance per user, the key output
// (made before the window shows, so a new uinput keyboard is known to the
// display server before the first key), the settings store and the device,
// the form model with its start-up, the window; then the event loop until
// the window closes, a signal arrives or the display goes away. Every way
// out releases every key the program still holds.

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/wine_import.h"
#include "app/ui/main_form.h"
#include "app/ui/program_messages.h"
#include "app/ui/wine_takeover.h"
#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "gui/program_options.h"
#include "gui/qt/key_output_choice.h"
#include "gui/qt/main_window.h"
#include "gui/qt/signal_watcher.h"
#include "gui/qt/single_instance.h"
#include "gui/qt/virtual_controller.h"
#include "gui/version.h"
#include "platform/file_settings_store.h"
#include "platform/key_sink_error.h"
#include "platform/qt_dialogs.h"
#include "platform/qt_event_loop.h"
#include "platform/trace_key_sink.h"
#include "platform/udev_monitor.h"
#include "platform/uinput_key_sink.h"
#include "platform/wine_launcher.h"
#include "platform/xtest_key_sink.h"
#include "replay/live_scenario.h"
#include "runtime/text_encoding.h"

namespace {

using namespace levrix;

// Every line on standard error starts "levrix: "; outside input quoted in it
// (file names, scenario lines, stored values) cannot reach the terminal as
// control characters.
void log(std::string_view line) {
    std::cerr << "levrix: " << printableText(line) << std::endl;
}

// A text of several lines for the terminal, each line made printable.
std::string printableLines(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0;;) {
        const std::size_t eol = text.find('\n', pos);
        out += printableText(text.substr(pos, eol == std::string_view::npos ? eol : eol - pos));
        if (eol == std::string_view::npos) {
            return out;
        }
        out += '\n';
        pos = eol + 1;
    }
}

// The key output of the running program, for the exit hook.
KeySink* heldKeys = nullptr;
bool keysThroughUinput = false;

// Qt ends the program with exit() when the X connection breaks; keys held
// through uinput would stay down in whatever has the focus. (Through XTest
// they went with the X server.)
void releaseKeysAtExit() {
    if (heldKeys != nullptr && keysThroughUinput) {
        heldKeys->releaseAll();
    }
}

// The window's dialogs, with every error report also logged. Once the
// program is closing no box opens any more: each answers as if cancelled.
class LoggedDialogs final : public Dialogs {
  public:
    LoggedDialogs(Dialogs& inner, const bool& closing) : inner_(inner), closing_(closing) {}
    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override {
        if (closing_) {
            return buttons == MessageButtons::YesNo      ? MessageResult::No
                   : buttons == MessageButtons::OkCancel ? MessageResult::Cancel
                                                         : MessageResult::Ok;
        }
        return inner_.message(text, caption, buttons, icon);
    }
    std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                      std::string_view initial) override {
        return closing_ ? std::nullopt : inner_.prompt(prompt, caption, initial);
    }
    std::optional<std::string> saveFile() override {
        return closing_ ? std::nullopt : inner_.saveFile();
    }
    std::optional<std::string> openFile() override {
        return closing_ ? std::nullopt : inner_.openFile();
    }
    void errorReport(std::string_view text) override {
        log(std::string("error: ") + std::string(text));
        if (!closing_) {
            inner_.errorReport(text);
        }
    }
    void progress(std::size_t done, std::size_t total) override { inner_.progress(done, total); }

  private:
    Dialogs& inner_;
    const bool& closing_;
};

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The first start's offer to take over the settings of LEVRIX for Windows
// from the default Wine prefix, before the window starts from the store.
void offerWineSettings(SettingsStore& store, Dialogs& dialogs) {
    std::filesystem::path prefix;
    try {
        prefix = defaultWinePrefix();
    } catch (const WineImportError&) {
        return;
    }
    switch (ui::offerWineTakeover(store, dialogs, prefix, log)) {
        case ui::WineTakeover::Imported:
            log("settings taken over from the Wine prefix " + prefix.string());
            break;
        case ui::WineTakeover::Declined:
            log("settings of the Wine prefix " + prefix.string() + " not taken over");
            break;
        case ui::WineTakeover::NotOffered:
        case ui::WineTakeover::Failed:
            break;
    }
}

// levrix --import-wine-settings [PREFIX]: the import on its own, no window.
// Exit status 0 when something was taken over, 1 when nothing was.
int importWineSettingsCommand(const gui::ProgramOptions& options) {
    try {
        const std::filesystem::path prefix =
            options.winePrefix ? std::filesystem::path(*options.winePrefix) : defaultWinePrefix();
        FileSettingsStore store(options.settingsFile ? std::filesystem::path(*options.settingsFile)
                                                     : defaultSettingsPath());
        const WineSettings settings = readWineSettings(prefix);
        try {
            store.dump();
        } catch (const StoreError& e) {
            log(std::string("nothing imported: the settings file cannot be read: ") + e.what());
            return 1;
        }
        const WineImportReport report = importWineSettings(store, settings);
        if (report.values == 0) {
            std::cout << printableLines(ui::wineImportSummary(report, 1)) << "\n";
            log("nothing imported: every value of LEVRIX for Windows in " + settings.file.string() +
                " was left out");
            return 1;
        }
        std::cout << "Settings of LEVRIX for Windows in " << printableText(settings.file.string())
                  << " taken over into " << printableText(store.file().string()) << ".\n"
                  << printableLines(ui::wineImportSummary(report, 1)) << "\n";
        return 0;
    } catch (const WineImportError& e) {
        log(std::string("nothing imported: ") + e.what());
    } catch (const StoreError& e) {
        log(std::string("nothing imported: the settings file cannot be written: ") + e.what());
    }
    return 1;
}

// Qt's own warnings go to standard error as levrix's lines too.
void logQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    log("qt: " + message.toStdString());
}

int run(const gui::ProgramOptions& options, int argc, char** argv) {
    qInstallMessageHandler(logQtMessage);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("levrix"));
    QApplication::setApplicationVersion(QString::fromUtf8(gui::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("levrix"));

    // What a signal closes; each is set as the start-up makes it.
    bool closing = false;
    QWidget* mainWindow = nullptr;
    QWidget* controllerWindow = nullptr;
    QtEventLoop loop;
    gui::SignalWatcher signalWatcher([&](int number) {
        log("signal " + std::to_string(number) + ": closing");
        closing = true;
        // A start-up box (or any other) ends as if cancelled; the window's
        // close releases the keys and ends the loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QDialog*>(w); box != nullptr && box->isVisible()) {
                box->reject();
            }
        }
        if (controllerWindow != nullptr) {
            controllerWindow->close();
        }
        if (mainWindow != nullptr) {
            mainWindow->close();
        }
        loop.quit();
    });
    // Between the steps of the start-up: a signal caught so far ends it.
    const auto stopping = [&] { return signalWatcher.poll() || closing; };

    gui::SingleInstance instance(gui::SingleInstance::defaultFolder());
    switch (instance.claim()) {
        case gui::SingleInstance::Claim::AlreadyRunning:
            log("already running; its window was raised");
            return 0;
        case gui::SingleInstance::Claim::Failed:
            log("cannot make sure only one LEVRIX runs: " + instance.error().toStdString());
            break;
        case gui::SingleInstance::Claim::First:
            if (!instance.error().isEmpty()) {
                log(instance.error().toStdString());
            }
            break;
    }
    if (stopping()) {
        return 0;
    }

    // Keys first: before the window shows and before anything can press one.
    gui::KeySinkMakers makers{
        [] { return std::make_unique<UinputKeySink>(); },
        [] { return std::make_unique<XTestKeySink>(); },
        [&loop]() -> std::unique_ptr<KeySink> {
            return std::make_unique<TraceKeySink>(loop, std::cout);
        },
    };
    gui::KeyOutput keys;
    try {
        keys = gui::chooseKeyOutput(options.keys, makers);
    } catch (const KeySinkError& e) {
        log(std::string("cannot send keys: ") + e.what());
        return 1;
    }
    if (keys.name == "print") {
        // Lines go out as they happen, for a reader at the other end of a pipe.
        std::cout << std::unitbuf;
    }
    log("keys: " + keys.name);
    if (!keys.fallbackReason.empty()) {
        log("no key output works, keys are printed: " + keys.fallbackReason);
    }
    // On Wayland XTest goes to Xwayland: Wine's windows get the keys, native
    // Wayland windows never do. Falling back to it must not go unnoticed.
    const bool xtestOnWayland =
        keys.name == "xtest" && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (xtestOnWayland) {
        log("keys through XTest reach X11 and Wine windows only on this Wayland desktop");
        if (!keys.uinputError.empty()) {
            log("for keys in every window allow access to /dev/uinput (README, \"Linux "
                "permissions\"): " +
                keys.uinputError);
        }
    }
    heldKeys = keys.sink.get();
    keysThroughUinput = keys.name == "uinput";
    std::atexit(releaseKeysAtExit);
    // Every way out from here on releases what is held.
    struct ReleaseAtEnd {
        KeySink& sink;
        ~ReleaseAtEnd() {
            sink.releaseAll();
            heldKeys = nullptr;
        }
    } releaseAtEnd{*keys.sink};
    if (stopping()) {
        return 0;
    }

    // The settings: a scenario without --settings plays on a fresh store in
    // memory, so that replaying somebody's session never touches the user's
    // own profiles. A file that cannot be read ends the start here.
    const bool settingsInMemory =
        options.device == gui::DeviceChoice::Replay && !options.settingsFile;
    std::unique_ptr<SettingsStore> store;
    FileSettingsStore* fileStore = nullptr;
    bool firstStart = false;
    if (settingsInMemory) {
        store = std::make_unique<MemorySettingsStore>();
    } else {
        try {
            auto file = std::make_unique<FileSettingsStore>(
                options.settingsFile ? std::filesystem::path(*options.settingsFile)
                                     : defaultSettingsPath());
            fileStore = file.get();
            store = std::move(file);
            store->dump();
        } catch (const std::exception& e) {
            log(std::string("cannot use the settings file: ") + e.what());
            return 1;
        }
        // Only the usual settings file is a first start: one named with
        // --settings is the user's own choice.
        if (!options.settingsFile) {
            std::error_code ec;
            firstStart = !std::filesystem::exists(fileStore->file(), ec) && !ec;
        }
    }

    // The controller, or a stand-in through the same port.
    std::unique_ptr<notchbox::HidapiDevice> hid;
    std::unique_ptr<gui::VirtualController> virtualController;
    std::unique_ptr<replay::LiveScenario> scenario;
    notchbox::QxeHid* device = nullptr;
    switch (options.device) {
        case gui::DeviceChoice::Hid:
            hid = std::make_unique<notchbox::HidapiDevice>();
            device = hid.get();
            log("device: the controller on USB");
            break;
        case gui::DeviceChoice::Virtual:
            virtualController = std::make_unique<gui::VirtualController>();
            controllerWindow = virtualController.get();
            device = &virtualController->device();
            log("device: the virtual controller");
            break;
        case gui::DeviceChoice::Replay:
            try {
                scenario = replay::LiveScenario::fromFile(loop, options.replayFile);
                scenario->setUp(*store);
            } catch (const std::exception& e) {
                log(e.what());
                return 2;
            }
            device = &scenario->device();
            log("device: scenario " + options.replayFile +
                (settingsInMemory ? " (settings in memory, the settings file is not used)"
                                  : " (settings in " + fileStore->file().string() + ")"));
            break;
    }
    if (stopping()) {
        return 0;
    }

    WineLauncher launcher;
    MainForm* formPtr = nullptr;
    QtDialogs qtDialogs([&formPtr] { return formPtr ? formPtr->ComboBox2.itemIndex() : -1; });
    LoggedDialogs dialogs(qtDialogs, closing);
    if (firstStart) {
        offerWineSettings(*store, dialogs);
        if (stopping()) {
            return 0;
        }
    }
    MainForm form(loop, *device, *keys.sink, *store, dialogs, launcher);
    formPtr = &form;
    form.setLog(log);
    loop.setUnhandledError([](const std::string& what) { log("error: " + what); });

    try {
        form.initialiseMotrix1();
    } catch (const notchbox::ControlError& e) {
        log("controller: " + e.description());
    }
    if (hid && !hid->passedOver().empty()) {
        log("a device with the controller's ids was passed over (no usage 12): " +
            hid->passedOver());
    }
    if (!stopping()) {
        form.FormCreate();
    }
    if (stopping()) {
        form.close();
        return 0;
    }

    gui::MainWindow window(form);
    mainWindow = &window;
    qtDialogs.setParent(&window);
    const auto showConnection = [&] {
        window.setConnectionText(QString::fromStdString(form.connectionText()));
    };
    form.onConnectionChanged = showConnection;
    showConnection();
    instance.onRaiseRequested = [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    };

    // A controller plugged in later is opened without a restart.
    std::unique_ptr<UdevMonitor> udev;
    std::unique_ptr<QSocketNotifier> udevNotifier;
    if (hid) {
        std::string why;
        udev = UdevMonitor::create(notchbox::ControllerVendorId, &why);
        if (udev) {
            udevNotifier = std::make_unique<QSocketNotifier>(udev->fd(), QSocketNotifier::Read);
            QObject::connect(udevNotifier.get(), &QSocketNotifier::activated, [&] {
                if (udev->readArrivals()) {
                    form.deviceArrived();
                }
            });
        } else {
            log("a controller plugged in later will not be noticed: " + why);
        }
    }
    if (virtualController) {
        virtualController->onPlugged = [&form] { form.deviceArrived(); };
        virtualController->show();
    }
    if (scenario) {
        scenario->onPlugged = [&form] { form.deviceArrived(); };
        scenario->onRestart = [&form] {
            try {
                form.Motrix1().Restart();
            } catch (const notchbox::ControlError& e) {
                log("controller: " + e.description());
            }
        };
        scenario->onError = [](const std::string& what) { log(what); };
        scenario->start();
    }

    window.show();
    if (!keys.fallbackReason.empty()) {
        dialogs.message(ui::keysPrintedMessage(form.ComboBox2.itemIndex(), keys.fallbackReason),
                        ui::programMessageCaption(), MessageButtons::Ok, MessageIcon::Warning);
    } else if (xtestOnWayland && !keys.uinputError.empty()) {
        dialogs.message(ui::keysReachX11OnlyMessage(form.ComboBox2.itemIndex(), keys.uinputError),
                        ui::programMessageCaption(), MessageButtons::Ok, MessageIcon::Warning);
    }
    if (!stopping() && !form.closed()) {
        QApplication::exec();
    }
    if (virtualController) {
        virtualController->close();
    }
    form.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const gui::ProgramOptions options = [&] {
        const gui::ParseResult parsed = gui::parseProgramOptions(args);
        if (!parsed.ok()) {
            log(parsed.error);
            std::cerr << "levrix: try 'levrix --help' for more information.\n";
            std::exit(2);
        }
        return parsed.options;
    }();
    if (options.help) {
        std::cout << gui::helpText();
        return 0;
    }
    if (options.version) {
        std::cout << gui::versionText();
        return 0;
    }
    if (options.importWineSettings) {
        return importWineSettingsCommand(options);
    }
    if (!hasDisplay()) {
        log("no display (neither DISPLAY nor WAYLAND_DISPLAY is set); levrix-replay runs "
            "LEVRIX without a window");
        return 1;
    }
    // From here on a signal waits for the program to close itself: the
    // start-up asks between its steps, the event loop at once.
    gui::SignalWatcher::catchSignals();
    // Qt sees no options of ours: they were all taken above.
    int qtArgc = 1;
    return run(options, qtArgc, argv);
}
