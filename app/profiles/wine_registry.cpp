/*
 * Reads the text form of Wine's registry files in two ways. parseRegistryFile checks the file line
 * by line, throws at the first line that breaks the format and returns the keys below a given
 * path. findRegistryValue looks for a single value and passes over what it cannot read. Both get
 * their lines from nextLine, wrap them in a Cursor that holds position and line number, and share
 * readString, whose Reading argument decides between throwing and giving up. Strings stay UTF-16
 * until the functions at the end turn them into UTF-8.
 */
#include "app/profiles/wine_registry.h"

#include <optional>

#include "runtime/ascii.h"
#include "runtime/text_encoding.h"

namespace levrix::wine {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked isHex: whatever is not a digit or a to f is worked out as a capital
// letter. 'b' gives 11.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// One line of the file without its line end, and where it is.
class Cursor {
  public:
    Cursor(std::string_view line, std::size_t number) : line_(line), number_(number) {}

    bool atEnd() const { return pos_ >= line_.size(); }
    // The '\0' at the end lets loops such as "while isHex(peek())" stop without a test of their
    // own. A NUL byte in the line looks the same, so atEnd() is what tells the end for certain.
    char peek() const { return atEnd() ? '\0' : line_[pos_]; }
    // Does not check the end; callers first make sure that a character is left.
    char take() { return line_[pos_++]; }
    void back() { --pos_; }
    // One character as UTF-8; bytes that are not valid UTF-8 give U+FFFD.
    // Not at the end.
    char32_t takeUtf8() {
        const Utf8Character c = decodeUtf8(line_, pos_);
        pos_ += c.length;
        return c.value;
    }
    // Moves on a full match and otherwise leaves the position alone, so callers can try one
    // alternative after another.
    bool takeIf(std::string_view s) {
        if (line_.substr(pos_, s.size()) != s) {
            return false;
        }
        pos_ += s.size();
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && isBlank(line_[pos_])) {
            ++pos_;
        }
    }
    std::string_view rest() const { return line_.substr(pos_); }
    std::size_t position() const { return pos_; }
    std::size_t number() const { return number_; }

    [[noreturn]] void fail(const std::string& reason) const {
        throw RegistryFileError(number_, reason);
    }

  private:
    std::string_view line_;
    std::size_t number_;
    std::size_t pos_ = 0;
};

// How a string that Wine would not write is read: refused (the whole file is
// broken), or taken as well as it goes (an escape Wine does not write stands
// for the escaped character, \x without digits for x) with std::nullopt for a
// string that is cut short.
enum class Reading { strict, lenient };

// A quoted or bracketed string after its opening character, up to the
// unescaped `end`, with Wine's escapes undone. Bytes above 127 (which only
// the lenient reading lets through) are taken as UTF-8.
std::optional<std::u16string> readString(Cursor& c, char end, const char* what,
                                         Reading reading = Reading::strict) {
    const bool strict = reading == Reading::strict;
    std::u16string out;
    for (;;) {
        if (c.atEnd()) {
            if (!strict) {
                return std::nullopt;
            }
            c.fail(std::string(what) + " is cut short: no closing " + end);
        }
        // An escaped closing character does not get here, as the branch below takes it together
        // with its backslash. In "a\"b" the middle quote is therefore text and the last one ends
        // the string.
        if (c.peek() == end) {
            c.take();
            return out;
        }
        if (c.peek() != '\\') {
            appendUtf16(out, c.takeUtf8());
            continue;
        }
        c.take();
        if (c.atEnd()) {
            if (!strict) {
                return std::nullopt;
            }
            c.fail(std::string(what) + " is cut short: a backslash ends the line");
        }
        const char e = c.take();
        switch (e) {
            case 'a':
                out += u'\a';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'e':
                out += u'\x1b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'v':
                out += u'\v';
                break;
            case '\\':
            case '"':
            case '[':
            case ']':
                out += static_cast<char16_t>(e);
                break;
            case 'x': {
                // One UTF-16 code unit in one to four hex digits.
                if (!isHex(c.peek())) {
                    if (!strict) {
                        out += u'x';
                        break;
                    }
                    c.fail(std::string("bad escape \\x without hex digits in ") + what);
                }
                // Takes as many digits as follow, up to four. In "Gr\xfcn" the n stops it after f
                // and c: 15 * 16 + 12 = 252, the u umlaut. In "Br\x00fccke" the limit of four
                // stops it before the next c, which is a hex digit itself.
                unsigned v = 0;
                for (int i = 0; i < 4 && isHex(c.peek()); ++i) {
                    v = v * 16 + hexValue(c.take());
                }
                out += static_cast<char16_t>(v);
                break;
            }
            default:
                if (!isOctal(e) && !strict) {
                    // The byte just taken may be the first of a longer UTF-8 character, so it is
                    // put back and the whole character is decoded.
                    c.back();
                    appendUtf16(out, c.takeUtf8());
                    break;
                }
                if (!isOctal(e)) {
                    c.fail(std::string("bad escape \\") +
                           (e > 0x20 && e < 0x7F ? std::string(1, e) : std::string("?")) + " in " +
                           what);
                }
                {
                    // Up to three octal digits, the first already in e: \033 gives 0, then 3, then
                    // 3 * 8 + 3 = 27. The largest, \777, is 511 and fits one code unit.
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int i = 0; i < 2 && isOctal(c.peek()); ++i) {
                        v = v * 8 + static_cast<unsigned>(c.take() - '0');
                    }
                    out += static_cast<char16_t>(v);
                }
                break;
        }
    }
}

