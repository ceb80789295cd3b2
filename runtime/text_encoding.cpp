/*
 * Converts text between UTF-8, UTF-16, UTF-32 and Windows-1252, finds where it stops being valid,
 * and escapes it for a terminal. Code that walks UTF-8 steps with decodeUtf8, which judges one
 * position and reports value, length and validity; the caller then moves on itself, by at least 1,
 * so the loops end. Output grows one code point at a time through appendUtf8 or appendUtf16. The
 * decoders know nothing of the caller's Invalid choice: decodeAllUtf8 applies it to UTF-8 input,
 * appendInvalid to UTF-16 and UTF-32 input. No state is kept between calls.
 */
#include "runtime/text_encoding.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace levrix {
namespace {

// Characters of the bytes 0x80 to 0x9F. The five bytes Windows-1252 leaves
// undefined keep their own value, as Windows converts them.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Outside 0x80 to 0x9F a byte equals its code point, so only that block goes through the table:
// 0x80 reads entry 0 and gives U+20AC, while 0xE9 stays U+00E9.
char32_t byteToCharacter(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        return kHighControls[b - 0x80];
    }
    return b;
}

// The inverse of byteToCharacter. U+20AC is found at index 0 and gives 0x80. U+0080 is neither in
// the direct ranges nor in the table, so it has no byte, while U+0081 is found at index 1.
std::optional<unsigned char> characterToByte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<unsigned char>(c);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A surrogate written in UTF-8 as its own three bytes at `pos` (what
// Invalid::Keep writes for a lone surrogate), or std::nullopt.
std::optional<char32_t> encodedSurrogate(std::string_view s, std::size_t pos) {
    // Callers must pass pos <= s.size(), or the unsigned subtraction wraps; decodeAllUtf8 calls
    // this only inside its pos < s.size() loop.
    if (s.size() - pos < 3) {
        return std::nullopt;
    }
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    const auto b2 = static_cast<unsigned char>(s[pos + 2]);
    // After 0xED, a second byte of 0xA0 to 0xBF covers exactly U+D800 to U+DFFF; 0x80 to 0x9F
    // there belongs to the valid U+D000 to U+D7FF.
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) {
        return std::nullopt;
    }
    // The lead byte stands for 0xD000. For 0xED 0xA0 0x80 the second byte adds 0x20 << 6 = 0x800
    // and the third 0, giving U+D800.
    return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

// Decodes UTF-8 text into code points with the caller's choice for invalid
// input; `add` takes each code point.
template <class Add>
bool decodeAllUtf8(std::string_view s, Invalid invalid, Add add) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Utf8Character c = decodeUtf8(s, pos);
        if (c.valid) {
            add(c.value);
            pos += c.length;
            continue;
        }
        // Code points already handed to `add` are not taken back, so a caller must drop its output
        // on false.
        if (invalid == Invalid::Refuse) {
            return false;
        }
        if (invalid == Invalid::Keep) {
            // decodeUtf8 rejects a surrogate at its second byte and reports length 1. Without this
            // test 0xED 0xA0 0x80 would turn into three U+FFFD instead of one surrogate.
            if (const auto surrogate = encodedSurrogate(s, pos)) {
                add(*surrogate);
                pos += 3;
                continue;
            }
        }
        add(kReplacement);
        pos += c.length;
    }
    return true;
}

// Writes a code point that is not valid UTF-8 (a surrogate or a value above
// U+10FFFF) as the caller chose; false when refused.
bool appendInvalid(std::string& out, char32_t c, Invalid invalid) {
    switch (invalid) {
        case Invalid::Refuse:
            return false;
        case Invalid::Keep:
            // Only a surrogate can be kept. A value above U+10FFFF, which can come from UTF-32
            // alone, has no UTF-8 form and is replaced here too.
            appendUtf8(out, isSurrogate(c) ? c : kReplacement);
            return true;
        case Invalid::Replace:
            break;
    }
    appendUtf8(out, kReplacement);
    return true;
}

// Puts hex digits in front, lowest first. The size test pads to four digits, so 0xE9 gives U+00E9,
// and 0x1F600 runs on to five.
std::string codePointText(char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t v = c; v != 0 || digits.size() < 4; v >>= 4) {
        digits.insert(digits.begin(), kHex[v & 0xF]);
    }
    return "U+" + digits;
}

}  // namespace

std::string EncodingError::message() const {
    if (!character) {
        return "the text is not valid UTF-8 (at byte " + std::to_string(offset) + ")";
    }
    const char32_t c = *character;
    std::string shown;
    // For C0, DEL and C1 controls the quoted character is left out and only the number appears:
    // "the character (U+0085) cannot be written in Windows-1252".
    const bool printable = c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
    if (printable) {
        shown += '"';
        appendUtf8(shown, c);
        shown += "\" ";
    }
    return "the character " + shown + "(" + codePointText(c) +
           ") cannot be written in Windows-1252";
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // A lower bound, not the final size: 0x80 alone grows to the three bytes of U+20AC.
    out.reserve(bytes.size());
    for (const char b : bytes) {
        appendUtf8(out, byteToCharacter(static_cast<unsigned char>(b)));
    }
    return out;
}

