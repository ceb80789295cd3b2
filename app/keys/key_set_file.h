#pragma once

// The key-set file: key sets to and from a file of their own, so a set moves
// between installations (the profile exchange file stays as it is, since
// other installations read it). UTF-8 text, one or several sets:
//
//   LEVRIX key sets 1
//   # a comment
//   [Zusi]
//   throttle.up = Shift+Q
//   button.2 = hold:Ctrl+Up
//
// The first line names the format and its version; a file of a later version
// is refused, not guessed at. "[NAME]" starts a set; "SLOT = VALUE" assigns a
// slot of the set above it (key_set_text.h has the values); a slot not in the
// file sends nothing. Blank lines and lines starting with "#" are skipped;
// lines may end in CR LF.
//
// Reading is strict, as a file may come from anywhere: every line that is
// not one of the above, a value that does not parse, a slot given twice in
// one set, a set named twice, a name that cannot be a set's name, text that
// is not UTF-8 and a file over 1 MiB are errors, each named with its line
// number, and a file with any error gives no set at all.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/keys/key_set.h"

namespace levrix::keys {

inline constexpr std::string_view kKeySetFileHeader = "LEVRIX key sets 1";
inline constexpr std::size_t kMaxKeySetFileSize = 1024 * 1024;
// A set's name: at most this many bytes, no backslash, no control character.
inline constexpr std::size_t kMaxKeySetNameLength = 255;

struct KeySetFileError {
    std::size_t line;  // 1-based; 0 for the file as a whole
    std::string what;
    bool operator==(const KeySetFileError&) const = default;
};

struct KeySetFileContent {
    std::vector<KeySet> sets;             // empty when errors is not
    std::vector<KeySetFileError> errors;  // in line order
};

KeySetFileContent readKeySetFile(std::string_view content);
// The file holding sets, in their order, every slot that sends something.
std::string writeKeySetFile(const std::vector<KeySet>& sets);

// Why name cannot be a key set's name, or empty when it can: empty, longer
// than kMaxKeySetNameLength, not UTF-8, a backslash or a control character
// (the store keeps each set under its name), or the name of a built-in set.
std::string keySetNameProblem(std::string_view name);

}  // namespace levrix::keys
