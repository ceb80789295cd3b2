// A stand-in for a train simulator: a Windows program with one window that
// takes the keyboard focus and writes every key message it gets as a line,
// "down 200 scan=0x48 ext=1", the DirectInput key code first (the scan byte,
// plus 128 for an extended key), as a simulator reading DirectInput sees it.
//
//   standin_simulator LOG READY COUNT SECONDS
// LOG gets the lines; READY is created once the window is shown; the program
// ends after COUNT key messages or SECONDS seconds.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "key_receiver.h"

int wmain(int argc, wchar_t** argv) {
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
