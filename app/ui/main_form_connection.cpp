// MainForm: the connection to the controller. The control raises Unplugged
// when its poll finds the device gone; the window then holds every key back
// until a device watcher reports an arrival and the control's own Restart
// opens the controller again (which sends the LED digits and the speaker
// state anew).
//
// What the window does across the gap, so that the simulator gets no stale
// keys:
// - At the loss every held key is released and the following of a held
//   button ends; until the re-open no key goes down (KeyOutput suspended), so
//   a pulse sequence cut short stops, and its channel keeps the notch its
//   pulses reached: the simulator did not move while the controller was away.
// - Reports queued before the loss are drained before Unplugged is raised; the
//   re-open sets up a fresh interface, so nothing from before the loss is read
//   after it, and the report the open waits for is not decoded.
// - The control keeps the last reported lever values across the re-open, so
//   the first report after it raises only levers that differ by their
//   tolerance; the next pulse tick then sends only the difference between the
//   notch last sent and the lever's notch now. A button held at the re-open
//   reports as pressed once (the control zeroes its button states at every
//   open); nothing held before the loss repeats.
// - The bail-off key, let go of at the loss, goes down again at the re-open
//   if the bail-off lever was last moved into its high zone (in a mode that
//   holds the key): a lever that stayed there raises no event after the
//   re-open. One moved out of it meanwhile raises its event with the first
//   report, which lets the key go again.

#include <array>
#include <cstddef>
#include <string>

#include "app/ui/main_form.h"
#include "control/control_error.h"

namespace levrix {

namespace {

// By connection state (Connected, Lost, Absent), then language.
constexpr std::array<std::array<std::string_view, 3>, 3> kConnectionTexts = {{
    {{"Controller verbunden", "Controller connected", "Controlador conectado"}},
    {{"Controller getrennt - wird wieder verbunden, sobald er eingesteckt wird",
      "Controller unplugged - reconnects as soon as it is plugged in again",
      "Controlador desconectado - se reconecta en cuanto se vuelva a enchufar"}},
    {{"Kein Controller gefunden", "No controller found",
      "No se encontr\xC3\xB3 ning\xC3\xBAn controlador"}},
}};

}  // namespace

std::string MainForm::connectionText() const {
    std::string text(
        kConnectionTexts.at(static_cast<std::size_t>(connection_)).at(messageLanguage()));
    if (connection_ == ConnectionState::Connected && waitingForSimulatorWindow()) {
        text += " - " + waitingText();
    }
    if (!missingKeySet_.empty()) {
        text += " - " + keySetNoticeText();
    }
    if (!startFailure_.empty()) {
        text += " - " + startFailureText();
    }
    return text;
}

std::string MainForm::keySetNoticeText() const {
    static constexpr std::array<std::array<std::string_view, 2>, 3> kTexts = {{
        {{"Tastensatz \"", "\" fehlt, es gelten die eingebauten Tasten"}},
        {{"key set \"", "\" is missing, the built-in keys apply"}},
        {{"falta el juego de teclas \"", "\", se usan las teclas incorporadas"}},
    }};
    const auto& t = kTexts.at(messageLanguage());
    return std::string(t[0]) + missingKeySet_ + std::string(t[1]);
}

void MainForm::log(std::string_view line) const {
    if (log_) {
        log_(line);
    }
}

void MainForm::setConnection(ConnectionState state) {
    const bool changed = state != connection_;
    connection_ = state;
    const bool held = keys_.suspended(KeyOutput::Hold::Controller);
    if (state == ConnectionState::Connected) {
        keys_.resume(KeyOutput::Hold::Controller);
    }
    if (changed) {
        announcedConnectionText_ = connectionText();
        if (onConnectionChanged) {
            onConnectionChanged();
        }
    }
    if (state == ConnectionState::Connected) {
        if (held) {
            // The bail-off key the loss let go of, and the steps a focus
            // hold kept back while the controller was away.
            levers_.sendOwedSteps();
        }
        // The pulses owed while the controller was away go out now.
        levers_.wakePulseTimers();
    }
}

void MainForm::connectionTextMayHaveChanged() {
    std::string text = connectionText();
    if (text == announcedConnectionText_) {
        return;
    }
    announcedConnectionText_ = std::move(text);
    if (onConnectionChanged) {
        onConnectionChanged();
    }
}

void MainForm::noticeReopen() {
    if (connection_ == ConnectionState::Connected || !motrixInitialised_ || !motrix1_->Opened()) {
        return;
    }
    reopenTimer_->stop();
    log(connection_ == ConnectionState::Lost ? "controller opened again" : "controller opened");
    setConnection(ConnectionState::Connected);
}

void MainForm::deviceArrived() {
    if (closed_ || !motrixInitialised_) {
        return;
    }
    noticeReopen();
    if (motrix1_->Opened()) {
        return;
    }
    // A later arrival starts the retries afresh.
    reopenTimer_->stop();
    reopenDeadline_ = loop_.now() + kReopenRetryTime;
    lastReopenError_.clear();
    if (tryReopen()) {
        return;
    }
    // udev announces the node before it has given the user access to it.
    log("controller not opened yet; trying again every 500 ms for 10 s");
    reopenTimer_->start();
}

bool MainForm::tryReopen() {
    try {
        motrix1_->Restart();
    } catch (const notchbox::ControlError& e) {
        // Said once per arrival, however often the retries meet it.
        if (e.description() != lastReopenError_) {
            lastReopenError_ = e.description();
            log("controller not opened: " + e.description());
        }
        return false;
    }
    noticeReopen();
    return motrix1_->Opened();
}

void MainForm::reopenTimerTimer() {
    if (closed_ || motrix1_->Opened()) {
        reopenTimer_->stop();
        return;
    }
    if (tryReopen()) {
        return;
    }
    if (loop_.now() >= reopenDeadline_) {
        reopenTimer_->stop();
        log("controller not opened: given up 10 s after it was plugged in");
    }
}

}  // namespace levrix
