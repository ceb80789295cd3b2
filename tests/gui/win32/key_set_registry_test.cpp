// An operator's own key set, end to end on Windows: LEVRIX.exe started on the
// registry (HKEY_CURRENT_USER, no --settings) with the virtual controller,
// its first profile naming a set stored under "SOFTWARE\Levrix Keysets". The
// test ticks the virtual controller's button check boxes, as the operator
// does, while the stand-in simulator (train.exe, a process of its own) has
// the foreground, and reads the keys that reached it through keybd_event.
//
// The registry is the Wine prefix's own: what the test adds is taken away
// again, and the keys LEVRIX.exe makes at its first start too when there
// were none before.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/profiles/keyset_store.h"
#include "app/profiles/profile_store.h"
#include "gui/win32/main_window.h"
#include "gui/win32/virtual_controller.h"
#include "platform/registry_settings_store.h"
#include "platform/win32_text.h"
#include "standin_process.h"

namespace levrix::gui {
namespace {

using testing_win32::ScratchFolder;
using testing_win32::StandInProcess;

// LEVRIX.exe, found from this test program's place in the build tree.
std::wstring program() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + widen(LEVRIX_EXE_FROM_TESTS);
}

// Waits until ready() or the timeout, handling this thread's messages.
bool waitFor(const std::function<bool()>& ready, DWORD timeoutMs = 10000) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (!ready()) {
        if (GetTickCount64() >= until) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    return true;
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

// LEVRIX.exe --device virtual on the registry, its standard output and error
// in a file; ended at the latest when the object goes.
class Levrix {
  public:
    explicit Levrix(const std::wstring& log) : log_(log) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE out =
            CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot make " << narrow(log);
            return;
        }
        std::wstring line = L"\"" + program() + L"\" --device virtual";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                            &pi_)) {
            ADD_FAILURE() << "cannot start LEVRIX.exe: " << GetLastError();
        }
        CloseHandle(out);
        waitFor([this] {
            window_ = windowOf(pi_.dwProcessId, Win32MainWindow::kClassName);
            controller_ = windowOf(pi_.dwProcessId, Win32VirtualController::kClassName);
            return (window_ != nullptr && controller_ != nullptr) || ended();
        });
        // The window takes the foreground as it shows, some time after it is
        // visible: until then another window brought to the front loses it
        // again.
        if (window_ != nullptr) {
            waitFor([this] { return GetForegroundWindow() == window_; }, 5000);
            WaitForInputIdle(pi_.hProcess, 5000);
        }
    }
    ~Levrix() {
        if (pi_.hProcess != nullptr) {
            if (!ended()) {
                TerminateProcess(pi_.hProcess, 99);
                WaitForSingleObject(pi_.hProcess, 5000);
            }
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    Levrix(const Levrix&) = delete;
    Levrix& operator=(const Levrix&) = delete;

    HWND window() const { return window_; }
    HWND controller() const { return controller_; }
    bool ended() const {
        return pi_.hProcess == nullptr || WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0;
    }
    // Closes the window as the operator does; the exit code, or -1 when the
    // program has not ended within 20 s.
    int close() {
        if (window_ != nullptr) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
        }
        if (pi_.hProcess == nullptr || WaitForSingleObject(pi_.hProcess, 20000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }
    // What the program has logged so far.
    std::string log() const {
        std::string text;
        if (FILE* in = _wfopen(log_.c_str(), L"rb")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
                text.append(buffer, got);
            }
            std::fclose(in);
        }
        return text;
    }

  private:
    std::wstring log_;
    PROCESS_INFORMATION pi_{};
    HWND window_ = nullptr;
    HWND controller_ = nullptr;
};

// Holds button (1..44) of the virtual controller down or lets it go: its
// check box (control id 300 + button, captioned with the number) ticked or
// cleared, and the window told, as a click tells it.
void setButton(HWND controller, int button, bool down) {
    const int id = 300 + button;
    const HWND box = GetDlgItem(controller, id);
    ASSERT_NE(box, nullptr) << "button " << button;
    wchar_t caption[8] = {};
    GetWindowTextW(box, caption, 8);
    ASSERT_EQ(std::wstring(caption), std::to_wstring(button));
    SendMessageW(box, BM_SETCHECK, down ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(controller, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

// A key message as the stand-in writes it: "down 156 scan=0x1c ext=1", the
// code the scan byte plus 128 for an extended key.
struct Key {
    bool down;
    unsigned code;
    bool operator==(const Key&) const = default;
};

void PrintTo(const Key& k, std::ostream* os) {
    *os << (k.down ? "down " : "up ") << k.code;
}

std::vector<Key> parse(const std::vector<std::string>& lines) {
    std::vector<Key> keys;
    for (const std::string& line : lines) {
        char what[8] = {};
        unsigned code = 0;
        if (std::sscanf(line.c_str(), "%7s %u", what, &code) == 2) {
            keys.push_back({std::string(what) == "down", code});
        }
    }
    return keys;
}

// Brings the stand-in's window to the front and waits until keys typed now
// reach it, a press and its release: Wine hands the keyboard focus to another
// process's window some time after that window became the foreground, and
// keys typed before then reach whichever window had it.
void bringToFrontAndType(const StandInProcess& program) {
    constexpr BYTE kProbe = 44;  // Z: no key of the set below
    const auto typedInto = [&](std::size_t from) {
        const std::vector<std::string> lines = program.keys();
        const std::vector<Key> keys =
            parse(std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end()));
        const auto pressed = std::find(keys.begin(), keys.end(), Key{true, kProbe});
        return std::find(pressed, keys.end(), Key{false, kProbe}) != keys.end();
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        SetForegroundWindow(program.window());
        waitFor([&] { return GetForegroundWindow() == program.window(); }, 1000);
        const std::size_t from = program.keys().size();
        keybd_event(0, kProbe, 0, 0);
        keybd_event(0, kProbe, KEYEVENTF_KEYUP, 0);
        if (waitFor([&] { return typedInto(from); }, 500)) {
            return;
        }
    }
    FAIL() << "no key reached the stand-in brought to the front";
}

constexpr const char* kSetName = "Levrix Test Sim";

// Leaves the registry as the test found it: the set and the profile's
// "keyset" value taken away (an earlier value put back), and LEVRIX's keys
// removed where the test's first start of the program made them.
class KeySetInTheRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        appExisted_ = store_.keyExists(profiles::kAppKey);
        setsExisted_ = store_.keyExists(profiles::kKeySetsKey);
        ASSERT_FALSE(store_.keyExists(profiles::keySetPath(kSetName)))
            << "left by an earlier run: HKEY_CURRENT_USER\\" << profiles::keySetPath(kSetName);
    }
    void TearDown() override {
        if (!appExisted_) {
            store_.deleteKey(profiles::kAppKey);
        } else if (!profile_.empty()) {
            if (auto key = store_.openKey(profiles::profilePath(profile_), OpenMode::Existing)) {
                if (keySetBefore_ && !keySetBefore_->empty()) {
                    key->writeString(profiles::kProfileKeySetValue, *keySetBefore_);
                } else {
                    key->deleteValue(profiles::kProfileKeySetValue);
                }
                key->close();
            }
        }
        store_.deleteKey(setsExisted_ ? profiles::keySetPath(kSetName)
                                      : std::string(profiles::kKeySetsKey));
        EXPECT_FALSE(store_.keyExists(profiles::keySetPath(kSetName)));
        EXPECT_EQ(store_.keyExists(profiles::kAppKey), appExisted_);
    }

    // The set, and the profile the program starts with (the alphabetically
    // first) naming it.
    void storeTheSet() {
        auto set = store_.openKey(profiles::keySetPath(kSetName), OpenMode::Create);
        set->writeString("button.1", "Shift+Q");
        set->writeString("button.2", "P,Tab+Enter");
        set->writeString("button.9", "NumEnter");
        set->writeString("button.20", "hold:Home");
        set->close();
        const std::vector<std::string> names = profiles::readProfileNames(store_);
        ASSERT_FALSE(names.empty()) << "the first start made no profile";
        profile_ = names.front();
        keySetBefore_ = profiles::readProfileKeySet(store_, profile_);
        auto profile = store_.openKey(profiles::profilePath(profile_), OpenMode::Existing);
        profile->writeString(profiles::kProfileKeySetValue, kSetName);
        profile->close();
    }

    RegistrySettingsStore store_;
    ScratchFolder work_;

  private:
    bool appExisted_ = false;
    bool setsExisted_ = false;
    std::string profile_;
    std::optional<std::string> keySetBefore_;
};

TEST_F(KeySetInTheRegistry, TheProfilesSetTypesItsChordsSequencesAndHeldKeysIntoTheSimulator) {
    {
        // The first start makes the profiles, when there are none yet.
        Levrix first(work_.path() + L"\\first.log");
        ASSERT_NE(first.window(), nullptr) << "LEVRIX.exe shows no window\n" << first.log();
        ASSERT_EQ(first.close(), 0) << first.log();
    }
    ASSERT_NO_FATAL_FAILURE(storeTheSet());

    StandInProcess train(testing_win32::standInCopy("../../win32/programs", L"train.exe"),
                         work_.path());
    Levrix levrix(work_.path() + L"\\levrix.log");
    ASSERT_NE(levrix.window(), nullptr) << "LEVRIX.exe shows no window\n" << levrix.log();
    ASSERT_NE(levrix.controller(), nullptr) << "no virtual controller\n" << levrix.log();
    bringToFrontAndType(train);
    if (HasFatalFailure()) {
        return;
    }
    const std::size_t before = train.keys().size();

    // As in the set: Shift+Q, then P and Tab+Enter, then the keypad's Enter,
    // then Home while button 20 is down.
    const std::pair<int, DWORD> presses[] = {{1, 400}, {2, 500}, {9, 400}, {20, 600}};
    for (const auto& [button, heldMs] : presses) {
        setButton(levrix.controller(), button, true);
        Sleep(heldMs);
        setButton(levrix.controller(), button, false);
        Sleep(300);
    }
    const auto got = [&] {
        const std::vector<std::string> lines = train.keys();
        return parse(
            std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()));
    };
    waitFor([&] {
        const std::vector<Key> keys = got();
        return std::find(keys.begin(), keys.end(), Key{false, 199}) != keys.end();
    });
    Sleep(300);  // anything after the last release
    const std::vector<Key> keys = got();
    ASSERT_EQ(GetForegroundWindow(), train.window()) << "the stand-in lost the foreground";

    // A held key goes down again every 50 ms until the button is let go.
    std::vector<Key> strokes;
    std::set<unsigned> down;
    int homeDowns = 0;
    for (const Key& k : keys) {
        homeDowns += k == Key{true, 199} ? 1 : 0;
        if (k.down && !down.insert(k.code).second) {
            continue;
        }
        if (!k.down) {
            down.erase(k.code);
        }
        strokes.push_back(k);
    }
    const std::vector<Key> expected = {
        {true, 42},  {true, 16},   {false, 16}, {false, 42},  // Shift+Q
        {true, 25},  {false, 25},                             // P
        {true, 15},  {true, 28},   {false, 28}, {false, 15},  // Tab+Enter
        {true, 156}, {false, 156},                            // NumEnter: 0x1c, extended
        {true, 199}, {false, 199},                            // Home: 0x47, extended
    };
    EXPECT_EQ(strokes, expected) << levrix.log();
    EXPECT_GE(homeDowns, 4) << "Home is not held while the button is down";
    // Button 1 of the built-in sets is Esc.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key{true, 1}), 0);
    EXPECT_EQ(levrix.log().find("does not exist"), std::string::npos) << levrix.log();

    EXPECT_EQ(levrix.close(), 0) << levrix.log();
}

}  // namespace
}  // namespace levrix::gui
