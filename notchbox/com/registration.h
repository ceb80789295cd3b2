#pragma once

// Registration of Notchbox.dll as one table of keys and values under
// Software\Classes of either hive: the class, its two ProgIDs, the type
// library and its two interfaces. Register writes the rows in order;
// unregister removes them in reverse, each key only when nothing else is
// left in it. The type library's keys are rows of the table, not
// RegisterTypeLibForUser's work: Wine's writes them machine-wide, and one
// table keeps both scopes the same.

#include <windows.h>

#include <string>
#include <vector>

namespace notchbox::com {

enum class Scope {
    Machine,  // HKEY_LOCAL_MACHINE\Software\Classes: administrator rights
    User,     // HKEY_CURRENT_USER\Software\Classes: no rights needed
};

struct RegistryRow {
    std::wstring key;        // below Software\Classes
    bool hasValue = false;   // false: the key alone
    std::wstring valueName;  // empty: the key's default value
    std::wstring value;      // REG_SZ
};

inline constexpr wchar_t kProgId[] = L"Notchbox.Motrix";
inline constexpr wchar_t kVersionedProgId[] = L"Notchbox.Motrix.1";
inline constexpr wchar_t kClassTitle[] = L"Motrix Control";

// The rows for the DLL at modulePath, parents before their children.
std::vector<RegistryRow> registrationRows(const std::wstring& modulePath);

// The hive root of a scope.
HKEY scopeRoot(Scope scope);

// S_OK, or the failure (a failed registration removes what it wrote);
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) for a path of MAX_PATH or
// more, which COM could not load the server from.
HRESULT registerServer(Scope scope, const std::wstring& modulePath);
// S_OK also when nothing was registered. A registration whose server is
// another file (another copy of the control) is left as it is and answers
// SELFREG_E_CLASS; the same file under another spelling of its path (a link,
// a junction, a subst drive, a short name) is this one and is removed.
HRESULT unregisterServer(Scope scope, const std::wstring& modulePath);

// "{XXXXXXXX-...}"
std::wstring guidText(REFGUID guid);

}  // namespace notchbox::com
