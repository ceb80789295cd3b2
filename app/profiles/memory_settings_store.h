#pragma once

// The settings tree held in memory, and the store that keeps nothing else:
// the store of tests and of a replay run without a settings file. The file
// store works on the same tree: it reads the file into one, and applies a
// closed handle's changes to a fresh one before it writes the file again.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiles/settings_store.h"

namespace levrix {

// One key: its name as first spelled, its values and its subkeys, both kept
// by folded name (foldName), which is nameLess order. Maps, so that reading a
// file of n keys or values in any order takes n log n steps.
struct SettingsNode {
    struct Value {
        std::string name;
        std::string text;
        bool operator==(const Value&) const = default;
    };

    std::string name;
    std::map<std::string, Value, std::less<>> values;
    std::map<std::string, SettingsNode, std::less<>> subkeys;

    // Same names as spelled, same values, same subkeys.
    bool operator==(const SettingsNode& other) const;

    const Value* findValue(std::string_view valueName) const;
    // Creates or replaces; an existing value keeps the spelling of its name.
    void setValue(std::string_view valueName, std::string_view text);
    bool eraseValue(std::string_view valueName);

    const SettingsNode* findSubkey(std::string_view keyName) const;
    SettingsNode* findSubkey(std::string_view keyName);
    SettingsNode& ensureSubkey(std::string_view keyName);
    bool eraseSubkey(std::string_view keyName);

    // The key at names below this one (this key for no names), or nullptr.
    const SettingsNode* find(const std::vector<std::string>& names) const;
    SettingsNode* find(const std::vector<std::string>& names);
    // The key at names, created with any missing key between.
    SettingsNode& ensure(const std::vector<std::string>& names);
    // Removes the key at names (at least one) with everything below it.
    bool erase(const std::vector<std::string>& names);
};

// A whole store: the root holds the top-level keys and no values.
struct SettingsTree {
    SettingsNode root;

    // Every key below the root in dump order, as SettingsStore::dump().
    std::vector<StoredKey> dump() const;
};

// One change a handle made, relative to its key.
struct KeyChange {
    enum class Kind { CreateKey, SetValue, DeleteValue, CreateSubkey, DeleteSubkey };
    Kind kind;
    std::vector<std::string> subkey;  // CreateSubkey, DeleteSubkey
    std::string name;                 // SetValue, DeleteValue
    std::string text;                 // SetValue
};

// Applies changes made through a handle of the key at keyPath (the root for
// no names) to tree, in the order they were made. A value written to a key
// that has gone meanwhile creates the key again, so the write is not lost.
void applyChanges(SettingsTree& tree, const std::vector<std::string>& keyPath,
                  const std::vector<KeyChange>& changes);

// A handle on a copy of one key, recording its changes for the store. Both
// stores hand these out.
class TreeSettingsKey final : public SettingsKey {
  public:
    using Commit =
        std::function<void(const std::vector<std::string>& keyPath, const std::vector<KeyChange>&)>;

    // snapshot is the key as the store holds it now (an empty key named after
    // the last name when it is to be created); pending the changes that are
    // already due, e.g. its creation.
    TreeSettingsKey(std::string path, std::vector<std::string> names, SettingsNode snapshot,
                    std::vector<KeyChange> pending, Commit commit);
    ~TreeSettingsKey() override;

    const std::string& path() const override { return path_; }
    std::optional<std::string> readString(std::string_view name) const override;
    bool valueExists(std::string_view name) const override;
    void writeString(std::string_view name, std::string_view text) override;
    bool deleteValue(std::string_view name) override;
    std::vector<std::string> subkeyNames() const override;
    std::vector<std::string> valueNames() const override;
    void createSubkey(std::string_view relativePath) override;
    bool deleteSubkey(std::string_view relativePath) override;
    void close() override;

  private:
    void checkOpen() const;

    std::string path_;
    std::vector<std::string> names_;
    SettingsNode view_;
    std::vector<KeyChange> pending_;
    Commit commit_;
    bool closed_ = false;
    // Read only by an assertion, so unused in a build without them.
    [[maybe_unused]] int exceptionsAtOpen_;
};

// A handle on the key at names (spelled path) of tree; nullptr when the key is
// missing and mode is OpenMode::Existing. commit receives its changes.
std::unique_ptr<SettingsKey> openTreeKey(const SettingsTree& tree, std::string_view path,
                                         std::vector<std::string> names, OpenMode mode,
                                         TreeSettingsKey::Commit commit);

// Checks every path, value name and text of keys as writeKeys() does, before
// anything is written: throws StoreError for the first one the store refuses.
// Returns the paths split into their names.
std::vector<std::vector<std::string>> checkKeysToWrite(const std::vector<StoredKey>& keys);
// Writes keys into tree (creating missing keys), after checkKeysToWrite.
void applyKeys(SettingsTree& tree, const std::vector<StoredKey>& keys,
               const std::vector<std::vector<std::string>>& names);

class MemorySettingsStore final : public SettingsStore {
  public:
    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override;
    bool keyExists(std::string_view path) const override;
    bool deleteKey(std::string_view path) override;
    std::vector<StoredKey> dump() const override;
    void writeKeys(const std::vector<StoredKey>& keys) override;

  private:
    SettingsTree tree_;
};

}  // namespace levrix
