#pragma once

// The lever-assignment mode (the selected mode radio button of the window)
// and which pulse timers each mode runs.

namespace levrix {

enum class LeverMode {
    None,         // no mode radio selected yet
    gashebel,     // independent brake lever as the throttle
    kombihebell,  // throttle lever + independent brake as loco brake
    kombihebelb,  // throttle lever + independent brake as service brake
    dampf,        // steam: regulator, loco brake, reverser as cut-off
    ubahn,        // subway: train brake only, bail-off steps the speed
    world,        // World of Subways 1: as gashebel with its own keys
};

// The window timers that send lever keys.
enum class PulseTimer { Timer1, Timer2, Timer3, Timer4, Timer5 };

// Whether the mode keeps this timer running. With no mode selected the timers
// stay as the window created them: Timer1 and Timer2 on.
constexpr bool modeRunsTimer(LeverMode mode, PulseTimer timer) {
    switch (timer) {
        case PulseTimer::Timer1:
            return mode == LeverMode::None || mode == LeverMode::gashebel ||
                   mode == LeverMode::world;
        case PulseTimer::Timer2:
            return true;
        case PulseTimer::Timer3:
        case PulseTimer::Timer4:
            return mode == LeverMode::kombihebell || mode == LeverMode::kombihebelb ||
                   mode == LeverMode::dampf;
        case PulseTimer::Timer5:
            return mode == LeverMode::dampf;
    }
    return false;
}

}  // namespace levrix
