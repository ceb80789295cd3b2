#pragma once

// The program's one text codec. Strings are UTF-8 inside the program; this
// converts them to and from UTF-16 (the Windows API, the registry, Wine's
// registry files), UTF-32 and Windows-1252 (the exchange files), and says
// whether and where text is not valid.
//
// Invalid text, and what a conversion does with it
// -------------------------------------------------
// Not valid in UTF-8: a byte that starts no sequence (0x80 to 0xC1, 0xF5 to
// 0xFF), a sequence cut short, an overlong form (0xC0 0xAF for '/'), a value
// above U+10FFFF, and a surrogate (U+D800 to U+DFFF) written in UTF-8
// (0xED 0xA0 0x80). Not valid in UTF-16: a lone surrogate, i.e. a high one
// (U+D800 to U+DBFF) not followed by a low one (U+DC00 to U+DFFF), or a low
// one not after a high one. Not valid in UTF-32: a surrogate, a value above
// U+10FFFF.
//
// Every conversion takes the caller's choice of what to do with it:
//
//   Invalid::Refuse   the conversion gives std::nullopt, never part of the
//                     text: for text that names something (a path, a
//                     registry name) and must not become another name.
//   Invalid::Replace  U+FFFD in place of each lone surrogate, and of each
//                     longest start of a valid UTF-8 sequence (one byte when
//                     none starts there: 0xE2 0x82 at the end is one U+FFFD,
//                     0xC0 0xAF two), as the Unicode standard recommends:
//                     for text a person reads, which is always shown.
//   Invalid::Keep     a surrogate stays itself: a lone UTF-16 surrogate is
//                     written as its own three bytes (0xED 0xA0 0x80 for
//                     U+D800, as WTF-8 does, which is not valid UTF-8), and
//                     those three bytes come back as the surrogate, so any
//                     UTF-16 text survives the way there and back; other
//                     invalid input is replaced as above.
//
// Replace and Keep never fail: their result always holds a value.
//
// Windows-1252
// ------------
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

// What a conversion does with text that is not valid (see above).
enum class Invalid { Refuse, Replace, Keep };

// One character of UTF-8 text.
struct Utf8Character {
    char32_t value = 0;      // U+FFFD when not valid
    std::size_t length = 0;  // bytes; for bad bytes the longest start of a valid sequence, >= 1
    bool valid = false;
};

// The character at byte `pos` (pos < utf8.size()).
Utf8Character decodeUtf8(std::string_view utf8, std::size_t pos);

// One character of UTF-16 text.
struct Utf16Character {
    char32_t value = 0;      // U+FFFD for a lone surrogate
    std::size_t length = 0;  // code units: 2 for a surrogate pair, else 1
    bool valid = false;
};

// The character at code unit `pos` (pos < utf16.size()).
Utf16Character decodeUtf16(std::u16string_view utf16, std::size_t pos);

// Where text is first not valid: the byte offset (UTF-8) or code unit offset
// (UTF-16) of the first bad byte or lone surrogate; std::nullopt when all of
// it is valid.
std::optional<std::size_t> firstInvalidUtf8(std::string_view utf8);
std::optional<std::size_t> firstInvalidUtf16(std::u16string_view utf16);
bool isValidUtf8(std::string_view utf8);

// Conversions between the forms of Unicode, with the caller's choice for
// invalid input. std::nullopt only with Invalid::Refuse.
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8, Invalid invalid);
std::optional<std::string> utf16ToUtf8(std::u16string_view utf16, Invalid invalid);
std::optional<std::u32string> utf8ToUtf32(std::string_view utf8, Invalid invalid);
std::optional<std::string> utf32ToUtf8(std::u32string_view utf32, Invalid invalid);

// Appends code point c as UTF-8 (c must be at most U+10FFFF; a surrogate is
// written as its own three bytes).
void appendUtf8(std::string& out, char32_t c);
// Appends code point c as UTF-16 (c must be at most U+10FFFF).
void appendUtf16(std::u16string& out, char32_t c);

// Windows-1252 bytes to UTF-8. Never fails.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes, or the reason the text cannot be held.
Windows1252Text utf8ToWindows1252(std::string_view utf8);

// Text for a terminal: control characters (C0, DEL, and C1 as UTF-8 encodes
// them) and every byte that is not part of valid UTF-8 (0x9B alone is CSI to
// a terminal that reads 8-bit controls) shown as \xNN, so that outside input
// quoted in a message cannot send escape sequences or NUL bytes to the
// terminal. Every other character, also beyond ASCII, is kept.
std::string printableText(std::string_view text);

}  // namespace levrix
