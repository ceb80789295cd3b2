/*
 * Keeps settings as registry keys and string values below HKEY_CURRENT_USER. Reading copies a part
 * of the registry into an in-memory SettingsTree: openKey() hands that tree to openTreeKey() with
 * a callback, and dump() returns its contents. Writing goes through that callback to
 * applyToRegistry(), or through writeKeys(); both run their checks on lengths and existing values
 * in full before the first write. Reading and the check before writing share whyUnusable(), so a
 * value that is left out on reading is also one that a write refuses to replace. Left-out items
 * collect in a SkipReports object until takeSkipReports() fetches them.
 */
#include "platform/registry_settings_store.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <utility>

#include "app/profiles/memory_settings_store.h"
#include "runtime/wide_text.h"

namespace levrix {

namespace {

// Used in messages only; the registry calls take the HKEY_CURRENT_USER handle and a path relative
// to it.
const char* const kRootName = "HKEY_CURRENT_USER";

// Text that is not valid UTF-8 gives an empty string, never another name.
std::wstring toWide(std::string_view utf8) {
    return utf8ToWide(utf8, Invalid::Refuse).value_or(std::wstring());
}

// False when wide is not valid UTF-16 (a lone surrogate): such a name or text
// is refused, never taken as another one.
bool toUtf8(std::wstring_view wide, std::string& out) {
    std::optional<std::string> utf8 = wideToUtf8(wide, Invalid::Refuse);
    out = utf8 ? std::move(*utf8) : std::string();
    return utf8.has_value();
}

// For messages: unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide) {
    return wideToUtf8(wide, Invalid::Replace).value();
}

// An empty path stands for the root itself, so no backslash follows it: "" gives
// HKEY_CURRENT_USER, "SOFTWARE" gives HKEY_CURRENT_USER\SOFTWARE.
std::string displayPath(std::wstring_view fullPath) {
    const std::string utf8 = narrow(fullPath);
    return utf8.empty() ? kRootName : std::string(kRootName) + "\\" + utf8;
}

// Turns a status into one line that fits inside a longer message. The number is appended even when
// Windows has no text for it; the text is then just "error".
std::string systemMessage(LSTATUS status) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer through the argument,
    // hence the cast of &text, and LocalFree must release it. IGNORE_INSERTS is needed because no
    // arguments are passed for placeholders such as %1.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0) {
        toUtf8(std::wstring_view(text, n), message);
        LocalFree(text);
        // System texts end in a full stop and a line break, which would split the sentence around
        // them: "Access is denied.\r\n" for status 5 becomes "Access is denied (error 5)".
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    return (message.empty() ? "error" : message) + " (error " + std::to_string(status) + ")";
}

// The common exit for a registry call that failed. Being noreturn, it lets callers go on after the
// check as if the status were success.
[[noreturn]] void fail(const char* call, std::wstring_view fullPath, LSTATUS status) {
    throw StoreError(std::string(call) + " failed on the registry key \"" + displayPath(fullPath) +
                     "\": " + systemMessage(status));
}

// REG_SZ has no case because whyUnusable() asks only about other kinds. A kind without a case is
// shown by its number, for example "type 8".
std::string kindName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK:
            return "REG_LINK";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}

// How a value is named in messages: its name in quotes, or (Default) for the
// key's unnamed value, as the Registry Editor shows it.
std::string valueLabel(std::wstring_view name) {
    if (name.empty()) {
        return "(Default)";
    }
    return "\"" + narrow(name) + "\"";  // unpaired surrogates shown as U+FFFD
}

// The reason is a verb phrase from whyUnusable(), such as "holds a line break", and has to read on
// after the value's label and key. SkipReports compares whole messages, so the same value with a
// new reason counts as a new report.
std::string unusableMessage(std::wstring_view fullPath, std::wstring_view name,
                            const std::string& reason) {
    return "the registry value " + valueLabel(name) + " of \"" + displayPath(fullPath) + "\" " +
           reason +
           ": LEVRIX neither uses nor replaces it; remove or correct it with the Registry "
           "Editor";
}

