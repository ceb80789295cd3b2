#include "notchbox/com/registration.h"

#include <ole2.h>
#include <olectl.h>

#include "notchbox/com/motrix_object.h"
#include "notchbox/com/notchbox_h.h"

// In oleaut32 since Windows Vista; MinGW's headers do not declare them.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* lib, OLECHAR* fullPath, OLECHAR* helpDir);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libId, WORD major, WORD minor, LCID lcid,
                                        SYSKIND syskind);
}

namespace notchbox::com {

namespace {

// What an ActiveX control is: CATID_Control.
constexpr wchar_t kCatidControl[] = L"{40FC6ED4-2438-11CF-A3DB-080036F12502}";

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

HRESULT loadOwnTypeLib(const std::wstring& modulePath, ITypeLib** lib) {
    return LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, lib);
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
    };
}

HRESULT registerServer(Scope scope, const std::wstring& modulePath) {
    const HKEY root = scopeRoot(scope);
    const auto rows = registrationRows(modulePath);
    HRESULT hr = S_OK;
    for (const auto& row : rows) {
        if (FAILED(hr = writeRow(root, row))) {
            break;
        }
    }
    if (SUCCEEDED(hr)) {
        ITypeLib* lib = nullptr;
        hr = loadOwnTypeLib(modulePath, &lib);
        if (SUCCEEDED(hr)) {
            std::wstring path = modulePath;
            hr = scope == Scope::Machine ? RegisterTypeLib(lib, path.data(), nullptr)
                                         : RegisterTypeLibForUser(lib, path.data(), nullptr);
            lib->Release();
        }
    }
    if (FAILED(hr)) {
        unregisterServer(scope, modulePath);
    }
    return hr;
}

HRESULT unregisterServer(Scope scope, const std::wstring& modulePath) {
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(loadOwnTypeLib(modulePath, &lib))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            // Not registered is no failure here.
            if (scope == Scope::Machine) {
                UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                  attr->syskind);
            } else {
                UnRegisterTypeLibForUser(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum,
                                         attr->lcid, attr->syskind);
            }
            lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
    }
    removeRows(scopeRoot(scope), registrationRows(modulePath));
    return S_OK;
}

}  // namespace notchbox::com