// Nothing but blanks is left on the line.
void expectLineEnd(Cursor& c, const char* after) {
    c.skipBlanks();
    if (!c.atEnd()) {
        c.fail(std::string("unexpected text after ") + after);
    }
}

// The names of a key path (separated by single backslashes once unescaped).
std::vector<std::u16string> splitPath(const std::u16string& path, const Cursor& c) {
    std::vector<std::u16string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = path.find(u'\\', start);
        const std::size_t end = sep == std::u16string::npos ? path.size() : sep;
        // Catches an empty path as well as a leading, trailing or doubled separator. After a
        // trailing one, start equals the size, so the last name comes out empty.
        if (end == start) {
            c.fail("a key name is empty");
        }
        names.push_back(path.substr(start, end - start));
        if (sep == std::u16string::npos) {
            return names;
        }
        start = sep + 1;
    }
}

bool isUnder(const std::vector<std::u16string>& path, const std::vector<std::string_view>& under) {
    if (path.size() < under.size()) {
        return false;
    }
    for (std::size_t i = 0; i < under.size(); ++i) {
        // Whole names must match, so Software\Levrix2 is not below Software\Levrix, while longer
        // paths such as Software\Levrix\E-Lok are.
        if (path[i].size() != under[i].size()) {
            return false;
        }
        for (std::size_t j = 0; j < under[i].size(); ++j) {
            const char16_t a = path[i][j];
            // The range test has to come before the cast, which would cut U+014C down to 0x4C and
            // make it equal to 'L'.
            if (a > 0x7F || asciiLower(static_cast<char>(a)) != asciiLower(under[i][j])) {
                return false;
            }
        }
    }
    return true;
}

// Comma-separated bytes of a hex value; true when the line ends with a
// backslash, i.e. the bytes go on on the next line.
bool readHexBytes(Cursor& c) {
    c.skipBlanks();
    for (;;) {
        // Empty data and a comma at the end of the line both arrive here and are accepted as the
        // end of the value.
        if (c.atEnd()) {
            return false;
        }
        if (c.takeIf("\\")) {
            expectLineEnd(c, "the line continuation");
            return true;
        }
        // The first digit is taken and the second just looked at, so a lone digit at the end of
        // the line fails instead of reading past it. The take() below then consumes the second.
        if (!isHex(c.take()) || !isHex(c.peek())) {
            c.fail("bad hex bytes: two hex digits expected");
        }
        c.take();
        c.skipBlanks();
        if (c.atEnd()) {
            return false;
        }
        if (!c.takeIf(",")) {
            // A backslash may follow a byte without a comma; the next round takes it as the
            // continuation.
            if (c.peek() == '\\') {
                continue;
            }
            c.fail("bad hex bytes: a comma expected");
        }
        c.skipBlanks();
    }
}

// The kind before the ':' of "hex(N):" or "str(N):"; c is after "hex" or
// "str".
std::string readKindNumber(Cursor& c, std::string kind) {
    if (!c.takeIf("(")) {
        return kind;
    }
    kind += '(';
    std::size_t digits = 0;
    while (isHex(c.peek())) {
        kind += c.take();
        ++digits;
    }
    // The closing parenthesis is tried last, after one to eight digits have been counted: "hex(b)"
    // passes and returns whole, "hex()" fails.
    if (digits == 0 || digits > 8 || !c.takeIf(")")) {
        c.fail("bad value kind: " + kind);
    }
    return kind + ')';
}

