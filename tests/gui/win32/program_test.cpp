// LEVRIX.exe as a person starts it, under Wine: --help and --version on the
// standard output it was given or in a message box where it has none, a bad
// command line, only one LEVRIX at a time, and the controller on USB through
// our own binding or the maker's library.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// dbt.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/controller_ids.h"
#include "gui/win32/main_window.h"
#include "platform/win32_text.h"

namespace levrix::gui {
namespace {

// A file of the build tree, by its path relative to this test program.
std::wstring fromTests(const char* relative) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + widen(relative);
}

// LEVRIX.exe, found from this test program's place in the build tree.
std::wstring program() {
    return fromTests(LEVRIX_EXE_FROM_TESTS);
}

// Waits until ready() or the timeout, handling this thread's messages.
bool waitFor(const std::function<bool()>& ready, DWORD timeoutMs = 10000) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (!ready()) {
        if (GetTickCount64() >= until) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    return true;
}

struct Started {
    PROCESS_INFORMATION pi{};
    std::string output;        // standard output and error, when captured
    HANDLE readEnd = nullptr;  // the pipe they are captured from, until drained

    ~Started() {
        if (readEnd != nullptr) {
            CloseHandle(readEnd);
        }
        if (pi.hProcess != nullptr) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(pi.hProcess, 99);
            }
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    // The exit code, or -1 when it has not ended within the time.
    int exitCode(DWORD timeoutMs = 20000) const {
        if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code);
    }
};

// Starts the program at path with arguments. capture: its standard output
// and error go to a pipe that drain() reads; otherwise it gets no standard
// handles and no console, as when started from the desktop.
void launch(Started& s, const std::wstring& path, const std::wstring& arguments, bool capture) {
    std::wstring line = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE writeEnd = nullptr;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (capture) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        ASSERT_TRUE(CreatePipe(&s.readEnd, &writeEnd, &sa, 0));
        SetHandleInformation(s.readEnd, HANDLE_FLAG_INHERIT, 0);
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
    }
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, capture ? TRUE : FALSE,
                               capture ? 0 : DETACHED_PROCESS, nullptr, nullptr, &si, &s.pi))
        << GetLastError();
    if (capture) {
        CloseHandle(writeEnd);
    }
}

// Reads the captured output into s.output until the program has ended and
// its output is drained. Not until the pipe closes: a helper process the
// system starts on the program's behalf (Wine's desktop process) may inherit
// its end.
void drain(Started& s) {
    const ULONGLONG until = GetTickCount64() + 30000;
    bool ended = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(s.readEnd, nullptr, 0, nullptr, &available, nullptr)) {
            break;  // every writer is gone
        }
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(s.readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                          nullptr)) {
                break;
            }
            s.output.append(buffer, got);
            continue;
        }
        if (ended || GetTickCount64() > until) {
            break;
        }
        ended = WaitForSingleObject(s.pi.hProcess, 20) == WAIT_OBJECT_0;
    }
    CloseHandle(s.readEnd);
    s.readEnd = nullptr;
}

// Starts LEVRIX.exe with arguments; with capture, reads its output until it
// has ended.
void start(Started& s, const std::wstring& arguments, bool capture) {
    launch(s, program(), arguments, capture);
    if (capture && s.readEnd != nullptr) {
        drain(s);
    }
}

struct Found {
    DWORD pid;
    const wchar_t* cls;
    HWND window = nullptr;
};

BOOL CALLBACK findWindowOf(HWND w, LPARAM p) {
    auto* f = reinterpret_cast<Found*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (pid == f->pid && std::wstring(cls) == f->cls && IsWindowVisible(w)) {
        f->window = w;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of class cls that process pid shows, or null.
HWND windowOf(DWORD pid, const wchar_t* cls) {
    Found f{pid, cls};
    EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&f));
    return f.window;
}

