#include "app/buttons/button_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace levrix {

namespace {

bool isButton(std::int32_t index) {
    return index >= 1 && index <= ButtonKeys::kButtonCount;
}

}  // namespace

ButtonKeys::ButtonKeys(KeyOutput& keys, const ButtonWindow& window, Timer& timer6,
                       const KeyChoice& keySets)
    : keys_(keys), window_(window), timer6_(timer6), keySets_(keySets) {}

keys::KeyStroke ButtonKeys::buttonStroke(std::int32_t index) const {
    if (!isButton(index)) {
        return {};
    }
    return keySets_.current(window_.leverMode(),
                            window_.steamTypeSelected())[keys::buttonSlot(index)];
}

void ButtonKeys::Motrix1ButtonChange(std::int16_t index, std::int16_t state) {
    if (state == 1) {
        if (!buttonHeld_) {
            heldButton_ = index;
            repeatedDown_.clear();
        }
        buttonHeld_ = true;
        // Before the stroke: its waits may already span a tick.
        if (pauseTimer6_) {
            timer6_.resume();
        }
        etasten();
        return;
    }
    sendRelease();
    heldButton_ = 0;
    buttonHeld_ = false;
    repeatedDown_.clear();
}

void ButtonKeys::etasten() {
    const keys::KeyStroke stroke = buttonStroke(heldButton_);
    if (!stroke.held) {
        keys_.send(stroke);
    }
}

void ButtonKeys::sendRelease() {
    std::vector<ScanCode> released;
    const keys::KeyStroke stroke = buttonStroke(heldButton_);
    if (stroke.held) {
        const keys::KeyChord& chord = stroke.chords[0];
        keys_.releaseChord(chord);
        released.assign(chord.keys.begin(), chord.keys.begin() + chord.count);
    }
    // Keys a repeat pressed under a key set that is no longer selected would
    // otherwise stay down in the simulator.
    for (auto it = repeatedDown_.rbegin(); it != repeatedDown_.rend(); ++it) {
        if (std::find(released.begin(), released.end(), *it) == released.end()) {
            keys_.release(*it);
        }
    }
}

void ButtonKeys::Timer6Timer() {
    timer6_.stop();
    const keys::KeyStroke stroke = buttonStroke(heldButton_);
    if (stroke.held) {
        const keys::KeyChord& chord = stroke.chords[0];
        for (std::size_t i = 0; i < chord.count && !keys_.silenced(); ++i) {
            const ScanCode k = chord.keys[i];
            keys_.press(k);
            if (std::find(repeatedDown_.begin(), repeatedDown_.end(), k) == repeatedDown_.end()) {
                repeatedDown_.push_back(k);
            }
        }
    }
    // Once the program is ending the timer stays off.
    if (!keys_.ending()) {
        timer6_.start();
        // With no button followed the ticks do nothing until the next press,
        // which resumes the timer on the grid this start set. (While any
        // button is followed it runs: the key set chosen at the tick decides
        // whether that button repeats.)
        if (pauseTimer6_ && !buttonHeld_) {
            timer6_.pause();
        }
    }
}

void ButtonKeys::endFollowing() {
    heldButton_ = 0;
    buttonHeld_ = false;
    repeatedDown_.clear();
}

void ButtonKeys::switchMoved(int which, std::int32_t& last, std::int16_t newVal) {
    // The position is taken before the key goes out: a switch event handled
    // inside the key's wait compares with this one.
    const std::int32_t before = last;
    last = newVal;
    const keys::KeyStroke stroke =
        keySets_.current(window_.leverMode(), window_.steamTypeSelected())
            .switchMove(which, before, newVal);
    keys_.send(stroke);
}

void ButtonKeys::Motrix1Switch1Change(std::int16_t newVal) {
    switchMoved(1, switch1Last_, newVal);
}

void ButtonKeys::Motrix1Switch2Change(std::int16_t newVal) {
    switchMoved(2, switch2Last_, newVal);
}

}  // namespace levrix
