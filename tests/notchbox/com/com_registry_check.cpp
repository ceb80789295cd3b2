// Compares the registry with Notchbox.dll's registration table.
//   com_registry_check user|machine DLL   every row is there, in that hive
//                                         (machine: COM finds the class by
//                                         its ProgID too)
//   com_registry_check absent-user|absent-machine DLL
//                                         nothing of the control is left in
//                                         that hive
// Prints what differs; exit code 0 when nothing does.

#include <windows.h>

#include <cstdio>
#include <string>

#include "notchbox/com/notchbox_h.h"
#include "notchbox/com/registration.h"

using notchbox::com::guidText;

namespace {

int failures = 0;

void fail(const std::wstring& what) {
    ++failures;
    std::fwprintf(stdout, L"%ls\n", what.c_str());
}

bool keyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void checkRows(HKEY root, const std::wstring& dll) {
    for (const auto& row : notchbox::com::registrationRows(dll)) {
        const std::wstring path = L"Software\\Classes\\" + row.key;
        if (!keyExists(root, path)) {
            fail(L"missing key " + path);
            continue;
        }
        if (!row.hasValue) {
            continue;
        }
        wchar_t value[1024] = {};
        DWORD size = sizeof value;
        const LSTATUS s = RegGetValueW(root, path.c_str(),
                                       row.valueName.empty() ? nullptr : row.valueName.c_str(),
                                       RRF_RT_REG_SZ, nullptr, value, &size);
        if (s != ERROR_SUCCESS || row.value != value) {
            fail(L"wrong value " + path + L" [" + row.valueName + L"]: \"" + value +
                 L"\", want \"" + row.value + L"\"");
        }
    }
}

// Every key the control may own, by its GUIDs and names.
void checkAbsent(HKEY root) {
    const std::wstring keys[] = {
        L"CLSID\\" + guidText(CLSID_Motrix),
        L"Notchbox.Motrix",
        L"Notchbox.Motrix.1",
        L"TypeLib\\" + guidText(LIBID_Notchbox),
        L"Interface\\" + guidText(IID__Motrix),
        L"Interface\\" + guidText(DIID___Motrix),
    };
    for (const auto& key : keys) {
        if (keyExists(root, L"Software\\Classes\\" + key)) {
            fail(L"still there: " + key);
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: com_registry_check user|machine|absent DLL\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(argv[2], MAX_PATH, full, nullptr);
    if (mode == L"user") {
        // Wine 8's HKEY_CLASSES_ROOT does not show HKCU\Software\Classes, so
        // COM under Wine cannot find a per-user class: the rows are all that
        // can be checked here.
        checkRows(HKEY_CURRENT_USER, full);
    } else if (mode == L"machine") {
        checkRows(HKEY_LOCAL_MACHINE, full);
        CoInitialize(nullptr);
        CLSID clsid{};
        const HRESULT hr = CLSIDFromProgID(L"Notchbox.Motrix", &clsid);
        if (FAILED(hr) || !IsEqualCLSID(clsid, CLSID_Motrix)) {
            fail(L"CLSIDFromProgID(Notchbox.Motrix) does not give the control's class");
        }
        CoUninitialize();
    } else if (mode == L"absent-user") {
        checkAbsent(HKEY_CURRENT_USER);
    } else if (mode == L"absent-machine") {
        checkAbsent(HKEY_LOCAL_MACHINE);
    } else {
        return 2;
    }
    std::fwprintf(stdout, L"%ls: %d difference(s)\n", mode.c_str(), failures);
    return failures == 0 ? 0 : 1;
}