TEST(Win32Program, VersionAndHelpGoToTheStandardOutputItWasGiven) {
    Started version;
    start(version, L"--version", true);
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.output.rfind("LEVRIX " LEVRIX_VERSION "\n", 0), 0u) << version.output;

    Started help;
    start(help, L"--help", true);
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_EQ(help.output.rfind("Usage: LEVRIX [OPTION]...\n", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--device=DEVICE"), std::string::npos);
}

TEST(Win32Program, ABadCommandLineIsRefusedWithStatus2) {
    Started bad;
    start(bad, L"--keys print", true);
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_EQ(bad.output,
              "LEVRIX: option '--keys' does not exist on Windows: keys always go out through "
              "keybd_event\nTry 'LEVRIX --help' for more information.\n");

    Started missing;
    start(missing, L"--device replay:no-such-file.scn", true);
    EXPECT_EQ(missing.exitCode(), 2);
    EXPECT_NE(missing.output.find("no-such-file.scn: cannot open the scenario file"),
              std::string::npos)
        << missing.output;
}

// A scenario file of the test's own in the temporary folder.
std::wstring scenarioFile(const wchar_t* name, const char* text) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(f, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(f);
    return path;
}

TEST(Win32Program, AScenarioWithAnOperatorLineIsRefusedBeforeTheWindowOpens) {
    // Its name is not ASCII: the file is opened by its wide name.
    const std::wstring path =
        scenarioFile(L"levrix-sz\u00e9nario.scn", "lever throttle 100\nclick gashebel\n");
    Started s;
    start(s, L"\"--device=replay:" + path + L"\"", true);
    EXPECT_EQ(s.exitCode(), 2);
    EXPECT_NE(s.output.find(narrow(path) + ":2: \"click\" is an operator command"),
              std::string::npos)
        << s.output;
    DeleteFileW(path.c_str());
}

// The whole content of a file, or "(none)".
std::string fileText(const std::wstring& path) {
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        return "(none)";
    }
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(f);
    return text;
}

struct RefusedRow {
    const char* name;
    std::wstring arguments;
    std::string reason;  // the first line of the output, after "LEVRIX: "
};

// What the Windows program does not take is refused with the reason and
// status 2 before anything starts: the option that takes settings over into
// the Linux program (with its folder, which is not taken for another
// argument), and a file name that is not Unicode text, which would otherwise
// come back from the options as the name of another file (U+FFFD in place
// of the surrogate): that other file is there, and stays untouched.
TEST(Win32Program, ArgumentsItCannotTakeAreRefusedWithStatus2) {
    const std::string otherSettings = "[SOFTWARE\\Levrix]\r\n\"Sprache\"=\"english\"\r\n";
    const std::wstring settingsReplaced =
        scenarioFile(L"levrix-a\uFFFDb.reg", otherSettings.c_str());
    const std::wstring scenarioReplaced = scenarioFile(L"levrix-a\uFFFDb.scn", "at 0\n");
    std::wstring settings = settingsReplaced;
    settings[settings.find(L'\uFFFD')] = L'\xD800';
    std::wstring scenario = scenarioReplaced;
    scenario[scenario.find(L'\uFFFD')] = L'\xDC00';
    const auto notUnicode = [](const std::wstring& arg, const char* code) {
        return "argument '" + narrow(arg) + "' is not Unicode text (an unpaired surrogate U+" +
               code + " at character " + std::to_string(arg.find_first_of(L"\xD800\xDC00") + 1) +
               "): no file can be named by it";
    };
    const std::string noImport =
        "option '--import-wine-settings' does not exist on Windows: it takes the settings of "
        "LEVRIX for Windows over into levrix on Linux";
    const RefusedRow rows[] = {
        {"ImportWithAFolder", L"--import-wine-settings C:\\wine --device virtual", noImport},
        {"ImportWithEquals", L"--import-wine-settings=C:\\wine --device virtual", noImport},
        {"ImportAlone", L"--device virtual --import-wine-settings", noImport},
        {"SettingsWithEquals", L"\"--settings=" + settings + L"\" --device virtual",
         notUnicode(L"--settings=" + settings, "D800")},
        {"SettingsApart", L"--settings \"" + settings + L"\" --device virtual",
         notUnicode(settings, "D800")},
        {"Scenario", L"\"--device=replay:" + scenario + L"\"",
         notUnicode(L"--device=replay:" + scenario, "DC00")},
    };
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Started s;
        start(s, row.arguments, true);
        EXPECT_EQ(s.exitCode(), 2);
        EXPECT_EQ(s.output,
                  "LEVRIX: " + row.reason + "\nTry 'LEVRIX --help' for more information.\n");
    }
    EXPECT_EQ(fileText(settingsReplaced), otherSettings);
    DeleteFileW(settingsReplaced.c_str());
    DeleteFileW((settingsReplaced + L".lock").c_str());
    DeleteFileW(scenarioReplaced.c_str());
}

