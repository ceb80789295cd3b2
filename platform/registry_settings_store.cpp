#include "platform/registry_settings_store.h"

#include <windows.h>

#include <utility>

#include "app/profiles/memory_settings_store.h"

namespace levrix {

namespace {

const char* const kRootName = "HKEY_CURRENT_USER";

std::wstring toWide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
    return wide;
}

// False when wide is not valid UTF-16 (a lone surrogate).
bool toUtf8(std::wstring_view wide, std::string& out) {
    out.clear();
    if (wide.empty()) {
        return true;
    }
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        out.data(), n, nullptr, nullptr);
    return true;
}

std::string displayPath(std::wstring_view fullPath) {
    std::string utf8;
    toUtf8(fullPath, utf8);
    return utf8.empty() ? kRootName : std::string(kRootName) + "\\" + utf8;
}

std::string systemMessage(LSTATUS status) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0) {
        toUtf8(std::wstring_view(text, n), message);
        LocalFree(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    return (message.empty() ? "error" : message) + " (error " + std::to_string(status) + ")";
}

[[noreturn]] void fail(const char* call, std::wstring_view fullPath, LSTATUS status) {
    throw StoreError(std::string(call) + " failed on the registry key \"" + displayPath(fullPath) +
                     "\": " + systemMessage(status));
}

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

[[noreturn]] void foreignValue(std::wstring_view fullPath, const std::string& name, DWORD type) {
    throw StoreError("the registry value \"" + name + "\" of \"" + displayPath(fullPath) +
                     "\" is " + kindName(type) +
                     ", not a string; LEVRIX leaves it as it is: remove it or give it "
                     "text with the Registry Editor");
}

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
    const LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, fullPath.c_str(), 0, access, &h);
    if (s == ERROR_FILE_NOT_FOUND) {
        return RegKey();
    }
    if (s != ERROR_SUCCESS) {
        fail("RegOpenKeyExW", fullPath, s);
    }
    return RegKey(h);
}

RegKey create(const std::wstring& fullPath) {
    HKEY h = nullptr;
    const LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, fullPath.c_str(), 0, nullptr, 0,
                                      KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS) {
        fail("RegCreateKeyExW", fullPath, s);
    }
    return RegKey(h);
}

// Whether the key has the value, and its kind in type.
bool valueKind(HKEY key, const std::wstring& fullPath, std::string_view name, DWORD& type) {
    const std::wstring wideName = toWide(name);
    const LSTATUS s = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, nullptr);
    if (s == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (s != ERROR_SUCCESS) {
        fail("RegQueryValueExW", fullPath, s);
    }
    return true;
}

// Reads the key's values (all of them below when deep) and the names of all
// its subkeys below.
void readNode(HKEY key, const std::wstring& fullPath, SettingsNode& node, bool deep,
              bool withValues) {
    DWORD subkeys = 0;
    DWORD maxSubkeyLen = 0;
    DWORD values = 0;
    DWORD maxNameLen = 0;
    DWORD maxDataLen = 0;
    LSTATUS s = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkeyLen, nullptr,
                                 &values, &maxNameLen, &maxDataLen, nullptr, nullptr);
    if (s != ERROR_SUCCESS) {
        fail("RegQueryInfoKeyW", fullPath, s);
    }
    if (withValues) {
        std::wstring name(maxNameLen + 1, L'\0');
        std::vector<BYTE> data(maxDataLen + sizeof(wchar_t));
        for (DWORD i = 0; i < values; ++i) {
            DWORD nameLen = static_cast<DWORD>(name.size());
            DWORD dataLen = static_cast<DWORD>(data.size());
            DWORD type = 0;
            s = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
            if (s == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (s != ERROR_SUCCESS) {
                fail("RegEnumValueW", fullPath, s);
            }
            std::string utf8Name;
            if (!toUtf8(std::wstring_view(name.data(), nameLen), utf8Name)) {
                throw StoreError("a registry value of \"" + displayPath(fullPath) +
                                 "\" has a name that is not Unicode text");
            }
            if (type != REG_SZ) {
                foreignValue(fullPath, utf8Name, type);
            }
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                                   dataLen / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') {
                text.remove_suffix(1);
            }
            std::string utf8Text;
            if (!toUtf8(text, utf8Text)) {
                throw StoreError("the registry value \"" + utf8Name + "\" of \"" +
                                 displayPath(fullPath) + "\" is not Unicode text");
            }
            try {
                checkValueName(utf8Name);
                checkValueText(utf8Name, utf8Text);
            } catch (const StoreError& e) {
                throw StoreError("in the registry key \"" + displayPath(fullPath) +
                                 "\": " + e.what());
            }
            node.setValue(utf8Name, utf8Text);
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
        if (!toUtf8(subName, utf8)) {
            throw StoreError("a subkey of \"" + displayPath(fullPath) +
                             "\" has a name that is not Unicode text");
        }
        const std::wstring subPath = fullPath + L"\\" + subName;
        RegKey child = openExisting(subPath, KEY_READ);
        if (!child) {
            continue;  // deleted meanwhile by another program
        }
        readNode(child.get(), subPath, node.ensureSubkey(utf8), deep, deep);
    }
}

