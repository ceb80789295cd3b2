// MainForm: which simulator Start starts, and the option that sends keys only
// into the simulator's window.
//
// The guard is off unless the operator turns it on. While it is on, the
// window listens to a FocusWatcher; when the focus goes to any window but the
// simulator's, it does what it does when the controller is lost: every held
// key is released at once, a held button is no longer followed, and no key
// goes down (KeyOutput held for the focus) until the simulator's window has
// the focus again. The watcher's notice of a change comes late (a round trip
// to the window system, or a poll), so while the guard is on the focus is
// also looked at right before each key goes down, and a key meant for the
// simulator is held back the same way when the simulator's window no longer
// has it. A pulse run cut short keeps the notch its pulses reached,
// so the next pulse tick after the return sends only what is owed. The
// controller's own hold is separate: keys go out again only when neither
// holds them back.
//
// The guard's program is stored (TastenNurIn) as the operator chose it also
// where the focus cannot be told (Wayland): the guard stays off there, and
// the next session that can tell acts on it.

#include <array>
#include <cstddef>
#include <string>

#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"

namespace levrix {

namespace {

// By language: German, English, Spanish.
using Texts = std::array<std::string_view, 3>;
constexpr Texts kChooseSimulatorTexts = {"Simulator w\xC3\xA4hlen...", "Choose simulator...",
                                         "Elegir simulador..."};
constexpr Texts kKeysOnlyIntoTexts = {"Tasten nur in den Simulator",
                                      "Keys only into the simulator", "Teclas solo al simulador"};
constexpr Texts kWaylandTexts = {"unter Wayland nicht m\xC3\xB6glich",
                                 "not possible under Wayland", "no es posible en Wayland"};
constexpr Texts kNoWindowSystemTexts = {"ohne Fenstersystem nicht m\xC3\xB6glich",
                                        "not possible without a window system",
                                        "no es posible sin sistema de ventanas"};
constexpr Texts kWaitingTexts = {"wartet auf das Fenster des Simulators",
                                 "waiting for the simulator's window",
                                 "esperando la ventana del simulador"};

constexpr Texts kStartFailureTexts = {"Simulator nicht gestartet", "Simulator not started",
                                      "Simulador no iniciado"};

constexpr std::string_view kDefaultSimulatorFile = "train.exe";

// Why the focus cannot be told, in English for the log; empty when it can.
std::string_view unsupportedReason(const FocusWatcher* watcher) {
    if (watcher == nullptr) {
        return "this program cannot tell which window has the focus";
    }
    switch (watcher->support()) {
        case FocusSupport::Available:
            return {};
        case FocusSupport::Wayland:
            return "under Wayland no program can tell which window has the focus";
        case FocusSupport::NoWindowSystem:
            return "no window system to tell which window has the focus";
    }
    return {};
}

}  // namespace

std::string MainForm::simulatorFileName() const {
    const std::string_view name = programFileName(simulatorProgram_);
    return std::string(name.empty() ? kDefaultSimulatorFile : name);
}

std::string MainForm::waitingText() const {
    return std::string(kWaitingTexts.at(messageLanguage()));
}

std::string MainForm::startFailureText() const {
    return std::string(kStartFailureTexts.at(messageLanguage())) + ": " + startFailure_;
}

void MainForm::setFocusWatcher(FocusWatcher* watcher) {
    if (focusWatcher_ != nullptr && focusWatcher_ != watcher) {
        focusWatcher_->stop();
    }
    focusWatcher_ = watcher;
    if (!keysOnlyInto_.empty() && !unsupportedReason(watcher).empty()) {
        keysOnlyInto_.clear();
    }
    if (!keysOnlyInto_.empty() || keys_.suspended(KeyOutput::Hold::Focus)) {
        applyFocusGuard();
    }
    updateStartButtonMenu();
}

void MainForm::readSimulatorSettings() {
    simulatorProgram_ = profiles::readAppText(store_, profiles::kSimulatorValue);
    const std::string stored = profiles::readAppText(store_, profiles::kKeysOnlyIntoValue);
    // A program file name, as --keys-only-into takes it: a folder in the
    // stored text (a hand edit) would keep the guard from ever matching.
    std::string name(programFileName(stored));
    if (name != stored) {
        log("TastenNurIn " + stored + ": a program file name has no folder; " +
            (name.empty() ? std::string("not used") : "taken as " + name));
    }
    keysOnlyIntoChoice_ = name;
    if (!name.empty()) {
        if (const std::string_view why = unsupportedReason(focusWatcher_); !why.empty()) {
            // Kept in the store for a session that can tell.
            log("keys go to every window, not only into " + name + ": " + std::string(why));
        } else {
            keysOnlyInto_ = std::move(name);
            log("keys go only into the windows of " + keysOnlyInto_);
            applyFocusGuard();
        }
    }
    updateStartButtonMenu();
}

ChosenProgram MainForm::checkedSimulatorProgram(std::string_view path) {
    if (path.empty() || launcher_ == nullptr) {
        return {std::string(path), {}};
    }
    return launcher_->checkChosen(path);
}

bool MainForm::setSimulatorProgram(std::string path) {
    ChosenProgram chosen = checkedSimulatorProgram(path);
    if (!chosen.refusal.empty()) {
        log("simulator " + path + " refused: " + chosen.refusal);
        return false;
    }
    useSimulatorProgram(std::move(chosen.path));
    return true;
}

void MainForm::useSimulatorProgram(std::string path) {
    simulatorProgram_ = std::move(path);
    log(simulatorProgram_.empty() ? "simulator: the installation's train.exe"
                                  : "simulator: " + simulatorProgram_);
    // What went wrong with the last one no longer holds.
    startFailure_.clear();
    connectionTextMayHaveChanged();
    // The guard follows the simulator, also when it is kept only for a
    // session that can tell the focus.
    if (!keysOnlyIntoChoice_.empty() && keysOnlyIntoChoice_ != simulatorFileName()) {
        storeKeysOnlyIntoChoice(simulatorFileName());
        if (!keysOnlyInto_.empty()) {
            keysOnlyInto_ = keysOnlyIntoChoice_;
            log("keys go only into the windows of " + keysOnlyInto_);
            applyFocusGuard();
        }
    }
    updateStartButtonMenu();
    asCommand(
        [this] { profiles::writeAppText(store_, profiles::kSimulatorValue, simulatorProgram_); });
}

void MainForm::storeKeysOnlyIntoChoice(std::string programName) {
    if (programName == keysOnlyIntoChoice_) {
        return;
    }
    keysOnlyIntoChoice_ = std::move(programName);
    asCommand([this] {
        profiles::writeAppText(store_, profiles::kKeysOnlyIntoValue, keysOnlyIntoChoice_);
    });
}

bool MainForm::setKeysOnlyInto(std::string programName) {
    const bool newChoice = programName != keysOnlyIntoChoice_;
    storeKeysOnlyIntoChoice(programName);
    if (!programName.empty()) {
        if (const std::string_view why = unsupportedReason(focusWatcher_); !why.empty()) {
            log("keys cannot be kept to " + programName + ": " + std::string(why) +
                "; kept for a session that can tell");
            return false;
        }
    }
    if (programName == keysOnlyInto_) {
        if (newChoice) {  // a stored choice the guard could not act on, taken back
            log("keys go to whatever window has the focus");
        }
        return true;
    }
    keysOnlyInto_ = std::move(programName);
    log(keysOnlyInto_.empty() ? "keys go to whatever window has the focus"
                              : "keys go only into the windows of " + keysOnlyInto_);
    applyFocusGuard();
    updateStartButtonMenu();
    return true;
}

void MainForm::chooseSimulatorClick() {
    asCommand([this] {
        const std::optional<std::string> chosen = dialogs_.chooseProgram(simulatorProgram_);
        if (!chosen || chosen->empty()) {
            return;
        }
        ChosenProgram checked = checkedSimulatorProgram(*chosen);
        if (!checked.refusal.empty()) {
            dialogs_.errorReport("simulator " + *chosen + " refused: " + checked.refusal);
            return;
        }
        useSimulatorProgram(std::move(checked.path));
    });
}

void MainForm::keysOnlyIntoSimulatorClick() {
    setKeysOnlyInto(keysOnlyInto_.empty() ? simulatorFileName() : std::string());
}

void MainForm::applyFocusGuard() {
    if (closed_) {
        return;
    }
    if (keysOnlyInto_.empty() || focusWatcher_ == nullptr) {
        keys_.setPressCheck(nullptr);
        if (focusWatcher_ != nullptr) {
            focusWatcher_->stop();
        }
        focusChanged(true);
        return;
    }
    // Tells the state now, then every change.
    focusWatcher_->watch(keysOnlyInto_, [this](bool simulatorFocused) {
        focusChanged(simulatorFocused);
    });
    // The notice of a change comes some time after it: a key that goes down
    // meanwhile would reach the window that has the focus now. So the focus
    // is looked at once more right before each key goes down.
    keys_.setPressCheck([this] {
        if (closed_ || focusWatcher_ == nullptr || keysOnlyInto_.empty()) {
            return true;
        }
        const bool simulatorFocused = focusWatcher_->focusedNow();
        focusChanged(simulatorFocused);
        return simulatorFocused;
    });
}

void MainForm::focusChanged(bool simulatorFocused) {
    if (closed_) {
        return;
    }
    const bool waiting = keys_.suspended(KeyOutput::Hold::Focus);
    if (!simulatorFocused && !waiting) {
        // As at a controller loss: nothing stays down in a window that is
        // not the simulator's, and nothing more goes there.
        buttons_.endFollowing();
        keys_.releaseAll();
        keys_.suspend(KeyOutput::Hold::Focus);
        log("waiting for the simulator's window (" + keysOnlyInto_ + ")");
        connectionTextMayHaveChanged();
    } else if (simulatorFocused && waiting) {
        keys_.resume(KeyOutput::Hold::Focus);
        log(keysOnlyInto_.empty() ? "keys go out again"
                                  : "the simulator's window has the focus: keys go out again");
        connectionTextMayHaveChanged();
        // A direction or speed step held back goes out now, the notches owed
        // meanwhile on the pulse timers' grid.
        levers_.sendOwedSteps();
        levers_.wakePulseTimers();
    }
}

void MainForm::updateStartButtonMenu() {
    const std::size_t language = messageLanguage();
    chooseSimulatorItem.text = std::string(kChooseSimulatorTexts.at(language));
    std::string keysText(kKeysOnlyIntoTexts.at(language));
    const FocusSupport support =
        focusWatcher_ == nullptr ? FocusSupport::NoWindowSystem : focusWatcher_->support();
    keysOnlyIntoItem.enabled = support == FocusSupport::Available;
    if (support == FocusSupport::Wayland) {
        keysText += " (" + std::string(kWaylandTexts.at(language)) + ")";
    } else if (support == FocusSupport::NoWindowSystem) {
        keysText += " (" + std::string(kNoWindowSystemTexts.at(language)) + ")";
    }
    keysOnlyIntoItem.text = std::move(keysText);
    keysOnlyIntoItem.checked = !keysOnlyInto_.empty();
}

}  // namespace levrix
