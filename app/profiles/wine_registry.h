#pragma once

// Reading Wine's registry files (user.reg of a Wine prefix), where LEVRIX for
// Windows kept its settings when it ran under Wine.
//
// The file is text that wineserver writes when it exits:
//
//   WINE REGISTRY Version 2
//   ;; All keys relative to \\User\\S-1-5-21-...
//
//   #arch=win64
//
//   [Software\\Levrix\\E-Lok] 1797322348
//   #time=1db4f0e6ba2c5d4
//   "gas"="5"
//   "zaehler"=dword:00000007
//   "bild"=hex:00,ff,...,\   (a backslash: the bytes go on)
//     12,34
//
// Strings (key names between [ ], value names and string data between " ")
// are UTF-16 written in ASCII: \\ and the delimiter are escaped with a
// backslash, control characters as \n, \t ... or octal (\0, \033), every
// character above 127 as \x with the hex of one UTF-16 code unit, padded to
// four digits when the next character is a hex digit ("Gr\xfcn",
// "Br\x00fccke"), so a character beyond U+FFFF is two escapes. Plain REG_SZ
// data is written as "...", other string kinds as str(2):"..." and
// str(7):"...", everything else as dword: or hex: / hex(N): bytes that may go
// on over lines ending in a backslash.
//
// The reader is strict where Wine is lenient: anything Wine does not write (an
// unknown escape, a byte above 127, a line of another shape, a string without
// its closing quote) makes the whole file broken, with the line, so that a
// damaged file is never taken for settings. It never reads past its input and
// takes time proportional to its size.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace levrix::wine {

// A file that is not what Wine writes. line() is 1-based.
class RegistryFileError : public std::runtime_error {
  public:
    RegistryFileError(std::size_t line, const std::string& reason)
        : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}
    std::size_t line() const { return line_; }

  private:
    std::size_t line_;
};

struct RegValue {
    std::u16string name;  // empty for the default value
    bool isDefault = false;
    // Empty for a plain string (REG_SZ: "..." or str:"..."); otherwise the
    // kind as the file writes it: "dword", "hex", "hex(b)", "str(2)", ...
    std::string kind;
    std::u16string text;  // the data of a plain string
    std::size_t line = 0;
};

struct RegKey {
    std::vector<std::u16string> path;  // the key's names, from the file's root
    std::vector<RegValue> values;      // in file order
    std::size_t line = 0;
};

// The keys of a registry file whose path starts with the names of `under`
// (compared without regard to ASCII case; "Software", "Levrix"), in file
// order; the whole file is checked either way. Throws RegistryFileError for
// the first line that is not what Wine writes.
std::vector<RegKey> parseRegistryFile(std::string_view text,
                                      const std::vector<std::string_view>& under);

// What a lenient look-up finds for one value of one key.
struct RegLookup {
    bool keyFound = false;
    bool valueFound = false;
    // As RegValue::kind: empty for a plain string; for other kinds the text
    // before the ':' ("dword", "hex(2)", "str(2)").
    std::string kind;
    // The data of a string kind (plain, str(2), str(7), ...); std::nullopt for
    // other kinds and for a string without its closing quote.
    std::optional<std::u16string> text;
    std::size_t line = 0;
};

// The first value named `valueName` of the first key whose path is `keyPath`
// (names separated by single backslashes, relative to the file's root); both
// are matched without regard to ASCII case, and the look-up ends at the key
// after it. Unlike parseRegistryFile this never refuses a file: it is for
// files of which only one entry matters, such as a prefix's system.reg, which
// holds whatever every installed program wrote. Lines that are not a key or a
// quoted value at the start of the line are passed over (the header,
// comments, options such as #time=, @=, hex bytes that go on); an escape Wine
// does not write stands for the escaped character (\x without digits for x);
// bytes above 127 are taken as UTF-8, an invalid one as U+FFFD.
RegLookup findRegistryValue(std::string_view text, std::string_view keyPath,
                            std::string_view valueName);

// UTF-16 to UTF-8. A lone surrogate is written as its own three bytes
// (which is not valid UTF-8, so the settings store refuses such text).
std::string toUtf8(std::u16string_view text);

// UTF-16 to valid UTF-8: a lone surrogate becomes U+FFFD.
std::string toValidUtf8(std::u16string_view text);

// The text for a message: control characters and lone surrogates as \xNN
// (\xd800), everything else as UTF-8.
std::string shown(std::u16string_view text);

}  // namespace levrix::wine
