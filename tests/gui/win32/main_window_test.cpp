// The Windows window under Wine: built from the layout table, operator
// actions reaching the form model, the model's changes reaching the window.
// Virtual time and a scripted controller, as in the Qt window's tests; the
// messages are the ones the system sends when the operator clicks or types.

#include "gui/win32/main_window.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "app/profiles/profile_store.h"
#include "app/ui/form_layout.h"
#include "app/ui/main_form.h"
#include "platform/win32_focus_watcher.h"
#include "platform/win32_text.h"
#include "tests/support/form_harness.h"

namespace levrix::gui {
namespace {

// Each test builds the real window over a form model that has already run its start-up, then
// drives one side and reads the other: messages go into the child windows and the model's fields
// are checked, or the model changes and the child windows are queried. Sent messages act at once,
// while posted ones and real input need pump() before their effect can be seen. Two clocks are in
// play: the model's loop moves only when a test runs it, whereas waits for system input and menus
// use real milliseconds. For the context menu, a thread timer armed beforehand reads the open menu
// and answers it.
std::wstring className(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

std::wstring text(HWND w) {
    // Holds 255 characters and the terminator; a longer caption would come back cut and fail a
    // comparison with the model's text.
    wchar_t buffer[256] = {};
    GetWindowTextW(w, buffer, 256);
    return buffer;
}

// Handles what the system has queued (painting, posted notifications).
void pump() {
    MSG msg;
    // Empties the queue and returns without waiting, so input still on its way from the system
    // needs a wait around this call. TranslateMessage posts the WM_CHAR of a key press to the same
    // queue, where this loop picks it up too.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

RECT rectInParent(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    // GetWindowRect gives screen coordinates. A RECT is two POINTs, so mapping 2 points from the
    // screen (the null source) turns both corners into the parent's client coordinates, the ones
    // the layout table uses.
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The program as LEVRIX.exe starts it, in virtual time on a scripted
// controller.
class Win32MainWindowTest : public ::testing::Test, protected testing::FormHarness {
  protected:
    Win32MainWindowTest() {
        // The model goes through its start-up before the window exists, so the window has to take
        // over a finished state and not only follow later changes.
        form->initialiseMotrix1();
        form->FormCreate();
        window = std::make_unique<Win32MainWindow>(*form);
        window->show(SW_SHOWNORMAL);
        pump();
    }
    ~Win32MainWindowTest() override {
        // The window goes first, explicitly: left to member destruction it would still be alive
        // while form->close() runs. A test that closed the window itself gets here with the form
        // closed already, so close() is then called a second time.
        window.reset();
        form->close();
        pump();
    }

    HWND child(std::string_view name) {
        const HWND w = window->child(name);
        // A missing name is reported, but the null handle is still returned and the test goes on.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // What the system sends the panel when the operator clicks a button.
    void click(std::string_view name) {
        // BM_CLICK makes the button act as if pressed and released, so its parent gets the
        // BN_CLICKED notification; the test never touches the model directly.
        SendMessageW(child(name), BM_CLICK, 0, 0);
        pump();
    }
    bool ticked(std::string_view name) {
        // Asks the system's button, not the model, so a tick the window failed to pass on shows up
        // as a difference from checked().
        return SendMessageW(child(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    // The harness is a base class, so its form and loop exist before this member is set and
    // outlive it.
    std::unique_ptr<Win32MainWindow> window;
};

BOOL CALLBACK collect(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

// Checks both directions: first that each child belongs to a table entry, then that each entry has
// its child with the right parent, class, style, place and caption. A control's id is
// kFirstControlId plus its index in the table, which ties the two together.
TEST_F(Win32MainWindowTest, EveryEntryOfTheLayoutIsAChildOfItsClassAtItsPlace) {
    // The sizes and positions below are compared with the table unscaled, which holds only at 96
    // DPI, hence an assertion that stops the test.
    ASSERT_EQ(window->dpi(), 96u) << "the prefix runs at 100 %";
    EXPECT_EQ(className(window->handle()), L"LevrixMainWindow");
    EXPECT_EQ(text(window->handle()), L"LEVRIX");
    RECT client{};
    GetClientRect(window->handle(), &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, 425);
    EXPECT_EQ(client.bottom, 614);
    const LONG_PTR style = GetWindowLongPtrW(window->handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "fixed size, no maximise button";
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);

    std::vector<HWND> children;
    // The enumeration also descends into the panels, so controls nested in them are collected
    // along with the panels themselves.
    EnumChildWindows(window->handle(), collect, reinterpret_cast<LPARAM>(&children));
    const auto table = ui::formLayout();
    std::map<int, HWND> byId;
    for (HWND w : children) {
        if (className(w) == L"tooltips_class32") {
            continue;
        }
        const int id = GetDlgCtrlID(w);
        ASSERT_TRUE(id >= Win32MainWindow::kFirstControlId &&
                    id < Win32MainWindow::kFirstControlId + static_cast<int>(table.size()))
            << "a child of no table entry: " << narrow(className(w)) << " id " << id;
        EXPECT_TRUE(byId.emplace(id, w).second) << "two children with id " << id;
    }
    // With ids in range and no duplicates, equal counts mean that no entry lacks a child;
    // byId.at() below therefore finds each one.
    ASSERT_EQ(byId.size(), table.size());

    using K = ui::LayoutKind;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ui::ControlLayout& l = table[i];
        SCOPED_TRACE(std::string(l.name));
        const HWND w = byId.at(Win32MainWindow::kFirstControlId + static_cast<int>(i));
        EXPECT_EQ(w, window->child(l.name));
        // An empty panel name in the table means the control sits directly on the main window.
        EXPECT_EQ(GetParent(w), l.panel.empty() ? window->handle() : window->child(l.panel));
        const LONG_PTR s = GetWindowLongPtrW(w, GWL_STYLE);
        // BS_RADIOBUTTON and BS_CHECKBOX are the types without AUTO: the system does not change
        // their tick on a click, so what they show has to be set by the program.
        const std::map<K, std::pair<std::wstring, LONG_PTR>> expected = {
            {K::Panel, {L"LevrixPanel", 0}},         {K::Label, {L"Static", SS_LEFT}},
            {K::Button, {L"Button", BS_PUSHBUTTON}}, {K::RadioButton, {L"Button", BS_RADIOBUTTON}},
            {K::CheckBox, {L"Button", BS_CHECKBOX}}, {K::ComboBox, {L"ComboBox", CBS_DROPDOWNLIST}},
            {K::Edit, {L"Edit", ES_AUTOHSCROLL}},    {K::ScrollBar, {L"ScrollBar", SBS_HORZ}},
            {K::Lamp, {L"Static", SS_OWNERDRAW}},    {K::Line, {L"Static", SS_OWNERDRAW}},
            {K::Image, {L"Static", SS_OWNERDRAW}},
        };
        const auto& [cls, type] = expected.at(l.kind);
        EXPECT_EQ(className(w), cls);
        // Only the bits that tell the kinds of one class apart are compared. For a combo box these
        // are the low two, where CBS_DROPDOWNLIST is 3. For the remaining classes it is the whole
        // low word, so an edit must have ES_AUTOHSCROLL and no other style of its own; WS_TABSTOP
        // and the like lie in the high word and do not disturb this.
        const LONG_PTR typeMask = cls == L"Button"     ? BS_TYPEMASK
                                  : cls == L"Static"   ? SS_TYPEMASK
                                  : cls == L"ComboBox" ? 3
                                                       : 0xFFFF;
        EXPECT_EQ(s & typeMask, type & typeMask);
        const RECT r = rectInParent(w);
        EXPECT_EQ(r.left, l.x);
        EXPECT_EQ(r.top, l.y);
        // Sizes are compared only where the table gives a width. Combo boxes are left out because
        // the system sets the height of a closed list from its font.
        if (l.width > 0 && l.kind != K::ComboBox) {
            EXPECT_EQ(r.right - r.left, l.width);
            EXPECT_EQ(r.bottom - r.top, l.height);
        }
        // The caption is the model's.
        if (const auto* c = dynamic_cast<const ui::TextControl*>(form->findControl(l.name))) {
            // Controls that are not a TextControl give a null cast above and have no caption to
            // compare.
            EXPECT_EQ(text(w), widen(c->text()));
        }
    }
}

TEST_F(Win32MainWindowTest, ChildrenShowTheModelAfterTheStartUp) {
    // A first start loads "Dampf-Lok": steam mode, steam picture, German.
    EXPECT_TRUE(ticked("dampf"));
    EXPECT_TRUE(ticked("tdampf"));
    EXPECT_FALSE(ticked("gashebel"));
    EXPECT_TRUE(IsWindowVisible(child("Image3")));
    EXPECT_FALSE(IsWindowVisible(child("Image1")));
    EXPECT_EQ(text(child("ComboBox1")), L"Dampf-Lok");
    EXPECT_EQ(text(child("ComboBox2")), L"Deutsch");
    EXPECT_EQ(SendMessageW(child("ComboBox2"), CB_GETCOUNT, 0, 0), 3);
    // The scroll bar becomes usable only once "nullbereich" is ticked, as the test of the typed
    // factor shows.
    EXPECT_FALSE(IsWindowEnabled(child("ScrollBar1")));
    // Sweeps over the model's controls. IsWindowVisible also takes the parents into account, so
    // this relies on the main window having been shown by the fixture.
    for (const ui::Control* c : form->controls()) {
        const HWND w = child(c->name());
        EXPECT_EQ(IsWindowVisible(w) != FALSE, c->visible()) << c->name();
        EXPECT_EQ(IsWindowEnabled(w) != FALSE, c->enabled()) << c->name();
    }
}

TEST_F(Win32MainWindowTest, ClickingAModeRadioRunsTheModelsHandler) {
    click("ubahn");
    EXPECT_TRUE(form->ubahn.checked());
    EXPECT_TRUE(ticked("ubahn"));
    EXPECT_FALSE(ticked("dampf")) << "the model, not the system, clears the others";
    // The subway mode shows the bail-off arrow and hides the throttle label.
    EXPECT_TRUE(IsWindowVisible(child("Label12")));
    EXPECT_FALSE(IsWindowVisible(child("Label11")));
    // Clicking the selected radio leaves it selected, as the model says.
    click("ubahn");
    EXPECT_TRUE(ticked("ubahn"));
}

TEST_F(Win32MainWindowTest, AMouseClickOnAModeRadioReachesTheModel) {
    // A real click through the system's input, at the radio's centre.
    const HWND radio = child("gashebel");
    // Real input goes to whatever window lies under the cursor, so this one has to be in front.
    SetForegroundWindow(window->handle());
    RECT r{};
    GetWindowRect(radio, &r);
    // The button events below carry no position of their own and act where the cursor is; it must
    // be moved first.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, input, sizeof(INPUT)), 2u);
    // SendInput only queues the events, and they arrive some time later. The loop therefore waits
    // in real time, waking on input or after 50 ms, and gives up after 5 seconds.
    const ULONGLONG until = GetTickCount64() + 5000;
    while (!form->gashebel.checked() && GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pump();
    }
    EXPECT_TRUE(form->gashebel.checked());
    EXPECT_TRUE(ticked("gashebel"));
}

TEST_F(Win32MainWindowTest, ChoosingALanguageChangesTheCaptionsAndIsStored) {
    // The operator picks "english" with the keys on the closed list.
    const HWND languages = child("ComboBox2");
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE that a
    // user's choice would cause is sent by hand afterwards.
    SendMessageW(languages, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(languages), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(languages), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(languages));
    EXPECT_EQ(form->ComboBox2.itemIndex(), 1);
    EXPECT_EQ(storedValue("SOFTWARE\\Levrix", "Sprache"), "english");
    EXPECT_EQ(text(child("Label6")), L"button occupancy");
    // The cast below is unchecked: names added to this list must belong to a TextControl.
    for (const char* name : {"dampf", "Label8", "Label2", "BitBtn3", "CheckBox7"}) {
        EXPECT_EQ(text(child(name)),
                  widen(static_cast<ui::TextControl*>(form->findControl(name))->text()))
            << name;
    }
    // Equality with the model would also hold if neither side had changed; this rules out that the
    // German caption is still there.
    EXPECT_NE(text(child("BitBtn3")), L"speichern");
}

TEST_F(Win32MainWindowTest, TypedFactorAndScrollBarReachTheModel) {
    const HWND edit = child("Edit2");
    SetFocus(edit);
    // Selects the whole text, so the first typed character replaces the old factor instead of
    // being added to it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const wchar_t c : std::wstring(L"7.5")) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    EXPECT_EQ(form->Edit2.text(), "7.5");
    click("BitBtn3");
    // The factor is stored under the profile loaded at the start, "Dampf-Lok", and only after the
    // click on the button that saves.
    EXPECT_EQ(storedValue("SOFTWARE\\Levrix\\Dampf-Lok", "gas"), "7.5");

    // The dead zone belongs to the combined modes.
    click("kombihebell");
    ASSERT_TRUE(IsWindowEnabled(child("nullbereich")));
    click("nullbereich");
    ASSERT_TRUE(form->nullbereich.checked());
    EXPECT_TRUE(ticked("nullbereich"));
    EXPECT_TRUE(IsWindowEnabled(child("ScrollBar1")));
    const HWND bar = child("ScrollBar1");
    // A scroll bar reports to its parent, with the bar's handle in lParam. The message itself
    // moves nothing: the position read from the bar below has to be set by the program.
    SendMessageW(GetParent(bar), WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(bar));
    EXPECT_EQ(form->ScrollBar1.position(), 121);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 121);
    EXPECT_EQ(text(child("Label15")), widen(form->Label15.text()));
}

TEST_F(Win32MainWindowTest, TabMovesThroughTheControlsInTableOrder) {
    std::vector<HWND> expected;
    for (const ui::ControlLayout& l : ui::formLayout()) {
        const HWND w = window->child(l.name);
        if ((GetWindowLongPtrW(w, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowVisible(w) &&
            IsWindowEnabled(w)) {
            expected.push_back(w);
        }
    }
    // Besides catching an almost empty list, this stops the test before front() and expected[1]
    // are used on too few entries.
    ASSERT_GT(expected.size(), 20u);
    std::vector<HWND> chain{expected.front()};
    // GetNextDlgTabItem wraps around at the end. Coming back to the first control early ends the
    // walk with a shorter chain, and the length limit ends it even if the walk circles without
    // meeting the first again.
    for (HWND w = expected.front(); chain.size() < expected.size();) {
        w = GetNextDlgTabItem(window->handle(), w, FALSE);
        if (w == expected.front()) {
            break;
        }
        chain.push_back(w);
    }
    EXPECT_EQ(chain, expected);

    // The Tab key itself moves the focus, whichever loop takes the message.
    SetForegroundWindow(window->handle());
    SetFocus(expected[0]);
    ASSERT_EQ(GetFocus(), expected[0]);
    // Posted, so that the key goes through a message loop as a typed one does. pump() does not
    // call IsDialogMessageW, so under it the focus moves only if the window's own code handles
    // Tab.
    PostMessageW(expected[0], WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(expected[0], WM_KEYUP, VK_TAB, 0);
    pump();
    EXPECT_EQ(GetFocus(), expected[1]);
}

TEST_F(Win32MainWindowTest, ALeverMoveShowsInTheReadoutAndTheLamp) {
    click("kombihebell");
    setLever(notchbox::report::kThrottle, 150);
    bool sawRed = false;
    // The handler already installed is copied into the lambda before being replaced, and is called
    // first so that its work still happens. The flag stays set once red was seen, as the lamp may
    // have changed again by the end of the run.
    form->Shape7.onStateChanged = [&, previous = form->Shape7.onStateChanged](ui::Control& c) {
        previous(c);
        sawRed = sawRed || form->Shape7.colour() == ui::Colour::Red;
    };
    loop.runUntil(loop.now() + 600);
    // Without this the next check would also pass if the lever had moved nothing and both texts
    // were still the old ones.
    EXPECT_NE(form->Label16.text(), "Position: 0");
    EXPECT_EQ(text(child("Label16")), widen(form->Label16.text()));
    EXPECT_TRUE(sawRed);
}

TEST_F(Win32MainWindowTest, ANewDpiScalesTheWholeLayout) {
    // What the system sends when the window moves to a monitor at 200 %.
    RECT r{};
    GetWindowRect(window->handle(), &r);
    // Both words of wParam carry the new DPI, and lParam the rectangle suggested for the window;
    // here that is simply its present one.
    SendMessageW(window->handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(window->dpi(), 192u);
    // (The window itself is asked for 850 x 1228 but kept within this small
    // screen; its children are placed as on a large one.)
    for (const char* name : {"Panel1", "BitBtn3", "gashebel", "Edit2", "Shape7"}) {
        const ui::ControlLayout* l = ui::findLayout(name);
        const RECT c = rectInParent(child(name));
        // The factor is 192 / 96 = 2, applied to the table's values at 96 DPI.
        EXPECT_EQ(c.left, 2 * l->x) << name;
        EXPECT_EQ(c.top, 2 * l->y) << name;
        EXPECT_EQ(c.right - c.left, 2 * l->width) << name;
    }
    // The captions' font scales too.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(child("Label6"), WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    // A negative lfHeight is a character height, so a larger font is a smaller number: 10 point at
    // 192 DPI is 10 * 192 / 72, about 27 pixels, and -27 is below the limit of -22.
    EXPECT_LE(lf.lfHeight, -2 * 11) << "10 point is 13 pixels at 96 DPI, at least 22 at 192";
}

TEST_F(Win32MainWindowTest, ClosingTheWindowClosesTheModel) {
    bool closed = false;
    window->onClosed = [&closed] { closed = true; };
    // Sent, not posted: the whole closing has run by the time the call returns, so the results can
    // be checked without pumping.
    SendMessageW(window->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(form->closed());
    EXPECT_TRUE(loop.quitting());
    EXPECT_EQ(window->handle(), nullptr);
}

// BitBtn1's context menu as the system shows it, seen and answered from a
// timer that the menu's own message loop runs.
class StartButtonMenuTest : public Win32MainWindowTest {
  protected:
    // What the timer read from one menu; the three lists run in parallel, one entry per item in
    // menu order.
    struct Shown {
        std::vector<std::wstring> texts;
        std::vector<bool> checked;
        std::vector<bool> grey;
    };
    // Without a watcher the check item is grey, so it is attached before a test opens the menu.
    StartButtonMenuTest() { form->setFocusWatcher(&watcher); }
    ~StartButtonMenuTest() override {
        // Still running when no menu appeared, as in the test of the click beside the button.
        if (timer_ != 0) {
            KillTimer(nullptr, timer_);
        }
        answering = nullptr;
        // The watcher is a member of this class and is destroyed before the base destructor calls
        // form->close(), so the form must let go of it here.
        form->setFocusWatcher(nullptr);
    }

    // Makes the next menu of this thread be read and answered with the item
    // at choice (0 the first; -1 closes it choosing nothing).
    void answerNextMenu(int choice) {
        // Clears the last answer, otherwise waitForAnswer() would return at once with the old
        // menu's contents.
        shown.reset();
        choice_ = choice;
        answering = this;
        // With no window given, the system picks the id, which is kept for KillTimer. The timer
        // repeats every 30 ms until a menu is found. It has to be armed before the menu opens,
        // since the menu's own loop may hold up the caller until it closes.
        timer_ = SetTimer(nullptr, 0, 30, &StartButtonMenuTest::menuTimer);
    }
    // A right click on BitBtn1 as the button's window procedure passes it on.
    void contextMenuMessage() {
        const HWND button = child("BitBtn1");
        RECT r{};
        GetWindowRect(button, &r);
        // The click point is in screen coordinates, as WM_CONTEXTMENU requires.
        SendMessageW(button, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(button),
                     MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // Waits until the menu has been answered, handling messages.
    bool waitForAnswer(ULONGLONG timeoutMs = 5000) {
        const ULONGLONG until = GetTickCount64() + timeoutMs;
        while (!shown && GetTickCount64() < until) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pump();
        }
        // The answer is set from inside the menu's loop, so control is back here only after that
        // loop has ended.
        return shown.has_value();
    }

    Win32FocusWatcher watcher{loop, 0};
    std::optional<Shown> shown;

  private:
    // A timer callback gets no pointer of the caller's, so the waiting fixture is found through
    // this static. It is null when no answer is due.
    static inline StartButtonMenuTest* answering = nullptr;
    int choice_ = -1;
    UINT_PTR timer_ = 0;

    static HWND popupMenuOfThisThread() {
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM lp) -> BOOL {
                // #32768 is the system's window class for popup menus.
                if (className(w) == L"#32768" && IsWindowVisible(w)) {
                    *reinterpret_cast<HWND*>(lp) = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    static void CALLBACK menuTimer(HWND, UINT, UINT_PTR id, DWORD) {
        const HWND popup = popupMenuOfThisThread();
        StartButtonMenuTest* self = answering;
        // The timer keeps running in this case and looks again 30 ms later.
        if (popup == nullptr || self == nullptr) {
            return;  // not open yet
        }
        // Stopped and forgotten before the menu is read, so one call of answerNextMenu() answers
        // one menu.
        KillTimer(nullptr, id);
        answering = nullptr;
        self->timer_ = 0;
        // The popup is only the window; MN_GETHMENU gives the menu it displays, from which the
        // items are read.
        const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        Shown s;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            s.texts.emplace_back(text);
            s.checked.push_back((state & MF_CHECKED) != 0);
            s.grey.push_back((state & MF_GRAYED) != 0);
        }
        // Recorded before the choice is made, so the ticks are those the operator saw and not the
        // result of choosing.
        self->shown = s;
        if (self->choice_ < 0) {
            // Ends the menu of the calling thread, which is why the callback must run on the
            // thread that opened it.
            EndMenu();
            return;
        }
        // The operator's keys in the menu: down to the item, Enter.
        for (int i = 0; i <= self->choice_; ++i) {
            // Nothing is highlighted at first, so item n needs n + 1 presses: for choice 1 the
            // loop posts two, the first reaching item 0 and the second item 1. The menu's loop
            // handles them after this callback returns.
            PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    }
};

struct MenuLanguageRow {
    const char* name;
    // Index into the language list ComboBox2.
    int language;
    const wchar_t* chooseSimulator;
    const wchar_t* keysOnlyInto;
};

class StartButtonMenuLanguage : public StartButtonMenuTest,
                                public ::testing::WithParamInterface<MenuLanguageRow> {};

TEST_P(StartButtonMenuLanguage, ShowsTheModelsItemsInTheWindowsLanguage) {
    // The language is set on the model directly; the menu is then expected to follow it when it
    // opens.
    ASSERT_TRUE(form->ComboBox2.choose(GetParam().language));
    answerNextMenu(-1);
    contextMenuMessage();
    ASSERT_TRUE(waitForAnswer()) << "no menu opened";
    EXPECT_EQ(shown->texts,
              (std::vector<std::wstring>{GetParam().chooseSimulator, GetParam().keysOnlyInto}));
    EXPECT_EQ(shown->checked, (std::vector<bool>{false, false}));
    EXPECT_EQ(shown->grey, (std::vector<bool>{false, false}));
    EXPECT_EQ(form->keysOnlyInto(), "") << "closed without a choice";
}

INSTANTIATE_TEST_SUITE_P(Languages, StartButtonMenuLanguage,
                         ::testing::Values(MenuLanguageRow{"German", 0, L"Simulator w\u00e4hlen...",
                                                           L"Tasten nur in den Simulator"},
                                           MenuLanguageRow{"English", 1, L"Choose simulator...",
                                                           L"Keys only into the simulator"},
                                           MenuLanguageRow{"Spanish", 2, L"Elegir simulador...",
                                                           L"Teclas solo al simulador"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartButtonMenuTest, OpensOnTheDisabledButtonAndItsCheckItemTurnsTheGuardOnAndOff) {
    // After the start the button is disabled for the rest of the run.
    click("BitBtn1");
    ASSERT_FALSE(IsWindowEnabled(child("BitBtn1")));

    // A real right click on it, through the system's input.
    SetForegroundWindow(window->handle());
    const HWND button = child("BitBtn1");
    RECT r{};
    GetWindowRect(button, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Armed before the click is sent, so that the timer is there when the menu opens.
    answerNextMenu(1);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    // A disabled window gets no mouse input; the system gives the click to its parent. The menu
    // can appear only if the parent works out that the click fell on the button.
    ASSERT_EQ(SendInput(2, input, sizeof(INPUT)), 2u);
    ASSERT_TRUE(waitForAnswer()) << "no menu opened on the disabled button";
    EXPECT_EQ(shown->checked, (std::vector<bool>{false, false}));
    // The guard is on for the simulator, whose window does not have the
    // focus: this window has.
    EXPECT_EQ(form->keysOnlyInto(), "train.exe");
    EXPECT_TRUE(form->waitingForSimulatorWindow());
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue), "train.exe");

    // Shown checked the next time; chosen again, it turns the guard off.
    answerNextMenu(1);
    contextMenuMessage();
    ASSERT_TRUE(waitForAnswer());
    // Read while the guard was still on; choosing the item afterwards turned it off, as the next
    // checks show.
    EXPECT_EQ(shown->checked, (std::vector<bool>{false, true}));
    EXPECT_EQ(form->keysOnlyInto(), "");
    EXPECT_FALSE(form->waitingForSimulatorWindow());

    // Where the focus cannot be told, the item is grey.
    form->setFocusWatcher(nullptr);
    answerNextMenu(-1);
    contextMenuMessage();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(shown->grey, (std::vector<bool>{false, true}));
}

TEST_F(StartButtonMenuTest, ARightClickBesideTheButtonOpensNoMenu) {
    const HWND button = child("BitBtn1");
    RECT r{};
    GetWindowRect(button, &r);
    answerNextMenu(-1);
    // The point lies 5 pixels left of and above the button's corner, and the message names the
    // panel.
    SendMessageW(child("Panel1"), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child("Panel1")),
                 MAKELPARAM(r.left - 5, r.top - 5));
    // 300 ms covers about ten looks of the 30 ms timer, so a menu that did open would be noticed.
    EXPECT_FALSE(waitForAnswer(300));
}

}  // namespace
}  // namespace levrix::gui