TEST(Win32Program, WithoutAConsoleTheVersionIsShownInAMessageBox) {
    Started s;
    start(s, L"--version", false);
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = windowOf(s.pi.dwProcessId, L"#32770")) != nullptr; }))
        << "no message box";
    wchar_t title[64] = {};
    GetWindowTextW(box, title, 64);
    EXPECT_EQ(std::wstring(title), L"LEVRIX");
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);  // the message box's text
    EXPECT_EQ(narrow(text).rfind("LEVRIX " LEVRIX_VERSION, 0), 0u) << narrow(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(s.exitCode(), 0);
}

BOOL CALLBACK collectText(HWND w, LPARAM p) {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    reinterpret_cast<std::vector<std::string>*>(p)->push_back(narrow(text));
    return TRUE;
}

// The texts of a window's controls.
std::vector<std::string> controlTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(window, collectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool registryKeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// --settings FILE: the window starts with what the file holds (English), and
// what the program and a scenario write goes into the file, next to what was
// there, not into the registry.
TEST(Win32Program, ASettingsFileTakesThePlaceOfTheRegistry) {
    // Named beyond ASCII: the name goes through the command line and back.
    const std::wstring settings = scenarioFile(L"levrix-einstellungen-\u00df.reg",
                                               "; mine\r\n"
                                               "[SOFTWARE\\Levrix]\r\n"
                                               "\"Sprache\"=\"english\"\r\n"
                                               "[SOFTWARE\\LevrixFileTest]\r\n"
                                               "\"vorher\"=\"1\"\r\n");
    const std::wstring scenario = scenarioFile(
        L"levrix-file-store.scn", "store-set \"SOFTWARE\\LevrixFileTest\" szenario 2\nat 0\n");
    ASSERT_FALSE(registryKeyExists(L"SOFTWARE\\LevrixFileTest"));

    Started s;
    start(s, L"\"--settings=" + settings + L"\" \"--device=replay:" + scenario + L"\"", false);
    HWND window = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (window = windowOf(s.pi.dwProcessId, Win32MainWindow::kClassName)) != nullptr;
    })) << "no window; the file holds:\n"
        << fileText(settings);
    const std::vector<std::string> texts = controlTexts(window);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "train brakes"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Zugbremse"), texts.end());
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(s.exitCode(), 0);

    const std::string text = fileText(settings);
    // The scenario's value beside the one that was there, and the profiles
    // a start makes.
    EXPECT_NE(text.find("[SOFTWARE\\LevrixFileTest]\n\"szenario\"=\"2\"\n\"vorher\"=\"1\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Sprache\"=\"english\""), std::string::npos) << text;
    EXPECT_NE(text.find("[SOFTWARE\\Levrix\\WOS]"), std::string::npos) << text;
    EXPECT_FALSE(registryKeyExists(L"SOFTWARE\\LevrixFileTest"));
    DeleteFileW(settings.c_str());
    DeleteFileW((settings + L".lock").c_str());
    DeleteFileW(scenario.c_str());
}