// Control characters here are the units below 0x20 and 0x7F; the units from 0x80 to 0x9F pass.
bool hasControl(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// Why LEVRIX cannot use a value of this name, kind and data as a settings
// value; empty when it can, with its text in text.
std::string whyUnusable(std::wstring_view name, DWORD type, const BYTE* data, DWORD size,
                        std::string& text) {
    // The tests run from name to kind to data, and the first that fails gives the reason. The kind
    // must be settled before the bytes are read as UTF-16 below.
    std::string utf8Name;
    if (name.empty()) {
        return "has no name, as no value of LEVRIX has";
    }
    if (!toUtf8(name, utf8Name)) {
        return "has a name that is not Unicode text";
    }
    if (hasControl(name)) {
        return "has a control character in its name";
    }
    if (type != REG_SZ) {
        return "is " + kindName(type) + ", not a string";
    }
    // The size is in bytes and need not be even; the division drops an odd last byte. A stored
    // "ab" with its terminator has 6 bytes, so 3 units, and 2 remain once the trailing NULs are
    // removed. The registry does not guarantee a terminator, so none is assumed.
    std::wstring_view wide(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    while (!wide.empty() && wide.back() == L'\0') {
        wide.remove_suffix(1);
    }
    // Measured after the terminators are gone, so a text of exactly 4096 units plus its NUL is
    // still accepted.
    if (wide.size() > kMaxRegistryTextLength) {
        return "is longer than " + std::to_string(kMaxRegistryTextLength) + " characters";
    }
    if (wide.find(L'\0') != std::wstring_view::npos) {
        return "holds a NUL character inside its text";
    }
    if (wide.find_first_of(L"\r\n") != std::wstring_view::npos) {
        return "holds a line break";
    }
    if (!toUtf8(wide, text)) {
        return "is not Unicode text";
    }
    // The store's own rules come last and report by exception; the exception's text becomes part
    // of the reason, so one bad value does not end the whole read.
    try {
        checkValueName(utf8Name);
        checkValueText(utf8Name, text);
    } catch (const StoreError& e) {
        return std::string("cannot be a settings value (") + e.what() + ")";
    }
    return {};
}

// What a store object has left out, each reported once.
class SkipReports {
  public:
    // The set remembers reports even after take() has handed them out, so reading the same key
    // again does not repeat them. insert() copies the report, which leaves the original to be
    // moved into the pending list.
    void add(std::string report) {
        const std::lock_guard lock(mutex_);
        if (reported_.insert(report).second) {
            pending_.push_back(std::move(report));
        }
    }
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex_);
        // Hands over the pending reports and leaves an empty list behind in one step under the
        // lock, so a report added by another thread is neither lost nor returned twice.
        return std::exchange(pending_, {});
    }

  private:
    std::mutex mutex_;
    std::set<std::string> reported_;
    std::vector<std::string> pending_;
};

// Owns one open registry handle and closes it on destruction; a null handle means no key. It can
// be moved but not copied, since two owners would close the same handle twice.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY h) : h_(h) {}
    ~RegKey() {
        if (h_) {
            RegCloseKey(h_);
        }
    }
    RegKey(RegKey&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    RegKey& operator=(RegKey&&) = delete;
    HKEY get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HKEY h_ = nullptr;
};

// Appends names to base with backslashes between them. An empty base gets no leading backslash: ""
// with {"A", "B"} gives "A\B", and "X" gives "X\A\B".
std::wstring join(std::wstring_view base, const std::vector<std::string>& names) {
    std::wstring path(base);
    for (const auto& name : names) {
        if (!path.empty()) {
            path += L'\\';
        }
        path += toWide(name);
    }
    return path;
}

