#pragma once

// Custom key sets in the settings store: one key per set beside the
// application key, never under it (every subkey of "SOFTWARE\Levrix" is a
// profile, and other installations read that tree):
// "SOFTWARE\Levrix Keysets\NAME", one text value per slot (key_set_text.h).
// A slot without a value sends nothing. A profile names its set with the
// value "keyset"; absent or empty, the built-in keys apply.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keys/key_set.h"
#include "app/keys/key_set_text.h"
#include "app/profiles/settings_store.h"

namespace levrix::profiles {

inline constexpr std::string_view kKeySetsKey = "SOFTWARE\\Levrix Keysets";
inline constexpr std::string_view kProfileKeySetValue = "keyset";

// "SOFTWARE\Levrix Keysets\" followed by name. Throws StoreError for a name
// that cannot be one key's name (empty, a backslash, a control character).
std::string keySetPath(std::string_view name);

// The names of the stored sets, ordered without regard to case.
std::vector<std::string> readKeySetNames(SettingsStore& store);

// The stored set of that name; std::nullopt when there is none. Values that
// cannot be used are named in problems; their slots send nothing.
std::optional<keys::KeySet> readKeySet(SettingsStore& store, std::string_view name,
                                       std::vector<keys::KeySetProblem>& problems);

// Writes every slot of set under its name (a slot that sends nothing as an
// empty value), in one transaction.
void writeKeySet(SettingsStore& store, const keys::KeySet& set);

// Removes the stored set; false when there was none.
bool deleteKeySet(SettingsStore& store, std::string_view name);

// The profile's "keyset" value; empty when it has none.
std::string readProfileKeySet(SettingsStore& store, std::string_view profile);

}  // namespace levrix::profiles
