#pragma once

// Where key strokes go: a set-1 scan code byte pressed or released. Cursor
// and page keys are their set-1 code plus 128 (200 cursor up, 201 page up,
// 203 left, 205 right, 208 down, 209 page down).

#include "app/keys/scan_code.h"

namespace levrix {

class KeySink {
  public:
    virtual ~KeySink() = default;
    // Sends one key-down. Never fails: a sink that cannot deliver keys says so
    // when it is created.
    virtual void press(ScanCode scan) = 0;
    // Sends one key-up, also for a key that is not down.
    virtual void release(ScanCode scan) = 0;
    // Releases every key this sink still holds down.
    virtual void releaseAll() = 0;
};

}  // namespace levrix