// The key at fullPath, or an empty RegKey when it does not exist.
RegKey openExisting(const std::wstring& fullPath, REGSAM access) {
    HKEY h = nullptr;
    // Only a missing key counts as absent. Any other failure, such as denied access, throws, so
    // that a key that cannot be read is not mistaken for an empty one.
    const LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, fullPath.c_str(), 0, access, &h);
    if (s == ERROR_FILE_NOT_FOUND) {
        return RegKey();
    }
    if (s != ERROR_SUCCESS) {
        fail("RegOpenKeyExW", fullPath, s);
    }
    return RegKey(h);
}

// Opens the key when it exists and otherwise creates it with any missing parents, so callers need
// not test first. Existing values are left as they are.
RegKey create(const std::wstring& fullPath) {
    HKEY h = nullptr;
    const LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, fullPath.c_str(), 0, nullptr, 0,
                                      KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS) {
        fail("RegCreateKeyExW", fullPath, s);
    }
    return RegKey(h);
}

// Reads the key's values (all of them below when deep) and the names of all
// its subkeys below. What LEVRIX cannot use is left out and reported.
void readNode(HKEY key, const std::wstring& fullPath, SettingsNode& node, bool deep,
              bool withValues, SkipReports& skipped) {
    DWORD subkeys = 0;
    DWORD maxSubkeyLen = 0;
    DWORD values = 0;
    DWORD maxNameLen = 0;
    DWORD maxDataLen = 0;
    // The maximum lengths size the buffers below. Name lengths are in characters without the
    // terminator, hence the + 1 there; the data length is in bytes.
    LSTATUS s = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkeyLen, nullptr,
                                 &values, &maxNameLen, &maxDataLen, nullptr, nullptr);
    if (s != ERROR_SUCCESS) {
        fail("RegQueryInfoKeyW", fullPath, s);
    }
    if (withValues) {
        std::wstring name(maxNameLen + 1, L'\0');
        std::vector<BYTE> data(maxDataLen + sizeof(wchar_t));
        for (DWORD i = 0; i < values; ++i) {
            // Both lengths are in and out parameters: they go in as the buffer's capacity and come
            // back as the length used. They must be reset on each pass, or a short value would
            // shrink the room for the next.
            DWORD nameLen = static_cast<DWORD>(name.size());
            DWORD dataLen = static_cast<DWORD>(data.size());
            DWORD type = 0;
            s = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
            // Another program may have deleted values since the count was taken; the list then
            // ends early, which is no error.
            if (s == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (s != ERROR_SUCCESS) {
                fail("RegEnumValueW", fullPath, s);
            }
            const std::wstring_view wideName(name.data(), nameLen);
            std::string text;
            const std::string why = whyUnusable(wideName, type, data.data(), dataLen, text);
            if (!why.empty()) {
                // One unusable value is reported and passed over, and the rest of the key is still
                // read.
                skipped.add(unusableMessage(fullPath, wideName, why));
                continue;
            }
            std::string utf8Name;
            // Cannot fail here: whyUnusable() has already converted this name.
            toUtf8(wideName, utf8Name);
            node.setValue(utf8Name, text);
        }
    }
    std::wstring sub(maxSubkeyLen + 1, L'\0');
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD len = static_cast<DWORD>(sub.size());
        s = RegEnumKeyExW(key, i, sub.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (s != ERROR_SUCCESS) {
            fail("RegEnumKeyExW", fullPath, s);
        }
        const std::wstring subName(sub.data(), len);
        std::string utf8;
        if (!toUtf8(subName, utf8) || hasControl(subName)) {
            skipped.add("the registry key \"" + displayPath(fullPath + L"\\" + subName) +
                        "\" has a name that is not Unicode text or holds a control character: "
                        "LEVRIX leaves it out and as it is; rename or remove it with the "
                        "Registry Editor");
            continue;
        }
        const std::wstring subPath = fullPath + L"\\" + subName;
        RegKey child = openExisting(subPath, KEY_READ);
        if (!child) {
            continue;  // deleted meanwhile by another program
        }
        // Passing deep for both flags decides what the levels below give. openKey() starts with
        // deep false and withValues true: the key's own values, then only names further down.
        // dump() starts with true and false: the values of all keys below the base, but not those
        // of the base itself.
        readNode(child.get(), subPath, node.ensureSubkey(utf8), deep, deep, skipped);
    }
}

