#pragma once

// The settings store: one tree of keys holding named string values, shaped
// like the registry under HKEY_CURRENT_USER. Profiles, calibration and the
// language live in it below "SOFTWARE\Levrix".
//
// Names. A key is addressed by a path of names separated by backslashes, e.g.
// "SOFTWARE\Levrix\E-Lok". Key and value names are matched without regard to
// case (ASCII and the Latin letters of U+00C0 to U+017F); a name keeps the
// spelling it was first written with. A path component must be non-empty
// UTF-8 without control characters; a value name likewise (it may hold a
// backslash); a value's text must be UTF-8 without NUL, CR or LF. Anything
// else is refused with StoreError before the store is touched.
//
// Use. openKey() gives a handle; reads, writes and listings go through it, and
// close() ends the use. A handle sees the key as it was when it was opened,
// plus its own changes. Its changes reach the store when it is closed, all
// together and on top of whatever the store holds by then, so two handles (or
// two programs) changing different values lose nothing of each other's work.
//
// Errors. Every failure is a StoreError whose message a user can act on.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text_encoding.h"  // isValidUtf8, the rule for names and texts

namespace levrix {

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class OpenMode {
    Existing,  // a missing key is not created
    Create,    // a missing key and any missing parent are created
};

struct StoredValue {
    std::string name;
    std::string text;
    bool operator==(const StoredValue&) const = default;
};

// One key of a dump: its whole path as first spelled, and its values.
struct StoredKey {
    std::string path;
    std::vector<StoredValue> values;
    bool operator==(const StoredKey&) const = default;
};

// An open key. Must not outlive the store it came from.
class SettingsKey {
  public:
    // A handle destroyed without close() still writes its changes, but cannot
    // report a failure: that is right only while an exception is already on
    // its way (values written before it then stay written, as in the
    // registry). In the normal path, close a handle that changed something;
    // a debug build asserts on one that was not.
    virtual ~SettingsKey() = default;

    // The path the key was opened with.
    virtual const std::string& path() const = 0;

    // The value's text; std::nullopt when the key has no such value.
    virtual std::optional<std::string> readString(std::string_view name) const = 0;
    virtual bool valueExists(std::string_view name) const = 0;

    // Creates or replaces the value. Throws StoreError for an invalid name or
    // text; nothing is changed then.
    virtual void writeString(std::string_view name, std::string_view text) = 0;
    // Removes the value; false when there was none.
    virtual bool deleteValue(std::string_view name) = 0;

    // Names of the direct subkeys / of the values, as first spelled, ordered
    // by name without regard to case.
    virtual std::vector<std::string> subkeyNames() const = 0;
    virtual std::vector<std::string> valueNames() const = 0;

    // Creates the subkey at relativePath (one or more names) with any missing
    // key between.
    virtual void createSubkey(std::string_view relativePath) = 0;
    // Deletes the subkey at relativePath with all its values and everything
    // below it; false when there was none.
    virtual bool deleteSubkey(std::string_view relativePath) = 0;

    // Writes this handle's changes to the store, if it has any, and ends the
    // use of the key. Throws StoreError when they cannot be written; none of
    // them has reached the store then. Calling it again does nothing.
    virtual void close() = 0;
};

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // Opens the key at path. With OpenMode::Existing a missing key gives
    // nullptr. Throws StoreError for an invalid path or when the store cannot
    // be read.
    virtual std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) = 0;

    // True when the key exists. Throws StoreError as openKey does.
    virtual bool keyExists(std::string_view path) const = 0;

    // Deletes the key at path with all its values and everything below it, at
    // once; false when there was none. Throws StoreError as close() does.
    virtual bool deleteKey(std::string_view path) = 0;

    // Every key, the parents included, ordered by its whole path compared
    // without regard to case (keyPathLess), each with its values ordered by
    // name without regard to case (nameLess).
    virtual std::vector<StoredKey> dump() const = 0;

    // One transaction: writes the values of every key (creating missing keys
    // and parents; values a key holds and keys does not name are kept). Every
    // path, name and text is checked first, and a StoreError for any of them
    // leaves the store unchanged. The file and memory stores also store all
    // or nothing when the write itself fails; this default, for other stores,
    // goes key by key through openKey() and may leave the keys before a
    // failed one written.
    virtual void writeKeys(const std::vector<StoredKey>& keys);

    // What the store holds but cannot give as a key or value of its own (the
    // registry's values of another kind, for one): reads leave it out, as if
    // it were missing, so that the rest is used, and no write replaces it.
    // Each such entry is reported once per store object, by the first read
    // that meets it; this returns the reports since the last call, oldest
    // first, each a line a user can act on. The memory and file stores hold
    // nothing of the kind (a file that does not parse is an error as a
    // whole).
    virtual std::vector<std::string> takeSkipReports() { return {}; }
};

// Name rules shared by every store.

// The name with every letter the store matches without regard to case
// folded to lower case. Bytes that are not valid UTF-8 are kept as they are.
std::string foldName(std::string_view name);
bool sameName(std::string_view a, std::string_view b);
// Order of names in listings and dumps: byte order of the folded names.
bool nameLess(std::string_view a, std::string_view b);
// Order of keys in a dump: byte order of the folded whole paths, backslashes
// included; a parent comes before its subkeys.
bool keyPathLess(std::string_view a, std::string_view b);

// Splits a key path into its names. Throws StoreError naming the path and
// what is wrong with it: an empty path, an empty name (leading, trailing or
// doubled backslash), a control character or text that is not UTF-8.
std::vector<std::string> splitKeyPath(std::string_view path);
// Throw StoreError when a value name or a value's text breaks the rules above.
void checkValueName(std::string_view name);
void checkValueText(std::string_view name, std::string_view text);

}  // namespace levrix
