#pragma once

// Sizes of a HID device's reports, read from its report descriptor.
//
// The parser walks the descriptor's items once and never reads past the end
// of the span it is given: an item whose data runs past the end, like every
// other inconsistency that makes the sizes unknowable, makes the whole
// descriptor invalid rather than giving a guessed size.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace notchbox {

struct ReportLayout {
    // The descriptor declares report ids: every report starts with its id
    // byte on the wire. Without ids there is one report of each kind and no
    // id byte (the binding puts a 0 in front).
    bool numbered = false;
    // Largest input and output report in bytes, byte 0 (the report number)
    // included; 1 when the descriptor declares no report of that kind.
    std::int32_t inputLength = 1;
    std::int32_t outputLength = 1;
    // Id of the first input report the descriptor declares (0 when unnumbered
    // or when it declares no input report).
    std::uint8_t firstInputReportId = 0;
};

// Longest report length the binding hands on: lengths are 16-bit values.
inline constexpr std::int32_t kMaxReportLength = 0x7FFF;

// The layout of descriptor, or nullopt when it is empty or malformed; then
// *error (when given) says what is wrong and where.
std::optional<ReportLayout> parseReportDescriptor(std::span<const std::uint8_t> descriptor,
                                                  std::string* error = nullptr);

}  // namespace notchbox