// Refuses, before anything is written, a value written over one LEVRIX
// cannot use (another kind, a text it does not read).
void checkReplaceable(const std::wstring& fullPath, const std::vector<std::string>& names) {
    RegKey key = openExisting(fullPath, KEY_READ);
    // A missing key has no values to protect; the write will create it.
    if (!key) {
        return;
    }
    for (const auto& name : names) {
        const std::wstring wideName = toWide(name);
        DWORD type = 0;
        DWORD size = 0;
        // The first call asks for the size alone, the second fetches the data into a buffer of
        // that size. The value can change between the two, which is why the second call has its
        // own checks.
        LSTATUS s = RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, nullptr, &size);
        if (s == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        if (s != ERROR_SUCCESS) {
            fail("RegQueryValueExW", fullPath, s);
        }
        std::vector<BYTE> data(size + sizeof(wchar_t));
        DWORD got = size;
        s = RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, data.data(), &got);
        if (s == ERROR_FILE_NOT_FOUND || s == ERROR_MORE_DATA) {
            continue;  // changed meanwhile by another program; written over as any other
        }
        if (s != ERROR_SUCCESS) {
            fail("RegQueryValueExW", fullPath, s);
        }
        std::string text;
        // The same test as on reading, so a value that readNode() would take may be overwritten
        // and one it would leave out stops the write.
        const std::string why = whyUnusable(wideName, type, data.data(), got, text);
        if (!why.empty()) {
            throw StoreError(unusableMessage(fullPath, wideName, why));
        }
    }
}

// Refuses, before anything is written, a text longer than the store reads
// back.
void checkLength(std::string_view name, std::string_view text) {
    // Counts UTF-16 units, not UTF-8 bytes or characters: a character outside the basic plane
    // counts as two, while "ä" has two bytes but counts as one.
    if (toWide(text).size() > kMaxRegistryTextLength) {
        throw StoreError("the text for the settings value \"" + std::string(name) +
                         "\" is longer than " + std::to_string(kMaxRegistryTextLength) +
                         " characters, the most LEVRIX keeps in the registry");
    }
}

void setString(HKEY key, const std::wstring& fullPath, std::string_view name,
               std::string_view text) {
    const std::wstring wideName = toWide(name);
    const std::wstring wideText = toWide(text);
    // The size is in bytes and must include the terminating NUL for REG_SZ: "ab" is written as (2
    // + 1) * 2 = 6 bytes.
    const LSTATUS s = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(wideText.c_str()),
                                     static_cast<DWORD>((wideText.size() + 1) * sizeof(wchar_t)));
    if (s != ERROR_SUCCESS) {
        fail("RegSetValueExW", fullPath, s);
    }
}

// Removes the key with everything below it. A key that is already gone counts as success, so a
// caller that needs to know whether it existed must look beforehand, as deleteKey() does.
void deleteTree(const std::wstring& fullPath) {
    const LSTATUS s = RegDeleteTreeW(HKEY_CURRENT_USER, fullPath.c_str());
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
        fail("RegDeleteTreeW", fullPath, s);
    }
}

