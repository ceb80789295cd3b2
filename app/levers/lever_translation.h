#pragma once

// Lever translation: the control's lever events in, key strokes out.
//
// The lever handlers only store clamped positions (and show the driving
// lever on the LED digits); the pulse timers Timer1..Timer4 turn those
// positions into notch numbers twice a second and send the difference to the
// notch last sent as key pulses. The reverser snaps to three positions and
// sends one direction key per change (Fahrtrichtung), or in steam mode is the
// cut-off stepped by Timer5. The bail-off movement holds the bail-off key
// down, or in subway mode picks one of two speed steps (ubahngeschw). Every
// key comes from the key set chosen now (KeyChoice): the mode decides which
// lever drives which function, the set which key each function sends.
//
// Every key pulse waits 50 ms with Delay, which runs due events nested, so a
// lever event, another timer's tick or an operator's click can run in the
// middle of a pulse sequence. Each timer stops itself for the length of its
// tick; at the end it starts again only if the current mode runs it. A second
// reverser or bail-off event that arrives while the previous one is still
// waiting is handled after it, so one change never sends its key twice.
//
// A pulse timer whose tick changed nothing (no key, no field of the lever
// state, no control of the window) is paused: its next ticks would change nothing either
// until something they read changes. wakePulseTimers() resumes them on
// their grid; the window calls it for every change of its controls, every
// event of the control and every re-open, and a tick that changed something
// calls it for the other timers. So an idle window costs no wakeups, and
// every key goes out at the moment it would with the timers always running.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "app/levers/key_choice.h"
#include "app/levers/key_output.h"
#include "app/levers/lever_mode.h"
#include "app/levers/lever_state.h"
#include "app/levers/lever_window.h"
#include "runtime/event_loop.h"

namespace levrix {

// The five window timers the lever keys use; the window owns them.
struct LeverTimers {
    Timer& timer1;
    Timer& timer2;
    Timer& timer3;
    Timer& timer4;
    Timer& timer5;
};

class LeverTranslation {
  public:
    static constexpr std::int32_t kDeadZoneHold = 40;

    // keySets: where the keys come from; by default the built-in sets.
    LeverTranslation(LeverState& state, KeyOutput& keys, LeverWindow& window, LeverTimers timers,
                     const KeyChoice& keySets = KeyChoice::builtInOnly());
    LeverTranslation(const LeverTranslation&) = delete;
    LeverTranslation& operator=(const LeverTranslation&) = delete;

    // Lever events of the control; each gets the lever's new value.
    void Motrix1ThrottleChange(std::int16_t newVal);
    void Motrix1IndBrakeChange(std::int16_t newVal);
    void Motrix1AutoBrakeChange(std::int16_t newVal);
    void Motrix1ReverserChange(std::int16_t newVal);
    void Motrix1BailOffChange(std::int16_t newVal);

    // Tick handlers of the pulse timers.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer5Timer();

    // Resumes every paused pulse timer on its grid.
    void wakePulseTimers();
    // On (the default), a timer whose tick changed nothing is paused until
    // wakePulseTimers(); off, the timers tick all the time, as a reference.
    void setPauseWhenIdle(bool on) { pauseWhenIdle_ = on; }

    // One direction key if reverserPos differs from reverserSent.
    void Fahrtrichtung();
    // One speed key if subwaySpeed differs from subwaySpeedSent.
    void ubahngeschw();
    // When a hold of the output ends. The direction and speed steps held
    // back while the simulator's window did not have the focus
    // (KeyOutput::Hold::Focus): the direction the reverser was last put in
    // and the subway speed step, each sent once if the simulator still lacks
    // it and the mode still uses it. The bail-off key, which went up with
    // every key when the hold began (for the focus or the controller): down
    // again if the bail-off lever was last moved into its high zone and the
    // mode holds the key. Nothing while the output is still held.
    void sendOwedSteps();

    // The throttle value after the dead zone, as Timer3 uses it; updates
    // deadZoneHold.
    std::int32_t deadZoneValue();

  private:
    struct Channel;
    static const Channel& channel(PulseTimer t);

    Timer& timer(PulseTimer t);
    void pulseTick(PulseTimer t);
    // True unless the pulse's key was held back.
    bool risingPulse(const Channel& c, const keys::KeyStroke& rising,
                     const keys::KeyStroke& falling);
    bool fallingPulse(const Channel& c, const keys::KeyStroke& rising,
                      const keys::KeyStroke& falling);
    // The rising stroke, doubled (struck twice, 50 ms apart) when the lever
    // stands at the end of travel towards which it moves.
    bool endPulse(const keys::KeyStroke& stroke, bool atEnd);
    // The key set the keys come from now.
    const keys::KeySet& keySet() const;
    // Ends a tick: the lamp turns lime when every group is idle, and the
    // timer starts again if the current mode runs it.
    // idle: the tick changed nothing; its timer then pauses.
    void endTick(PulseTimer t, bool idle);
    bool allIdle() const;
    bool groupIdle(bool flag, std::initializer_list<PulseTimer> timers) const;
    void updatePositionReadout();
    void handleReverser(std::int16_t v);
    void handleBailOff(std::int16_t v);

    LeverState& s_;
    KeyOutput& keys_;
    LeverWindow& window_;
    LeverTimers timers_;
    const KeyChoice& keySets_;
    // The bail-off chord last pressed: let up also when the key set has
    // changed since.
    std::optional<keys::KeyChord> bailOffDown_;
    std::array<bool, 5> ticking_{};
    bool pauseWhenIdle_ = true;
    // See sendOwedSteps(): the reverser position whose direction key was
    // held back for the focus, and whether a speed step was.
    std::optional<std::int32_t> owedReverserPos_;
    bool owedSubwayStep_ = false;
    // The zone the bail-off lever was last moved into is the high one: the
    // key belongs down there (in the modes that hold it).
    bool bailOffHigh_ = false;
    // Counts wakePulseTimers(): a wake during a tick (a control it changed,
    // the operator's click inside its waits) means the tick was not idle.
    std::uint64_t wakes_ = 0;
    // Lever events that arrive while the previous one of the same lever is
    // still waiting inside its key pulse are handled after it, in order.
    struct SerialEvents {
        std::deque<std::int16_t> pending;
        bool busy = false;
    };
    void serialise(SerialEvents& events, std::int16_t value,
                   void (LeverTranslation::*handle)(std::int16_t));

    SerialEvents reverserEvents_;
    SerialEvents bailOffEvents_;
};

}  // namespace levrix
