#include "notchbox/com/registration.h"

#include <ole2.h>
#include <olectl.h>

#include <cstring>
#include <optional>

#include "notchbox/com/motrix_object.h"
#include "notchbox/com/notchbox_h.h"

namespace notchbox::com {

namespace {

// What an ActiveX control is: CATID_Control.
constexpr wchar_t kCatidControl[] = L"{40FC6ED4-2438-11CF-A3DB-080036F12502}";
// Oleaut32's marshalers: of a dual interface (type-library driven) and of a
// dispinterface.
constexpr wchar_t kPsOaInterface[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t kPsDispatch[] = L"{00020420-0000-0000-C000-000000000046}";

std::wstring classesPath(const std::wstring& key) {
    return L"Software\\Classes\\" + key;
}

HRESULT fromWin32(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT writeRow(HKEY root, const RegistryRow& row) {
    HKEY key = nullptr;
    LSTATUS s = RegCreateKeyExW(root, classesPath(row.key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
    if (s != ERROR_SUCCESS) {
        return fromWin32(s);
    }
    if (row.hasValue) {
        s = RegSetValueExW(key, row.valueName.empty() ? nullptr : row.valueName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(row.value.c_str()),
                           static_cast<DWORD>((row.value.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return fromWin32(s);
}

void removeRows(HKEY root, const std::vector<RegistryRow>& rows) {
    // A key has several rows when it has several values: its values go with
    // the key. Keys that hold something not ours stay.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::wstring path = classesPath(it->key);
        if (it->hasValue) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, it->valueName.empty() ? nullptr : it->valueName.c_str());
                RegCloseKey(key);
            }
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
            continue;
        }
        DWORD subKeys = 0;
        DWORD values = 0;
        const bool empty =
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            subKeys == 0 && values == 0;
        RegCloseKey(key);
        if (empty) {
            RegDeleteKeyW(root, path.c_str());
        }
    }
}

// The identity of the file at path: its volume and its number there, the
// same through every spelling of its path (another drive letter onto the
// same folder, a link or junction, a short 8.3 name). Empty when the file
// cannot be opened.
std::optional<FILE_ID_INFO> fileIdentity(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILE_ID_INFO id{};
    bool known = GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != FALSE;
    if (!known) {
        // Before Windows 8, or a file system without 128-bit ids.
        BY_HANDLE_FILE_INFORMATION info{};
        known = GetFileInformationByHandle(file, &info) != FALSE;
        id.VolumeSerialNumber = info.dwVolumeSerialNumber;
        const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        std::memcpy(id.FileId.Identifier, &index, sizeof index);
    }
    CloseHandle(file);
    return known ? std::optional<FILE_ID_INFO>(id) : std::nullopt;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    if (CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL) {
        return true;
    }
    const auto idA = fileIdentity(a);
    const auto idB = fileIdentity(b);
    return idA && idB && idA->VolumeSerialNumber == idB->VolumeSerialNumber &&
           std::memcmp(&idA->FileId, &idB->FileId, sizeof idA->FileId) == 0;
}

}  // namespace

std::wstring guidText(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

HKEY scopeRoot(Scope scope) {
    return scope == Scope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::vector<RegistryRow> registrationRows(const std::wstring& modulePath) {
    const std::wstring clsidKey = L"CLSID\\" + guidText(CLSID_Motrix);
    const std::wstring progId = kProgId;
    const std::wstring versioned = kVersionedProgId;
    const std::wstring typeLibKey = L"TypeLib\\" + guidText(LIBID_Notchbox);
    const std::wstring iidKey = L"Interface\\" + guidText(IID__Motrix);
    const std::wstring diidKey = L"Interface\\" + guidText(DIID___Motrix);
    const std::wstring folder = modulePath.substr(0, modulePath.find_last_of(L"\\/") + 1);
    return {
        {clsidKey, true, L"", kClassTitle},
        {clsidKey + L"\\InprocServer32", true, L"", modulePath},
        {clsidKey + L"\\InprocServer32", true, L"ThreadingModel", L"Apartment"},
        {clsidKey + L"\\ProgID", true, L"", versioned},
        {clsidKey + L"\\VersionIndependentProgID", true, L"", progId},
        {clsidKey + L"\\TypeLib", true, L"", guidText(LIBID_Notchbox)},
        {clsidKey + L"\\Version", true, L"", L"1.0"},
        {clsidKey + L"\\Control", true, L"", L""},
        {clsidKey + L"\\ToolboxBitmap32", true, L"", modulePath + L", 1"},
        {clsidKey + L"\\MiscStatus", true, L"", L"0"},
        {clsidKey + L"\\MiscStatus\\1", true, L"", std::to_wstring(MotrixObject::kMiscStatus)},
        {clsidKey + L"\\Implemented Categories", false, L"", L""},
        {clsidKey + L"\\Implemented Categories\\" + kCatidControl, false, L"", L""},
        {progId, true, L"", kClassTitle},
        {progId + L"\\CLSID", true, L"", guidText(CLSID_Motrix)},
        {progId + L"\\CurVer", true, L"", versioned},
        {versioned, true, L"", kClassTitle},
        {versioned + L"\\CLSID", true, L"", guidText(CLSID_Motrix)},
        {typeLibKey, false, L"", L""},
        {typeLibKey + L"\\1.0", true, L"", L"Notchbox: the train-cab controller control"},
        {typeLibKey + L"\\1.0\\FLAGS", true, L"", L"0"},
        {typeLibKey + L"\\1.0\\HELPDIR", true, L"", folder},
        {typeLibKey + L"\\1.0\\409", false, L"", L""},
        {typeLibKey + L"\\1.0\\409\\win64", true, L"", modulePath},
        // The type-library marshaller looks under the neutral locale only.
        {typeLibKey + L"\\1.0\\0", false, L"", L""},
        {typeLibKey + L"\\1.0\\0\\win64", true, L"", modulePath},
        {iidKey, true, L"", L"_Motrix"},
        {iidKey + L"\\ProxyStubClsid32", true, L"", kPsOaInterface},
        {iidKey + L"\\TypeLib", true, L"", guidText(LIBID_Notchbox)},
        {iidKey + L"\\TypeLib", true, L"Version", L"1.0"},
        {diidKey, true, L"", L"__Motrix"},
        {diidKey + L"\\ProxyStubClsid32", true, L"", kPsDispatch},
        {diidKey + L"\\TypeLib", true, L"", guidText(LIBID_Notchbox)},
        {diidKey + L"\\TypeLib", true, L"Version", L"1.0"},
    };
}

HRESULT registerServer(Scope scope, const std::wstring& modulePath) {
    // COM loads the server by the path written here, through LoadLibrary
    // without the long-path prefix: a longer path would make a class that
    // cannot be created.
    if (modulePath.size() >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    const HKEY root = scopeRoot(scope);
    const auto rows = registrationRows(modulePath);
    HRESULT hr = S_OK;
    for (const auto& row : rows) {
        if (FAILED(hr = writeRow(root, row))) {
            break;
        }
    }
    if (FAILED(hr)) {
        unregisterServer(scope, modulePath);
    }
    return hr;
}

HRESULT unregisterServer(Scope scope, const std::wstring& modulePath) {
    // The class's keys are another copy's when its server is another file:
    // they stay, and the caller hears that nothing was removed. The same
    // file under another spelling of its path is this one. Keys without a
    // server (a half-removed registration) go.
    const std::wstring server =
        L"Software\\Classes\\CLSID\\" + guidText(CLSID_Motrix) + L"\\InprocServer32";
    wchar_t registered[4 * MAX_PATH] = {};
    DWORD size = sizeof registered;
    std::wstring registeredPath = modulePath;
    if (RegGetValueW(scopeRoot(scope), server.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, registered,
                     &size) == ERROR_SUCCESS) {
        registeredPath = registered;
        if (!sameFile(registeredPath, modulePath)) {
            return SELFREG_E_CLASS;
        }
    }
    // The rows as written, under the path they were written with.
    removeRows(scopeRoot(scope), registrationRows(registeredPath));
    return S_OK;
}

}  // namespace notchbox::com