Windows1252Text utf8ToWindows1252(std::string_view utf8) {
    Windows1252Text result;
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const Utf8Character decoded = decodeUtf8(utf8, pos);
        if (!decoded.valid) {
            // The absent character is what makes message() report invalid UTF-8 rather than a
            // character without a byte.
            result.error = EncodingError{pos, std::nullopt};
            return result;
        }
        const auto b = characterToByte(decoded.value);
        if (!b) {
            result.error = EncodingError{pos, decoded.value};
            return result;
        }
        out += static_cast<char>(*b);
        pos += decoded.length;
    }
    // The bytes reach the result only after the whole text has passed, so a refusal halfway leaves
    // result.bytes empty.
    result.bytes = std::move(out);
    return result;
}

// The lead byte holds the top bits and each following byte six more: U+20AC becomes 0xE2 0x82
// 0xAC. Nothing is checked here. A surrogate takes the three-byte branch, which Invalid::Keep
// relies on, and values above U+10FFFF must be filtered out by the caller.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The 20 bits left after the subtraction are split in two halves. U+1F600 leaves 0xF600:
        // the upper half 0x3D gives 0xD83D, the lower half 0x200 gives 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

Utf8Character decodeUtf8(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    // The lead byte gives the length and the range of the second byte, which
    // rules out overlong forms, surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1, false};
    }
    // The shift leaves just the payload bits of the lead byte: mask 0x1F for length 2, 0x0F for 3,
    // 0x07 for 4.
    char32_t c = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= s.size()) {
            return {kReplacement, k, false};
        }
        const unsigned char b = byte(pos + k);
        // The offending byte is not counted in the length, so the next decode starts at it: in
        // 0xE2 0x41 only 0xE2 is invalid and the 'A' survives.
        if (b < low || b > high) {
            return {kReplacement, k, false};
        }
        c = (c << 6) | (b & 0x3F);
        // The narrowed range holds for the second byte only; later bytes may be anything from 0x80
        // to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    return {c, length, true};
}

Utf16Character decodeUtf16(std::u16string_view s, std::size_t pos) {
    const char16_t u = s[pos];
    if (!isSurrogate(u)) {
        return {u, 1, true};
    }
    if (isHighSurrogate(u) && pos + 1 < s.size() && isLowSurrogate(s[pos + 1])) {
        // Undoes appendUtf16: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                    (static_cast<char32_t>(s[pos + 1]) - 0xDC00),
                2, true};
    }
    // Length 1 even after a high surrogate, so the unit behind it is decoded on its own and not
    // lost.
    return {kReplacement, 1, false};
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Character c = decodeUtf8(utf8, pos);
        if (!c.valid) {
            return pos;
        }
        pos += c.length;
    }
    return std::nullopt;
}

std::optional<std::size_t> firstInvalidUtf16(std::u16string_view utf16) {
    for (std::size_t pos = 0; pos < utf16.size();) {
        const Utf16Character c = decodeUtf16(utf16, pos);
        if (!c.valid) {
            return pos;
        }
        pos += c.length;
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view utf8) {
    return !firstInvalidUtf8(utf8).has_value();
}

std::optional<std::u16string> utf8ToUtf16(std::string_view utf8, Invalid invalid) {
    std::u16string out;
    // Enough for any input, since no sequence yields more code units than it has bytes: four bytes
    // give two units, and a bad byte gives one U+FFFD.
    out.reserve(utf8.size());
    // A kept surrogate is one code unit, as it was before.
    if (!decodeAllUtf8(utf8, invalid, [&](char32_t c) { appendUtf16(out, c); })) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::u32string> utf8ToUtf32(std::string_view utf8, Invalid invalid) {
    std::u32string out;
    out.reserve(utf8.size());
    if (!decodeAllUtf8(utf8, invalid, [&](char32_t c) { out += c; })) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16, Invalid invalid) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t pos = 0; pos < utf16.size();) {
        const Utf16Character c = decodeUtf16(utf16, pos);
        if (c.valid) {
            // Takes the raw unit utf16[pos] and not c.value, which is already U+FFFD for a lone
            // surrogate and would leave Invalid::Keep nothing to keep.
            appendUtf8(out, c.value);
        } else if (!appendInvalid(out, utf16[pos], invalid)) {
            return std::nullopt;
        }
        pos += c.length;
    }
    return out;
}

std::optional<std::string> utf32ToUtf8(std::u32string_view utf32, Invalid invalid) {
    std::string out;
    out.reserve(utf32.size());
    for (const char32_t c : utf32) {
        // appendUtf8 does not check its argument, so both tests have to come before it.
        if (c <= 0x10FFFF && !isSurrogate(c)) {
            appendUtf8(out, c);
        } else if (!appendInvalid(out, c, invalid)) {
            return std::nullopt;
        }
    }
    return out;
}

std::string printableText(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F) {
                escape(b);
            } else {
                out += text[i];
            }
            ++i;
            continue;
        }
        // A byte of no valid sequence is escaped on its own: a terminal
        // that reads 8-bit controls would take 0x9B for CSI.
        const Utf8Character c = decodeUtf8(text, i);
        // A C1 control is valid UTF-8 in two bytes, and both are escaped: U+009B is shown as
        // \xC2\x9B.
        const bool control = c.valid && c.value >= 0x80 && c.value <= 0x9F;
        if (!c.valid || control) {
            // Invalid input advances a single byte whatever c.length says, and the next byte is
            // judged afresh: 0xE2 0x82 at the end gives \xE2, then \x82.
            const std::size_t n = c.valid ? c.length : 1;
            for (std::size_t k = 0; k < n; ++k) {
                escape(static_cast<unsigned char>(text[i + k]));
            }
            i += n;
            continue;
        }
        out.append(text, i, c.length);
        i += c.length;
    }
    return out;
}

}  // namespace levrix
