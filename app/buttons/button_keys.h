#pragma once

// Button and switch keys: the control's ButtonChange, Switch1Change and
// Switch2Change events in, key strokes out.
//
// Which keys a button or switch sends comes from the key set chosen now
// (KeyChoice): the profile's own set, or the built-in set of the World of
// Subways mode (`world`), the subway mode (`ubahn`) or any other mode, with
// the steam locomotive type's own keys while `tdampf` is selected.
//
// Stroke buttons send their stroke (a pulse, a chord or a short sequence)
// when pressed and nothing when released. Held buttons (zoom, pan, sand, horn
// and, outside the steam and World of Subways key sets, the bell) send
// nothing when pressed; while they stay down Timer6 presses their keys again
// every 50 ms, the way a held keyboard key repeats, and the release lets the
// keys up.
//
// One press is followed at a time: the first button pressed while none is
// followed. A press arriving meanwhile repeats the stroke of the followed
// button, and any release ends the following. The window is read at the
// moment of use; a release therefore lets up the keys of the key set selected
// now, and then every key the repeats pressed under an earlier key set, so no
// key is left down when the operator changed the mode while holding a button.

#include <cstdint>
#include <vector>

#include "app/levers/key_choice.h"
#include "app/levers/key_output.h"
#include "app/levers/lever_mode.h"
#include "runtime/event_loop.h"

namespace levrix {

// What the button keys read from the main window.
class ButtonWindow {
  public:
    virtual ~ButtonWindow() = default;

    // The selected mode radio button.
    virtual LeverMode leverMode() const = 0;
    // The locomotive-type radio `tdampf` ("Dampf-Lok") is selected.
    virtual bool steamTypeSelected() const = 0;
};

class ButtonKeys {
  public:
    static constexpr std::int16_t kButtonCount = 44;
    static constexpr Millis kRepeatInterval = 50;

    // timer6 is the window's held-button timer; its ticks call Timer6Timer.
    // keySets: where the keys come from; by default the built-in sets.
    ButtonKeys(KeyOutput& keys, const ButtonWindow& window, Timer& timer6,
               const KeyChoice& keySets = KeyChoice::builtInOnly());
    ButtonKeys(const ButtonKeys&) = delete;
    ButtonKeys& operator=(const ButtonKeys&) = delete;

    // state 1: button index went down; anything else: it came up.
    void Motrix1ButtonChange(std::int16_t index, std::int16_t state);
    // newVal: the switch's position 1, 2 or 3.
    void Motrix1Switch1Change(std::int16_t newVal);
    void Motrix1Switch2Change(std::int16_t newVal);
    // Tick of Timer6: presses the repeat keys of the followed button.
    void Timer6Timer();
    // On (the default), Timer6 is paused while no button is followed and
    // resumed on its grid by the next press; off, it ticks all the time, as
    // a reference for the paused one.
    void setPauseTimer6WhenIdle(bool on) { pauseTimer6_ = on; }

    // The controller is gone and no release will come: the following ends
    // without any key, so the repeats stop. The caller lets the keys up.
    void endFollowing();

    std::int32_t heldButton() const { return heldButton_; }
    bool buttonHeld() const { return buttonHeld_; }
    std::int32_t switch1Last() const { return switch1Last_; }
    std::int32_t switch2Last() const { return switch2Last_; }

  private:
    // Sends the press stroke of the followed button.
    void etasten();
    void sendRelease();
    // The stroke of button index in the key set chosen now (a copy: a
    // profile loaded inside a key's wait may change the set); nothing outside
    // 1..44.
    keys::KeyStroke buttonStroke(std::int32_t index) const;
    void switchMoved(int which, std::int32_t& last, std::int16_t newVal);

    KeyOutput& keys_;
    const ButtonWindow& window_;
    Timer& timer6_;
    const KeyChoice& keySets_;
    bool pauseTimer6_ = true;
    std::int32_t heldButton_ = 0;
    bool buttonHeld_ = false;
    std::int32_t switch1Last_ = 0;
    std::int32_t switch2Last_ = 0;
    // Keys the repeats pressed since the following began, in the order they
    // first went down.
    std::vector<ScanCode> repeatedDown_;
};

}  // namespace levrix
