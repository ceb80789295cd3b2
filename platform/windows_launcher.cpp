#include "platform/windows_launcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <cwctype>

#include "control/bindings/windows_text.h"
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

// The longest path Windows starts a program from (and takes as its working
// folder): MAX_PATH less the terminating NUL.
constexpr std::size_t kLongestProgramPath = MAX_PATH - 1;

// A chosen program as it will be started: the full path (GetFullPathNameW:
// relative to the current folder, '/' as '\\', "." and ".." resolved, and
// nothing else: no variable is expanded), or why it can never be started.
struct FullProgramPath {
    std::wstring path;
    std::string refusal;
};

FullProgramPath fullProgramPath(std::string_view program) {
    const std::optional<std::wstring> given = utf8ToWide(program, Invalid::Refuse);
    if (!given || given->empty() || given->find(L'\0') != std::wstring::npos) {
        return {{}, "not a file name (not Unicode text)"};
    }
    std::wstring full(given->size() + MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD needed =
            GetFullPathNameW(given->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) {
            return {{}, "not a file name: " + notchbox::systemErrorText(GetLastError())};
        }
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.assign(needed, L'\0');
    }
    if (full.size() > kLongestProgramPath) {
        return {std::move(full), "a path of " + std::to_string(full.size()) +
                                     " characters; Windows starts programs from paths of at most " +
                                     std::to_string(kLongestProgramPath)};
    }
    const std::size_t slash = full.find_last_of(L'\\');
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    std::wstring extension = name.size() > 4 ? name.substr(name.size() - 4) : std::wstring();
    for (wchar_t& c : extension) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    if (extension != L".exe") {
        return {std::move(full), "not an .exe file"};
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {std::move(full), "a folder, not a program file"};
    }
    return {std::move(full), {}};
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

ChosenProgram WindowsLauncher::checkChosen(std::string_view program) {
    try {
        FullProgramPath full = fullProgramPath(program);
        return {full.refusal.empty() ? narrow(full.path) : std::string(program),
                std::move(full.refusal)};
    } catch (...) {
        return {std::string(program), "out of memory"};
    }
}

LaunchResult WindowsLauncher::startChosen(std::string_view program) {
    try {
        const FullProgramPath full = fullProgramPath(program);
        if (!full.refusal.empty()) {
            return {full.refusal};
        }
        if (GetFileAttributesW(full.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return {"no such file: " + notchbox::systemErrorText(GetLastError())};
        }
        // Its own folder ("C:\\" for a program in a drive's root).
        const std::size_t slash = full.path.find_last_of(L'\\');
        const std::wstring folder = full.path.substr(0, slash == 2 ? 3 : slash);
        // The exact file as the application name: no search, no shell, no
        // association. The command line only repeats it as the program's own
        // first argument.
        std::wstring commandLine = L"\"" + full.path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(full.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, folder.c_str(), &startup, &process)) {
            return {"cannot start it: " + notchbox::systemErrorText(GetLastError())};
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    } catch (...) {
        return {"out of memory"};
    }
}

}  // namespace levrix
