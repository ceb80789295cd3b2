// The Windows program's parts together in real time, as LEVRIX.exe wires
// them: the Win32 event loop, the system's dialogs, the virtual controller
// and the form model, with the keys traced.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/main_form.h"
#include "gui/win32/virtual_controller.h"
#include "platform/trace_key_sink.h"
#include "platform/win32_dialogs.h"
#include "platform/win32_event_loop.h"
#include "platform/win32_text.h"
#include "standin_process.h"
#include "tests/support/key_trace.h"

namespace levrix::gui {
namespace {

// The automatic brake's track bar in the virtual controller (levers from 100,
// in the order reverser, throttle, automatic brake).
constexpr int kAutoBrakeBar = 102;

class Win32ProgramParts : public ::testing::Test {
  protected:
    Win32ProgramParts() {
        form.initialiseMotrix1();
        form.FormCreate();
    }
    ~Win32ProgramParts() override { form.close(); }

    // What the system sends the window when the operator drags a track bar
    // all the way.
    void slideToTheEnd(int id) {
        const HWND bar = GetDlgItem(controller.handle(), id);
        ASSERT_NE(bar, nullptr) << id;
        const LRESULT end = SendMessageW(bar, TBM_GETRANGEMAX, 0, 0);
        SendMessageW(bar, TBM_SETPOS, TRUE, end);
        SendMessageW(controller.handle(), WM_HSCROLL, TB_THUMBPOSITION,
                     reinterpret_cast<LPARAM>(bar));
    }

    Win32EventLoop loop;
    Win32VirtualController controller;
    std::ostringstream keys;
    TraceKeySink sink{loop, keys};
    MemorySettingsStore store;
    Win32Dialogs dialogs{[] { return 0; }};
    MainForm form{loop, controller.device(), sink, store, dialogs};
};

// The dialog of the system whose caption is caption, on this thread.
HWND findDialog(const wchar_t* caption) {
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search{caption, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lp);
            wchar_t name[16] = {};
            wchar_t text[64] = {};
            GetClassNameW(hwnd, name, 16);
            GetWindowTextW(hwnd, text, 64);
            if (std::wstring(name) == L"#32770" && std::wstring(text) == s.caption) {
                s.found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(Win32ProgramParts, KeyPulsesGoOnWhileAMessageBoxIsOpen) {
    // The train brake lever runs in every mode: moved while the box is open,
    // its pulses must go out before the box is closed.
    int downsWhileOpen = -1;
    bool boxWasOpen = false;
    auto move = loop.createTimer([&] { slideToTheEnd(kAutoBrakeBar); });
    move->setInterval(50);
    std::unique_ptr<Timer> close;
    close = loop.createTimer([&] {
        close->stop();
        downsWhileOpen = testing::traceDowns(keys.str());
        const HWND box = findDialog(L"LEVRIX test");
        boxWasOpen = box != nullptr;
        if (box) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    });
    close->setInterval(1500);
    // As in the program: the box opens from a handler while the loop runs.
    Millis openedAt = -1;
    Millis closedAt = -1;
    std::unique_ptr<Timer> open;
    open = loop.createTimer([&] {
        open->stop();
        move->start();
        close->start();
        openedAt = loop.now();
        dialogs.message("Hallo", "LEVRIX test", MessageButtons::Ok, MessageIcon::Information);
        closedAt = loop.now();
        move->stop();
    });
    open->setInterval(1);
    open->start();
    while (closedAt < 0 && loop.now() < 10'000) {
        loop.delay(50);
    }
    ASSERT_GE(closedAt, 0) << "the box was never closed";
    EXPECT_TRUE(boxWasOpen);
    EXPECT_GE(closedAt - openedAt, 1500);
    EXPECT_GT(downsWhileOpen, 5) << keys.str();
    form.close();
    loop.delay(200);
    EXPECT_TRUE(testing::heldAtTheEnd(keys.str()).empty()) << keys.str();
}

// The simulator's program file dialog: it opens in the folder of the program
// chosen before, and gives the file the operator picks there.
TEST_F(Win32ProgramParts, TheProgramDialogStartsInTheChosenProgramsFolder) {
    testing_win32::ScratchFolder work;
    for (const wchar_t* name : {L"\\train.exe", L"\\sim2.exe"}) {
        const HANDLE f = CreateFileW((work.path() + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    static std::wstring folderShown;
    static std::wstring nameShown;
    static std::wstring typed;
    static bool answered = false;
    folderShown.clear();
    // The full path: the dialog then closes wherever it opened.
    typed = work.path() + L"\\sim2.exe";
    answered = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM lp) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(w, name, 16);
                if (std::wstring(name) == L"#32770" && IsWindowVisible(w)) {
                    *reinterpret_cast<HWND*>(lp) = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box == nullptr) {
            return;
        }
        KillTimer(nullptr, id);
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(box, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        folderShown = folder;
        wchar_t name[MAX_PATH] = {};
        SendMessageW(box, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(name));
        nameShown = name;
        // The operator types another program's path and presses OK.
        SendMessageW(box, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(typed.c_str()));
        answered = true;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const std::optional<std::string> chosen =
        dialogs.chooseProgram(narrow(work.path() + L"\\train.exe"));
    KillTimer(nullptr, timer);
    ASSERT_TRUE(answered) << "no dialog opened";
    EXPECT_EQ(folderShown, work.path());
    EXPECT_EQ(nameShown, L"train.exe");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, narrow(work.path() + L"\\sim2.exe"));
}

}  // namespace
}  // namespace levrix::gui
