/*
 * Maps key sets to settings keys with text values and back. The functions that read, write or
 * delete one set build its path with keySetPath(), so a name that cannot be a single key throws
 * before the store is asked for anything. readProfileKeySet() looks in the profile's own key,
 * which holds just the name of a set.
 */
#include "app/profiles/keyset_store.h"

#include "app/profiles/profile_store.h"

namespace levrix::profiles {

std::string keySetPath(std::string_view name) {
    // A path is split at backslashes, so the name "a\b" would otherwise address a key "b" below a
    // key "a".
    if (name.find('\\') != std::string_view::npos) {
        throw StoreError(std::string("a key set's name cannot hold a backslash: ") +
                         printableText(name));
    }
    std::string path = std::string(kKeySetsKey) + "\\" + std::string(name);
    splitKeyPath(path);  // throws for an empty name or a control character
    return path;
}

std::vector<std::string> readKeySetNames(SettingsStore& store) {
    auto key = store.openKey(kKeySetsKey, OpenMode::Existing);
    if (!key) {
        return {};
    }
    std::vector<std::string> names = key->subkeyNames();
    key->close();
    return names;
}

std::optional<keys::KeySet> readKeySet(SettingsStore& store, std::string_view name,
                                       std::vector<keys::KeySetProblem>& problems) {
    auto key = store.openKey(keySetPath(name), OpenMode::Existing);
    if (!key) {
        return std::nullopt;
    }
    std::vector<keys::SlotText> values;
    for (const std::string& valueName : key->valueNames()) {
        values.push_back({valueName, key->readString(valueName).value_or("")});
    }
    key->close();
    return keys::keySetFromTexts(std::string(name), values, problems);
}

void writeKeySet(SettingsStore& store, const keys::KeySet& set) {
    StoredKey key{keySetPath(set.name()), {}};
    // Slots that send nothing are written as well: writing a key leaves unlisted values in place,
    // so a text from an earlier save would stay in force.
    for (keys::SlotText& t : keys::keySetTexts(set)) {
        key.values.push_back({std::move(t.slot), std::move(t.text)});
    }
    store.writeKeys({key});
}

bool deleteKeySet(SettingsStore& store, std::string_view name) {
    return store.deleteKey(keySetPath(name));
}

// A missing profile, a missing value and an empty value all give empty text.
std::string readProfileKeySet(SettingsStore& store, std::string_view profile) {
    auto key = store.openKey(profilePath(profile), OpenMode::Existing);
    if (!key) {
        return {};
    }
    std::string name = key->readString(kProfileKeySetValue).value_or("");
    key->close();
    return name;
}

}  // namespace levrix::profiles
