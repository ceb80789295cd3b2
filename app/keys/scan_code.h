#pragma once

// A key as the simulator sees it: a set-1 scan code byte. Keys that set 1
// sends with an 0xE0 prefix (cursor, page, Home/End, Insert/Delete, the
// keypad's Enter and divide) are their code plus 128: 200 cursor up, 201 page
// up, 203 left, 205 right, 208 down, 209 page down.

#include <cstdint>

namespace levrix {

using ScanCode = std::uint8_t;

}  // namespace levrix
