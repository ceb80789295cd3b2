// A stand-in for a train simulator: a Windows program with one window that
// takes the keyboard focus and writes every key message it gets as a line,
// "down 200 scan=0x48 ext=1", the DirectInput key code first (the scan byte,
// plus 128 for an extended key), as a simulator reading DirectInput sees it.
//
//   standin_simulator LOG READY COUNT SECONDS
// LOG gets the lines; READY is created once the window is shown; the program
// ends after COUNT key messages or SECONDS seconds.
//
//   standin_simulator
// Started with no arguments, as a launcher starts a simulator, it writes how
// it was started into "started.txt" in its own folder and ends: the lines
// "program PATH" (its first argument) and "folder PATH" (the working
// folder), in UTF-8. With any other number of arguments it writes nothing.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "key_receiver.h"

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n) - 1);  // the NUL
    return out;
}

int recordStart(const wchar_t* program) {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    const std::wstring record = own.substr(0, own.find_last_of(L'\\') + 1) + L"started.txt";
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    FILE* out = _wfopen(record.c_str(), L"wb");
    if (!out) {
        return 1;
    }
    std::fprintf(out, "program %s\nfolder %s\n", utf8(program).c_str(),
                 utf8(folder.c_str()).c_str());
    std::fclose(out);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 1) {
        return recordStart(argv[0]);
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: standin_simulator LOG READY COUNT SECONDS\n");
        return 2;
    }
    FILE* log = _wfopen(argv[1], L"w");
    if (!log) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }
    const std::size_t count = std::wcstoul(argv[3], nullptr, 10);
    const ULONGLONG end = GetTickCount64() + 1000ull * std::wcstoul(argv[4], nullptr, 10);

    levrix::testing_win32::KeyReceiver window(L"Stand-in simulator");
    if (FILE* ready = _wfopen(argv[2], L"w")) {
        std::fclose(ready);
    }
    std::size_t written = 0;
    while (written < count && GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        for (; written < window.keys().size(); ++written) {
            std::fprintf(log, "%s\n",
                         levrix::testing_win32::describe(window.keys()[written]).c_str());
            std::fflush(log);
        }
    }
    std::fclose(log);
    return 0;
}