// A simulator chosen on the command line that LEVRIX.exe could never start
// is refused before it is kept; one given relative to the current folder is
// kept as a full path, so that a start from elsewhere finds it.
TEST(Win32Program, AChosenSimulatorIsCheckedBeforeItIsKept) {
    const std::wstring settings = scenarioFile(L"levrix-simulator.reg", "");
    const std::wstring scenario = scenarioFile(L"levrix-simulator.scn", "at 0\n");
    wchar_t here[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, here);
    const std::string full = narrow(std::wstring(here) + L"\\wos.exe");
    std::string stored;  // as the settings file writes it
    for (const char c : full) {
        stored += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    struct Row {
        const wchar_t* simulator;
        std::string logged;
        std::string kept;  // the Simulator value in the file; empty: none
    };
    for (const Row& row : {
             Row{L"C:\\games\\p%PATH%q.bat",
                 "levrix: simulator C:\\games\\p%PATH%q.bat refused: not an .exe file", ""},
             Row{L"wos.exe", "levrix: simulator: " + full, stored},
         }) {
        Started s;
        launch(s, program(),
               L"\"--settings=" + settings + L"\" \"--device=replay:" + scenario +
                   L"\" \"--simulator=" + row.simulator + L"\"",
               true);
        HWND window = nullptr;
        EXPECT_TRUE(waitFor([&] {
            return (window = windowOf(s.pi.dwProcessId, Win32MainWindow::kClassName)) != nullptr;
        }));
        PostMessageW(window, WM_CLOSE, 0, 0);
        drain(s);
        EXPECT_EQ(s.exitCode(), 0);
        EXPECT_NE(s.output.find(row.logged), std::string::npos) << s.output;
        const std::string text = fileText(settings);
        if (row.kept.empty()) {
            EXPECT_EQ(text.find("\"Simulator\""), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\"Simulator\"=\"" + row.kept + "\""), std::string::npos) << text;
        }
    }
    DeleteFileW(settings.c_str());
    DeleteFileW((settings + L".lock").c_str());
    DeleteFileW(scenario.c_str());
}

// A window of the test's own that has the front before the second start.
HWND frontWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LevrixTestFront";
    RegisterClassW(&wc);
    const HWND w = CreateWindowExW(0, wc.lpszClassName, L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   0, 0, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(w);
    return w;
}

TEST(Win32Program, ASecondStartBringsTheFirstToTheFrontAndEnds) {
    Started first;
    start(first, L"--device virtual", false);
    HWND running = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (running = windowOf(first.pi.dwProcessId, Win32MainWindow::kClassName)) != nullptr;
    })) << "LEVRIX.exe --device virtual shows no window";

    const HWND front = frontWindow();
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == front; }));

    Started second;
    start(second, L"--device virtual", true);
    EXPECT_EQ(second.exitCode(), 0) << second.output;
    EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;
    EXPECT_EQ(windowOf(second.pi.dwProcessId, Win32MainWindow::kClassName), nullptr);
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == running; }))
        << "the running window did not come to the front";

    // Closing the window ends the first one normally.
    PostMessageW(running, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.exitCode(), 0);
    DestroyWindow(front);
}

