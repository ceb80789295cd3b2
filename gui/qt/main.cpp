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
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/wine_import.h"
#include "app/ui/main_form.h"
#include "app/ui/program_messages.h"
#include "app/ui/wine_takeover.h"
#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "gui/program_host.h"
#include "gui/program_options.h"
#include "gui/qt/first_paint_probe.h"
#include "gui/qt/font_warm_up.h"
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
#include "platform/x11_focus_watcher.h"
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

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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

// The running program: each step of the start-up in the order run() takes
// them, and what they make, declared in that order so that it goes away in
// the reverse one (the window before the form, the form before the keys).
class Program {
  public:
    Program(const gui::ProgramOptions& options, int& argc, char** argv)
        : options_(options), app_(argc, argv) {
        QApplication::setApplicationName(QStringLiteral("levrix"));
        QApplication::setApplicationVersion(QString::fromUtf8(gui::kVersion));
        QGuiApplication::setDesktopFileName(QStringLiteral("levrix"));
    }
    ~Program() {
        if (keys_.sink) {
            keys_.sink->releaseAll();
        }
        heldKeys = nullptr;
    }

    // The exit status.
    int run() {
        if (const auto end = claimInstance()) {
            return *end;
        }
        for (const auto step : {&Program::chooseKeys, &Program::openSettings, &Program::makeDevice,
                                &Program::offerWineSettings, &Program::startForm}) {
            if (stopping()) {
                return 0;
            }
            if (const auto end = (this->*step)()) {
                return *end;
            }
        }
        if (!stopping()) {
            showWindows();
            warnAboutKeys();
        }
        if (!stopping() && !host_->form().closed()) {
            QApplication::exec();
        }
        if (virtualController_) {
            virtualController_->close();
        }
        host_->form().close();
        return 0;
    }

  private:
    using Step = std::optional<int>;  // an exit status ends the start-up

