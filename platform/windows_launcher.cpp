#include "platform/windows_launcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "platform/win32_text.h"
#include "runtime/wide_text.h"

namespace levrix {
namespace {

constexpr wchar_t kSimulatorKey[] = L"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";
constexpr wchar_t kSimulatorFolderValue[] = L"EXE Path";

// The value's text; empty when it is missing or not text.
std::string readText(HKEY key, const wchar_t* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {  // the value may grow between the calls
        DWORD type = 0;
        DWORD bytes = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return {};
        }
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return {};
        }
        text.resize(got / sizeof(wchar_t));
        // Stored text need not end in a NUL, and may hold more than one.
        if (const std::size_t nul = text.find(L'\0'); nul != std::wstring::npos) {
            text.resize(nul);
        }
        return narrow(text);
    }
    return {};
}

}  // namespace

std::optional<std::string> WindowsLauncher::findSimulatorFolder() {
    try {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSimulatorKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                          &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::string folder = readText(key, kSimulatorFolderValue);
        RegCloseKey(key);
        return folder;
    } catch (...) {
        return std::nullopt;
    }
}

bool WindowsLauncher::start(std::string_view program, std::string_view folder) {
    try {
        // A path that is not valid UTF-8 is refused, never repaired into
        // another one (widen repairs captions).
        const std::optional<std::wstring> file = utf8ToWide(program, Invalid::Refuse);
        const std::optional<std::wstring> dir = utf8ToWide(folder, Invalid::Refuse);
        if (!file || !dir) {
            return false;
        }
        SHELLEXECUTEINFOW request{};
        request.cbSize = sizeof request;
        // No error boxes: a failed start is not reported, and must not stop
        // the window behind a message.
        request.fMask = SEE_MASK_FLAG_NO_UI;
        request.hwnd = static_cast<HWND>(owner_);
        request.lpVerb = L"open";
        request.lpFile = file->c_str();
        request.lpParameters = L"";
        request.lpDirectory = dir->c_str();
        request.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&request) != FALSE;
    } catch (...) {
        return false;
    }
}

bool WindowsLauncher::startChosen(std::string_view program) {
    return start(program, programFolder(program));
}

}  // namespace levrix
