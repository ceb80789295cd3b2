#include "standin_process.h"

#include <cstdio>
#include <stdexcept>

namespace levrix::testing_win32 {

std::wstring standInCopy(const char* relativeFolder, const wchar_t* fileName) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // Keeps the last separator, so C:\t\tests.exe with "programs" and "train.exe" gives
    // C:\t\programs\train.exe. The folder is widened char by char, which suits ASCII names only.
    self.resize(self.find_last_of(L"\\/") + 1);
    for (const char* c = relativeFolder; *c != '\0'; ++c) {
        self.push_back(static_cast<wchar_t>(*c));
    }
    return self + L"\\" + fileName;
}

namespace {

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                // In a do-while, continue still evaluates the condition, so the search moves on to
                // the next entry.
                continue;
            }
            const std::wstring full = folder + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(full);
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(search, &found));
        // Closed before the removal below, as an open search handle can keep the folder from going
        // away.
        FindClose(search);
    }
    // A program started there may still be ending, with the folder as its
    // working folder.
    for (int i = 0;
         i < 40 && !RemoveDirectoryW(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
         GetLastError() != ERROR_PATH_NOT_FOUND;
         ++i) {
        // At most 40 waits of 50 ms, about two seconds, after which the folder is left behind
        // silently.
        Sleep(50);
    }
}

}  // namespace

ScratchFolder::ScratchFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    // Unique also across runs: a file dialog remembers the last folder used.
    path_ = std::wstring(temp) + L"levrix-test-" + std::to_wstring(GetTickCount64()) + L"-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // Process ids come again in the next Wine session: what an interrupted
    // run left is removed first.
    removeTree(path_);
    // Fails on a folder that already exists too, hence the removal before it.
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot make a scratch folder");
    }
}

ScratchFolder::~ScratchFolder() {
    removeTree(path_);
}

namespace {

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK visibleWindowOf(HWND w, LPARAM lp) {
    auto& s = *reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == s.pid && IsWindowVisible(w)) {
        s.found = w;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

StandInProcess::StandInProcess(const std::wstring& program, const std::wstring& work) {
    const std::wstring name = program.substr(program.find_last_of(L"\\/") + 1);
    log_ = work + L"\\" + name + L".log";
    const std::wstring ready = work + L"\\" + name + L".ready";
    // Keys enough for any test, and an end of its own should the test not end it.
    std::wstring command = L"\"" + program + L"\" \"" + log_ + L"\" \"" + ready + L"\" 100000 120";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        throw std::runtime_error("cannot start the stand-in: error " +
                                 std::to_string(GetLastError()));
    }
    Search search{process_.dwProcessId, nullptr};
    const ULONGLONG until = GetTickCount64() + 10000;
    while (GetTickCount64() < until) {
        if (GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EnumWindows(visibleWindowOf, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) {
                break;
            }
        }
        // Sleeps up to 20 ms but wakes for messages, so this thread's own windows keep answering
        // while the foreground changes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    window_ = search.found;
    if (window_ == nullptr) {
        // The destructor does not run when the constructor throws, so the process and both handles
        // are released here.
        TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        throw std::runtime_error("the stand-in's window did not show");
    }
}

StandInProcess::~StandInProcess() {
    TerminateProcess(process_.hProcess, 0);
    // Termination is asynchronous; waiting lets the process release its files and working folder
    // before they are deleted.
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

std::vector<std::string> StandInProcess::keys() const {
    std::vector<std::string> lines;
    FILE* in = _wfopen(log_.c_str(), L"r");
    // No log yet counts as no keys.
    if (in == nullptr) {
        return lines;
    }
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        lines.push_back(l);
    }
    std::fclose(in);
    return lines;
}

std::size_t downsIn(const std::vector<std::string>& keys) {
    std::size_t n = 0;
    for (const std::string& k : keys) {
        // Searching backwards from position 0 matches only a prefix: "down 200 scan=0xc8 ext=0"
        // adds 1.
        n += k.rfind("down ", 0) == 0 ? 1 : 0;
    }
    return n;
}

}  // namespace levrix::testing_win32
