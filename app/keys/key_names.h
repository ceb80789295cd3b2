#pragma once

// Key names: each key is named by its place on the US layout, as scan codes
// are ("A", "F13", "NumEnter", "BracketLeft"), or "#N" for the scan code N as
// traces print it. Names are matched without regard to case. Only a key-set
// editor shows the label of the operator's own layout; stored key sets and
// traces always use these names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keys/scan_code.h"

namespace levrix::keys {

inline constexpr ScanCode kShift = 42;
inline constexpr ScanCode kCtrl = 29;
inline constexpr ScanCode kAlt = 56;

// The scan code of a key name; std::nullopt for a name that is no key
// ("#0" and "#256" included).
std::optional<ScanCode> scanCodeOf(std::string_view name);

// The name of a scan code as key sets are written: its name from the table,
// else "#N".
std::string keyName(ScanCode code);

// Shift, Ctrl and Alt: held with a key, they go down together with it.
bool isModifier(ScanCode code);

// Every named key, in the order of the table (for editors and the guide).
struct NamedKey {
    std::string_view name;
    ScanCode code;
};
const std::vector<NamedKey>& namedKeys();

}  // namespace levrix::keys