// The line at `pos` without its line end (\n or \r\n); `pos` moves to the
// next one.
std::string_view nextLine(std::string_view text, std::size_t& pos) {
    const std::size_t eol = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    // Without a final line end the position becomes the text's size, which ends the callers'
    // loops. For "a\r\nb" the lines are "a" with the position moved to 3, then "b" with 4.
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

std::vector<RegKey> parseRegistryFile(std::string_view text,
                                      const std::vector<std::string_view>& under) {
    std::vector<RegKey> keys;
    // Set at the first key and not reset; it tells whether a value may appear at all. keep follows
    // the latest key and tells whether its values are wanted.
    bool inKey = false;
    bool keep = false;
    bool continued = false;  // a hex value goes on on this line
    std::size_t number = 0;
    std::size_t pos = 0;
    // The second condition lets an empty text in once, so that it fails the header check instead
    // of passing as a file without keys.
    while (pos < text.size() || number == 0) {
        const std::string_view line = nextLine(text, pos);
        ++number;
        if (number == 1) {
            // A Windows tool (or an editor) may have saved the file as UTF-16:
            // say so, as the first line is then no text of ours.
            const bool utf16le =
                text.substr(0, 2) == "\xFF\xFE" || (text.size() > 1 && text[1] == '\0');
            // Without a byte order mark the zero byte gives the order away: "W" is 57 00 in
            // little-endian and 00 57 in big-endian.
            const bool utf16be =
                text.substr(0, 2) == "\xFE\xFF" || (text.size() > 1 && text[0] == '\0');
            if (utf16le || utf16be) {
                throw RegistryFileError(
                    1, std::string("not a Wine registry file: it is UTF-16 ") +
                           (utf16le ? "little-endian" : "big-endian") +
                           " text, as a Windows tool saves it; Wine writes user.reg in ASCII");
            }
            if (line != kHeader) {
                throw RegistryFileError(
                    1,
                    "not a Wine registry file: the first line is not \"WINE REGISTRY Version 2\"");
            }
            continue;
        }
        Cursor c(line, number);
        c.skipBlanks();
        // Comments may say anything; elsewhere Wine writes only printable
        // ASCII and blanks.
        if (c.peek() != ';') {
            for (const char ch : line) {
                // The unsigned value is needed for the message, where its halves index the digit
                // string: 0xFC gives 15 and 12, so "FC". A signed char could give a negative
                // index.
                const auto b = static_cast<unsigned char>(ch);
                if (b > 0x7E || (b < 0x20 && b != '\t')) {
                    c.fail("a byte that Wine does not write (0x" +
                           std::string(1, "0123456789ABCDEF"[b >> 4]) +
                           std::string(1, "0123456789ABCDEF"[b & 0xF]) + ")");
                }
            }
        }
        // Comes before the tests for keys and values, as a line like "12,34" is neither. A blank
        // line ends the hex value, while a comment in its middle fails as bad bytes.
        if (continued) {
            continued = readHexBytes(c);
            continue;
        }
        if (c.atEnd() || c.peek() == ';' || c.peek() == '#') {
            continue;  // blank, comment or an option (#time=, #class=, #arch=, #link)
        }
        if (c.takeIf("[")) {
            RegKey key;
            // The strict reading throws instead of returning std::nullopt, so the result can be
            // dereferenced here and for the strings below.
            key.path = splitPath(*readString(c, ']', "the key name"), c);
            key.line = number;
            c.skipBlanks();
            while (c.peek() >= '0' && c.peek() <= '9') {
                c.take();  // the time stamp
            }
            expectLineEnd(c, "the key name");
            inKey = true;
            // Decided afresh for each key line. Keys outside the wanted path are dropped, but
            // their values are still checked in full.
            keep = isUnder(key.path, under);
            if (keep) {
                keys.push_back(std::move(key));
            }
            continue;
        }
        RegValue value;
        value.line = number;
        if (c.takeIf("@")) {
            value.isDefault = true;
        } else if (c.takeIf("\"")) {
            value.name = *readString(c, '"', "the value name");
        } else {
            c.fail("neither a key, a value nor a comment");
        }
        c.skipBlanks();
        if (!c.takeIf("=")) {
            c.fail("'=' expected after the value name");
        }
        if (!inKey) {
            c.fail("a value before the first key");
        }
        c.skipBlanks();
        if (c.takeIf("\"")) {
            value.text = *readString(c, '"', "the value");
        } else if (c.takeIf("str")) {
            const std::string kind = readKindNumber(c, "str");
            if (!c.takeIf(":\"")) {
                c.fail("bad value: " + kind + " without a quoted string");
            }
            // Read for kinds such as str(2) too, so that their quotes and escapes are checked; the
            // text is then cleared, as RegValue holds it for plain strings alone.
            value.text = *readString(c, '"', "the value");
            if (kind != "str") {
                value.kind = kind;
                value.text.clear();
            }
        } else if (c.takeIf("dword:")) {
            // The digits are checked and counted, not converted: the caller learns the kind
            // "dword" but not the number.
            std::size_t digits = 0;
            while (isHex(c.peek())) {
                c.take();
                ++digits;
            }
            if (digits == 0 || digits > 8) {
                c.fail("bad dword: one to eight hex digits expected");
            }
            value.kind = "dword";
        } else if (c.takeIf("hex")) {
            value.kind = readKindNumber(c, "hex");
            if (!c.takeIf(":")) {
                c.fail("bad value: ':' expected after " + value.kind);
            }
            continued = readHexBytes(c);
        } else {
            c.fail("unknown kind of value");
        }
        // For a value that goes on, readHexBytes has already checked that nothing follows the
        // backslash.
        if (!continued) {
            expectLineEnd(c, "the value");
        }
        if (keep) {
            // While keep is set, the last entry is the current key, because each kept key is
            // appended when its line is read. A hex value is stored at its first line; the lines
            // after it are just checked.
            keys.back().values.push_back(std::move(value));
        }
    }
    // Reached when the last line ends in a backslash, as "hex:00,\" does, with no line after it to
    // go on.
    if (continued) {
        throw RegistryFileError(number, "the file ends inside a hex value");
    }
    return keys;
}

namespace {

// The data of a value after its '=' in the lenient reading: the kind and,
// for a string kind, the text.
void readLenientData(Cursor& c, RegLookup& found) {
    if (c.takeIf("\"")) {
        found.text = readString(c, '"', "the value", Reading::lenient);
        return;
    }
    const std::string_view rest = c.rest();
    // Set before the kind is looked at more closely, so that the early returns below leave
    // something usable. "dword:00000007" gives "dword"; without a colon the whole rest of the line
    // is the kind.
    found.kind = std::string(rest.substr(0, rest.find(':')));
    if (!c.takeIf("str")) {
        return;
    }
    std::string kind = "str";
    if (c.takeIf("(")) {
        kind += '(';
        while (isHex(c.peek())) {
            kind += c.take();
        }
        if (!c.takeIf(")")) {
            return;
        }
        kind += ')';
    }
    if (c.takeIf(":\"")) {
        // The form str:"..." is a plain string like "...", so its kind is emptied to match. Other
        // kinds, such as str(2), keep their name and their text.
        found.kind = kind == "str" ? std::string() : kind;
        found.text = readString(c, '"', "the value", Reading::lenient);
    }
}

}  // namespace

RegLookup findRegistryValue(std::string_view text, std::string_view keyPath,
                            std::string_view valueName) {
    RegLookup found;
    bool inKey = false;
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = nextLine(text, pos);
        ++number;
        Cursor c(line, number);
        if (c.takeIf("[")) {
            if (inKey) {
                // The search ends even if the value was not found, so a second block of the same
                // key is not looked at.
                break;  // the key's values end at the next key
            }
            const auto name = readString(c, ']', "the key name", Reading::lenient);
            // A key name that is cut short matches nothing, and the lines below it are passed over
            // up to the next key.
            inKey = name && equalsIgnoringAsciiCase(toValidUtf8(*name), keyPath);
            found.keyFound = found.keyFound || inKey;
            continue;
        }
        // Blanks are not skipped first, so an indented line, such as the next line of a hex value,
        // is not taken for a value.
        if (!inKey || !c.takeIf("\"")) {
            continue;
        }
        const auto name = readString(c, '"', "the value name", Reading::lenient);
        if (!name || !equalsIgnoringAsciiCase(toValidUtf8(*name), valueName) || !c.takeIf("=")) {
            continue;
        }
        found.valueFound = true;
        found.line = number;
        readLenientData(c, found);
        // The first match settles the result even when its data is cut short: valueFound is then
        // true and text is std::nullopt.
        break;
    }
    return found;
}

std::string toUtf8(std::u16string_view text) {
    return utf16ToUtf8(text, Invalid::Keep).value();
}

std::string toValidUtf8(std::u16string_view text) {
    return utf16ToUtf8(text, Invalid::Replace).value();
}

std::string shown(std::u16string_view text) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf16Character c = decodeUtf16(text, i);
        if (!c.valid || c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F)) {
            // Control characters and lone surrogates take up one code unit, so the unit at i is
            // the whole character to write.
            const char16_t u = text[i];
            out += "\\x";
            bool started = false;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const unsigned d = (u >> shift) & 0xF;
                // Leading zeros are dropped, but the last two digits are written in any case:
                // 0x000A becomes \x0a and 0xD800 becomes \xd800.
                if (d != 0 || started || shift <= 4) {
                    out += hex[d];
                    started = true;
                }
            }
        } else {
            appendUtf8(out, c.value);
        }
        i += c.length;
    }
    return out;
}

}  // namespace levrix::wine