// The message-only window of process pid that hears of device arrivals.
HWND deviceWatcherOf(DWORD pid) {
    HWND w = nullptr;
    while ((w = FindWindowExW(HWND_MESSAGE, w, L"LevrixDeviceWatcher", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid) {
            return w;
        }
    }
    return nullptr;
}

// Tells the watcher a HID interface of the controller's vendor has arrived,
// as Windows does; true when it handled the message.
bool plugInAController(HWND watcher) {
    wchar_t name[128] = {};
    swprintf(name, 128,
             L"\\\\?\\hid#vid_%04x&pid_%04x#7&1a2b3c4d&0&0000#"
             L"{4d1e55b2-f16f-11cf-88cb-001111000030}",
             static_cast<unsigned>(notchbox::ControllerVendorId),
             static_cast<unsigned>(notchbox::ControllerProductId));
    const std::wstring_view text(name);
    const std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<std::uint8_t> bytes(nameAt + (text.size() + 1) * sizeof(wchar_t), 0);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    b->dbcc_size = static_cast<DWORD>(bytes.size());
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(bytes.data() + nameAt));
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(watcher, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                               reinterpret_cast<LPARAM>(bytes.data()), SMTO_ABORTIFHUNG, 5000,
                               &result) != 0;
}

// LEVRIX.exe --device hid started at path: its window comes up, a controller
// is announced to it, then the window is closed. Returns what the program
// logged; the program must have ended normally.
std::string runWithTheControllerOnUsb(const std::wstring& path) {
    Started s;
    launch(s, path, L"--device hid", true);
    if (s.readEnd == nullptr) {
        return {};  // launch has reported the failure
    }
    HWND window = nullptr;
    const auto ended = [&] { return WaitForSingleObject(s.pi.hProcess, 0) == WAIT_OBJECT_0; };
    waitFor([&] {
        window = windowOf(s.pi.dwProcessId, Win32MainWindow::kClassName);
        return window != nullptr || ended();
    });
    if (window != nullptr) {
        const HWND watcher = deviceWatcherOf(s.pi.dwProcessId);
        EXPECT_NE(watcher, nullptr) << "LEVRIX.exe --device hid hears of no arrivals";
        if (watcher != nullptr) {
            EXPECT_TRUE(plugInAController(watcher)) << GetLastError();
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        ADD_FAILURE() << "LEVRIX.exe --device hid shows no window";
        TerminateProcess(s.pi.hProcess, 99);
    }
    drain(s);
    EXPECT_EQ(s.exitCode(), 0) << s.output;
    return s.output;
}

// Without a controller (Wine has no HID device) the program comes up not
// connected, as the Linux program does, on our own binding, and looks again
// when a controller is plugged in; and it takes the maker's library where it
// is installed beside the program.
TEST(Win32Program, TheControllerOnUsbWithoutAControllerComesUpNotConnected) {
    const std::string ownBinding = runWithTheControllerOnUsb(program());
    EXPECT_NE(ownBinding.find("levrix: device: the controller on USB through Windows HID API "
                              "(QXEHid.dll cannot be loaded: "),
              std::string::npos)
        << ownBinding;
    EXPECT_NE(ownBinding.find("levrix: no controller opened\n"), std::string::npos) << ownBinding;
    // The arrival reached the form, which looked for the controller again.
    EXPECT_NE(ownBinding.find("levrix: controller not opened yet; trying again"), std::string::npos)
        << ownBinding;

    // A copy of the program with the stand-in for the maker's library beside it.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"levrix-maker-library-" +
                                std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    const std::wstring exe = folder + L"LEVRIX.exe";
    const std::wstring library = folder + L"QXEHid.dll";
    ASSERT_TRUE(CopyFileW(program().c_str(), exe.c_str(), FALSE)) << GetLastError();
    ASSERT_TRUE(CopyFileW(fromTests(QXEHID_STAND_IN_FROM_TESTS).c_str(), library.c_str(), FALSE))
        << GetLastError();

    const std::string makersLibrary = runWithTheControllerOnUsb(exe);
    EXPECT_NE(makersLibrary.find("levrix: device: the controller on USB through QXEHid.dll (" +
                                 narrow(library) + ")\n"),
              std::string::npos)
        << makersLibrary;
    EXPECT_NE(makersLibrary.find("levrix: no controller opened\n"), std::string::npos)
        << makersLibrary;

    DeleteFileW(exe.c_str());
    DeleteFileW(library.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace levrix::gui