// Refuses, before anything is written, a value written over one of another
// kind.
void checkKinds(const std::wstring& fullPath, const std::vector<std::string>& names) {
    RegKey key = openExisting(fullPath, KEY_READ);
    if (!key) {
        return;
    }
    for (const auto& name : names) {
        DWORD type = 0;
        if (valueKind(key.get(), fullPath, name, type) && type != REG_SZ) {
            foreignValue(fullPath, name, type);
        }
    }
}

void setString(HKEY key, const std::wstring& fullPath, std::string_view name,
               std::string_view text) {
    const std::wstring wideName = toWide(name);
    const std::wstring wideText = toWide(text);
    const LSTATUS s = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(wideText.c_str()),
                                     static_cast<DWORD>((wideText.size() + 1) * sizeof(wchar_t)));
    if (s != ERROR_SUCCESS) {
        fail("RegSetValueExW", fullPath, s);
    }
}

void deleteTree(const std::wstring& fullPath) {
    const LSTATUS s = RegDeleteTreeW(HKEY_CURRENT_USER, fullPath.c_str());
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
        fail("RegDeleteTreeW", fullPath, s);
    }
}

void applyToRegistry(const std::wstring& base, const std::vector<std::string>& keyPath,
                     const std::vector<KeyChange>& changes) {
    const std::wstring fullPath = join(base, keyPath);
    std::vector<std::string> written;
    for (const auto& change : changes) {
        if (change.kind == KeyChange::Kind::SetValue) {
            written.push_back(change.name);
        }
    }
    checkKinds(fullPath, written);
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

RegistrySettingsStore::RegistrySettingsStore(std::string base) : base_(toWide(base)) {}

std::unique_ptr<SettingsKey> RegistrySettingsStore::openKey(std::string_view path, OpenMode mode) {
    std::vector<std::string> names = splitKeyPath(path);
    const std::wstring fullPath = join(base_, names);
    SettingsTree tree;
    if (RegKey key = openExisting(fullPath, KEY_READ)) {
        readNode(key.get(), fullPath, tree.root.ensure(names), false, true);
    }
    return openTreeKey(tree, path, std::move(names), mode,
                       [base = base_](const std::vector<std::string>& keyPath,
                                      const std::vector<KeyChange>& changes) {
                           applyToRegistry(base, keyPath, changes);
                       });
}

bool RegistrySettingsStore::keyExists(std::string_view path) const {
    return static_cast<bool>(openExisting(join(base_, splitKeyPath(path)), KEY_READ));
}

bool RegistrySettingsStore::deleteKey(std::string_view path) {
    const std::wstring fullPath = join(base_, splitKeyPath(path));
    if (!openExisting(fullPath, KEY_READ)) {
        return false;
    }
    deleteTree(fullPath);
    return true;
}

std::vector<StoredKey> RegistrySettingsStore::dump() const {
    SettingsTree tree;
    if (RegKey key = openExisting(base_, KEY_READ)) {
        readNode(key.get(), base_, tree.root, true, false);
    }
    return tree.dump();
}

void RegistrySettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    const auto names = checkKeysToWrite(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::vector<std::string> valueNames;
        for (const auto& value : keys[i].values) {
            valueNames.push_back(value.name);
        }
        checkKinds(join(base_, names[i]), valueNames);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::wstring fullPath = join(base_, names[i]);
        RegKey key = create(fullPath);
        for (const auto& value : keys[i].values) {
            setString(key.get(), fullPath, value.name, value.text);
        }
    }
}

}  // namespace levrix