    // A signal closes whatever box is open (it answers as cancelled), the
    // windows, and ends the loop; a start-up step not yet taken is skipped.
    void onSignal(int number) {
        log("signal " + std::to_string(number) + ": closing");
        closing_ = true;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QDialog*>(w); box != nullptr && box->isVisible()) {
                box->reject();
            }
        }
        if (virtualController_) {
            virtualController_->close();
        }
        if (window_) {
            window_->close();
        }
        loop_.quit();
    }
    bool stopping() { return signals_.poll() || closing_; }

    Step claimInstance() {
        switch (instance_.claim()) {
            case gui::SingleInstance::Claim::AlreadyRunning:
                log("already running; its window was raised");
                return 0;
            case gui::SingleInstance::Claim::Failed:
                log("cannot make sure only one LEVRIX runs: " + instance_.error().toStdString());
                break;
            case gui::SingleInstance::Claim::First:
                if (!instance_.error().isEmpty()) {
                    log(instance_.error().toStdString());
                }
                break;
        }
        return std::nullopt;
    }

    // Keys first: before the window shows and before anything can press one.
    Step chooseKeys() {
        gui::KeySinkMakers makers{
            [] { return std::make_unique<UinputKeySink>(); },
            [] { return std::make_unique<XTestKeySink>(); },
            [this]() -> std::unique_ptr<KeySink> {
                return std::make_unique<TraceKeySink>(loop_, std::cout);
            },
        };
        try {
            keys_ = gui::chooseKeyOutput(options_.keys, makers);
        } catch (const KeySinkError& e) {
            log(std::string("cannot send keys: ") + e.what());
            return 1;
        }
        if (keys_.name == "print") {
            // Lines go out as they happen, for a reader at the other end of a pipe.
            std::cout << std::unitbuf;
        }
        log("keys: " + keys_.name);
        if (!keys_.fallbackReason.empty()) {
            log("no key output works, keys are printed: " + keys_.fallbackReason);
        }
        // On Wayland XTest goes to Xwayland: Wine's windows get the keys,
        // native Wayland windows never do. Falling back to it must not go
        // unnoticed.
        xtestOnWayland_ = keys_.name == "xtest" && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (xtestOnWayland_) {
            log("keys through XTest reach X11 and Wine windows only on this Wayland desktop");
            if (!keys_.uinputError.empty()) {
                log("for keys in every window allow access to /dev/uinput (README, \"Linux "
                    "permissions\"): " +
                    keys_.uinputError);
            }
        }
        heldKeys = keys_.sink.get();
        keysThroughUinput = keys_.name == "uinput";
        std::atexit(releaseKeysAtExit);
        return std::nullopt;
    }

    // A settings file that cannot be read ends the start here.
    Step openSettings() {
        try {
            settings_ = gui::openSettings(
                options_, options_.settingsFile ? *options_.settingsFile : std::string(), [] {
                    gui::Settings usual;
                    usual.file = defaultSettingsPath();
                    usual.store = std::make_unique<FileSettingsStore>(usual.file);
                    return usual;
                });
        } catch (const std::exception& e) {
            log(std::string("cannot use the settings file: ") + e.what());
            return 1;
        }
        // Only the usual settings file is a first start: one named with
        // --settings is the user's own choice.
        if (!settings_.inMemory && !options_.settingsFile) {
            std::error_code ec;
            firstStart_ = !std::filesystem::exists(settings_.file, ec) && !ec;
        }
        return std::nullopt;
    }

    // The controller, or a stand-in through the same port.
    Step makeDevice() {
        switch (options_.device) {
            case gui::DeviceChoice::Hid:
                hid_ = std::make_unique<notchbox::HidapiDevice>();
                device_ = hid_.get();
                log("device: the controller on USB");
                break;
            case gui::DeviceChoice::Virtual:
                // Its window comes after the program's (showVirtualController).
                virtualModel_ = std::make_unique<notchbox::VirtualControllerModel>();
                device_ = &virtualModel_->device();
                log("device: the virtual controller");
                break;
            case gui::DeviceChoice::Replay:
                try {
                    scenario_ = replay::LiveScenario::fromFile(loop_, options_.replayFile);
                    scenario_->setUp(*settings_.store);
                } catch (const std::exception& e) {
                    log(e.what());
                    return 2;
                }
                device_ = &scenario_->device();
                log(gui::scenarioLogLine(options_.replayFile, settings_));
                break;
        }
        return std::nullopt;
    }

    // The first start's offer to take over the settings of LEVRIX for
    // Windows from the default Wine prefix, before the window starts from
    // the store.
    Step offerWineSettings() {
        if (!firstStart_) {
            return std::nullopt;
        }
        std::filesystem::path prefix;
        try {
            prefix = defaultWinePrefix();
        } catch (const WineImportError&) {
            return std::nullopt;
        }
        gui::LoggedDialogs dialogs(qtDialogs_, log, closing_);
        const ui::WineTakeover taken =
            ui::offerWineTakeover(*settings_.store, dialogs, prefix, log);
        if (taken == ui::WineTakeover::Imported) {
            log("settings taken over from the Wine prefix " + prefix.string());
        } else if (taken == ui::WineTakeover::Declined && !stopping()) {
            log("settings of the Wine prefix " + prefix.string() + " not taken over");
        }
        return std::nullopt;
    }

    Step startForm() {
        host_ = std::make_unique<gui::ProgramHost>(loop_, *device_, *keys_.sink, *settings_.store,
                                                   qtDialogs_, launcher_, log, closing_);
        loop_.setUnhandledError([](const std::string& what) { log("error: " + what); });
        // Before the start: the window's creation step reads the focus guard
        // from the settings and needs to know whether the focus can be told.
        focusWatcher_ = std::make_unique<X11FocusWatcher>(loop_);
        host_->form().setFocusWatcher(focusWatcher_.get());
        host_->start();
        host_->applyChoices(options_);
        if (hid_ && !hid_->passedOver().empty()) {
            log("a device with the controller's ids was passed over (no usage 12): " +
                hid_->passedOver());
        }
        return std::nullopt;
    }

    void showWindows() {
        MainForm& form = host_->form();
        window_ = std::make_unique<gui::MainWindow>(form);
        qtDialogs_.setParent(window_.get());
        host_->showConnection([this](const std::string& text) {
            window_->setConnectionText(QString::fromStdString(text));
        });
        instance_.onRaiseRequested = [this] {
            window_->showNormal();
            window_->raise();
            window_->activateWindow();
        };
        watchArrivals();
        if (scenario_) {
            host_->play(*scenario_);
        }
        // The program's window first; the stand-in for the controller, a
        // second window, is not what the user waits for: it is made and
        // shown once the program's window has been drawn, or after a second
        // if that window is not drawn (started minimised).
        gui::afterFirstPaint(window_.get(), [this] {
            QTimer::singleShot(0, window_.get(), [this] { showVirtualController(); });
        });
        if (virtualModel_) {
            QTimer::singleShot(1000, window_.get(), [this] { showVirtualController(); });
        }
        window_->show();
    }

    void showVirtualController() {
        if (!virtualModel_ || virtualController_ || closing_) {
            return;
        }
        virtualController_ = std::make_unique<gui::VirtualController>(*virtualModel_);
        virtualController_->onPlugged = [this] { host_->deviceArrived(); };
        virtualController_->strokeOf = [this](std::size_t slot) {
            return host_->form().keyStrokeText(slot);
        };
        // Beside the program's window, not over its settings.
        virtualController_->placeBeside(window_->frameGeometry());
        // The focus stays with the program's window, as when the stand-in's
        // window was shown first.
        virtualController_->setAttribute(Qt::WA_ShowWithoutActivating);
        virtualController_->show();
    }

    // A controller plugged in later is opened without a restart.
    void watchArrivals() {
        if (!hid_) {
            return;
        }
        std::string why;
        udev_ = UdevMonitor::create(notchbox::ControllerVendorId, &why);
        if (!udev_) {
            log("a controller plugged in later will not be noticed: " + why);
            return;
        }
        udev_->onArrived = [this] { host_->deviceArrived(); };
        udevNotifier_ = std::make_unique<QSocketNotifier>(udev_->fd(), QSocketNotifier::Read);
        QObject::connect(udevNotifier_.get(), &QSocketNotifier::activated,
                         [this] { udev_->readArrivals(); });
    }

    // Keys printed, or reaching X11 windows only: a box says so.
    void warnAboutKeys() {
        const int language = host_->form().ComboBox2.itemIndex();
        if (!keys_.fallbackReason.empty()) {
            host_->dialogs().message(ui::keysPrintedMessage(language, keys_.fallbackReason),
                                     ui::programMessageCaption(), MessageButtons::Ok,
                                     MessageIcon::Warning);
        } else if (xtestOnWayland_ && !keys_.uinputError.empty()) {
            host_->dialogs().message(ui::keysReachX11OnlyMessage(language, keys_.uinputError),
                                     ui::programMessageCaption(), MessageButtons::Ok,
                                     MessageIcon::Warning);
        }
    }

    const gui::ProgramOptions& options_;
    QApplication app_;
    QtEventLoop loop_;
    bool closing_ = false;
    gui::SignalWatcher signals_{[this](int number) { onSignal(number); }};
    gui::SingleInstance instance_{gui::SingleInstance::defaultFolder()};
    gui::KeyOutput keys_;
    bool xtestOnWayland_ = false;
    gui::Settings settings_;
    bool firstStart_ = false;
    std::unique_ptr<notchbox::HidapiDevice> hid_;
    std::unique_ptr<notchbox::VirtualControllerModel> virtualModel_;
    std::unique_ptr<gui::VirtualController> virtualController_;
    std::unique_ptr<replay::LiveScenario> scenario_;
    notchbox::QxeHid* device_ = nullptr;
    WineLauncher launcher_;
    QtDialogs qtDialogs_{[this] { return host_ ? host_->form().ComboBox2.itemIndex() : -1; }};
    std::unique_ptr<X11FocusWatcher> focusWatcher_;
    std::unique_ptr<gui::ProgramHost> host_;
    std::unique_ptr<gui::MainWindow> window_;
    std::unique_ptr<UdevMonitor> udev_;
    std::unique_ptr<QSocketNotifier> udevNotifier_;
};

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
    // Read while Qt connects to the display (the first text needs it).
    const gui::FontConfigWarmUp fonts;
    // Qt sees no options of ours: they were all taken above.
    int qtArgc = 1;
    qInstallMessageHandler(logQtMessage);
    Program program(options, qtArgc, argv);
    return program.run();
}