// Applies one handle's changes in two passes: the first collects and checks the values to be set,
// the second writes in list order. Joining the passes would let a refused value leave earlier
// changes behind.
void applyToRegistry(const std::wstring& base, const std::vector<std::string>& keyPath,
                     const std::vector<KeyChange>& changes) {
    const std::wstring fullPath = join(base, keyPath);
    std::vector<std::string> written;
    for (const auto& change : changes) {
        if (change.kind == KeyChange::Kind::SetValue) {
            checkLength(change.name, change.text);
            written.push_back(change.name);
        }
    }
    checkReplaceable(fullPath, written);
    for (const auto& change : changes) {
        switch (change.kind) {
            case KeyChange::Kind::CreateKey:
                create(fullPath);
                break;
            case KeyChange::Kind::SetValue:
                // Creates the key again when it has gone meanwhile: the write
                // is not lost.
                setString(create(fullPath).get(), fullPath, change.name, change.text);
                break;
            case KeyChange::Kind::DeleteValue:
                // Opened without creating: if the key has gone, so has the value, and nothing is
                // left to do. A value that is already missing is accepted for the same reason.
                if (RegKey key = openExisting(fullPath, KEY_SET_VALUE)) {
                    const std::wstring name = toWide(change.name);
                    const LSTATUS s = RegDeleteValueW(key.get(), name.c_str());
                    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
                        fail("RegDeleteValueW", fullPath, s);
                    }
                }
                break;
            case KeyChange::Kind::CreateSubkey:
                create(join(fullPath, change.subkey));
                break;
            case KeyChange::Kind::DeleteSubkey:
                deleteTree(join(fullPath, change.subkey));
                break;
        }
    }
}

}  // namespace

// Gives the class's private, forward-declared type its content, which keeps SkipReports and the
// mutex out of the header.
struct RegistrySettingsStore::Skipped : SkipReports {};

RegistrySettingsStore::RegistrySettingsStore(std::string base)
    : base_(toWide(base)), skipped_(std::make_shared<Skipped>()) {}

std::vector<std::string> RegistrySettingsStore::takeSkipReports() {
    return skipped_->take();
}

std::unique_ptr<SettingsKey> RegistrySettingsStore::openKey(std::string_view path, OpenMode mode) {
    std::vector<std::string> names = splitKeyPath(path);
    const std::wstring fullPath = join(base_, names);
    SettingsTree tree;
    if (RegKey key = openExisting(fullPath, KEY_READ)) {
        // ensure() makes the path in the tree only when the registry has the key, so openTreeKey()
        // can tell a missing key from an empty one.
        readNode(key.get(), fullPath, tree.root.ensure(names), false, true, *skipped_);
    }
    return openTreeKey(tree, path, std::move(names), mode,
                       [base = base_](const std::vector<std::string>& keyPath,
                                      const std::vector<KeyChange>& changes) {
                           applyToRegistry(base, keyPath, changes);
                       });
}

bool RegistrySettingsStore::keyExists(std::string_view path) const {
    // Returns false only for a key that does not exist; a key that cannot be opened for another
    // reason throws.
    return static_cast<bool>(openExisting(join(base_, splitKeyPath(path)), KEY_READ));
}

bool RegistrySettingsStore::deleteKey(std::string_view path) {
    const std::wstring fullPath = join(base_, splitKeyPath(path));
    // deleteTree() accepts a missing key silently, so the result has to be settled before it runs.
    if (!openExisting(fullPath, KEY_READ)) {
        return false;
    }
    deleteTree(fullPath);
    return true;
}

std::vector<StoredKey> RegistrySettingsStore::dump() const {
    SettingsTree tree;
    if (RegKey key = openExisting(base_, KEY_READ)) {
        readNode(key.get(), base_, tree.root, true, false, *skipped_);
    }
    return tree.dump();
}

void RegistrySettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    // names[i] is the split path of keys[i]; both loops rely on that pairing.
    const auto names = checkKeysToWrite(keys);
    // All keys are checked before the loop below writes the first one, so a value refused in the
    // last key leaves the earlier keys untouched.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::vector<std::string> valueNames;
        for (const auto& value : keys[i].values) {
            checkLength(value.name, value.text);
            valueNames.push_back(value.name);
        }
        checkReplaceable(join(base_, names[i]), valueNames);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::wstring fullPath = join(base_, names[i]);
        // A key without values is still created. Values already in the key but not in the list
        // stay as they are.
        RegKey key = create(fullPath);
        for (const auto& value : keys[i].values) {
            setString(key.get(), fullPath, value.name, value.text);
        }
    }
}

}  // namespace levrix
