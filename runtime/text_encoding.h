#pragma once

// Conversion between the program's UTF-8 strings and Windows-1252, the 8-bit
// code page of files that move between Windows and other installations.
//
// Decoding never fails: every byte stands for one character. 0x80 to 0x9F
// follow the Windows-1252 table; the five bytes it leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become U+0081, U+008D, U+008F, U+0090 and U+009D,
// as Windows converts them, so they come back unchanged when encoded again.
//
// Encoding never changes text: text with a character Windows-1252 cannot hold,
// or that is not valid UTF-8, is refused as a whole, and the refusal names the
// first such character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace levrix {

// Why an encoding was refused.
struct EncodingError {
    // Byte offset in the UTF-8 input of the first character that cannot be
    // encoded (or of the first byte that is not valid UTF-8).
    std::size_t offset = 0;
    // The character that cannot be held; std::nullopt when the input is not
    // valid UTF-8 at `offset`.
    std::optional<char32_t> character;

    // A sentence for the operator, e.g.
    // "the character \"中\" (U+4E2D) cannot be written in Windows-1252".
    std::string message() const;

    bool operator==(const EncodingError&) const = default;
};

// The result of an encoding: either the bytes, or the reason for refusing.
struct Windows1252Text {
    std::string bytes;                   // empty when refused
    std::optional<EncodingError> error;  // set when refused

    bool ok() const { return !error.has_value(); }
};

// Appends code point c as UTF-8 (c must be at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// Windows-1252 bytes to UTF-8. Never fails.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes, or the reason the text cannot be held.
Windows1252Text utf8ToWindows1252(std::string_view utf8);

// Text for a terminal: control characters (C0, DEL, and C1 as UTF-8 encodes
// them) shown as \xNN, so that outside input quoted in a message cannot send
// escape sequences or NUL bytes to the terminal. Everything else is kept.
std::string printableText(std::string_view text);

}  // namespace levrix
