#pragma once

// Set-1 scan code bytes to Linux key codes, in one table.
//
// The program names keys by their set-1 scan code byte; the cursor and page
// keys (which a keyboard sends with an E0 prefix) are their code plus 128.
// Codes 1 to 88 are the same numbers as evdev key codes, except 84 and 85,
// which are no key of a standard keyboard. A code without a row is no key:
// sinks send nothing for it rather than a wrong key.

#include <span>

#include "app/levers/key_sink.h"

namespace levrix {

// evdev KEY_RESERVED: "this scan code is no key".
inline constexpr int kNoEvdevKey = 0;

// The evdev key code (linux/input-event-codes.h) of a scan code, or
// kNoEvdevKey.
int evdevKeyFor(ScanCode scan);

// The X keycode of a scan code under the evdev keymap every current X server
// uses (evdev code + 8), or 0 for no key.
int xKeycodeFor(ScanCode scan);

// Every evdev key code the table can produce, ascending, each once.
std::span<const int> evdevKeysInTable();

}  // namespace levrix
