#pragma once

// The grid of a repeating timer: the moments due, due + interval, due + 2 *
// interval, ... it ticks on while it keeps running.

#include "runtime/event_loop.h"

namespace levrix {

// The first moment of the grid through due that is not before now.
constexpr Millis nextOnGrid(Millis due, Millis interval, Millis now) {
    if (due >= now) {
        return due;
    }
    if (interval <= 0) {
        return now;
    }
    const Millis missed = (now - due + interval - 1) / interval;
    return due + missed * interval;
}

}  // namespace levrix
