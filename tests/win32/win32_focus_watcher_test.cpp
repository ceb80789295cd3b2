// The focus guard's watcher under Wine: the foreground moving between the
// stand-in simulator running as train.exe, another program (the stand-in as
// other.exe) and a window of this process, which stands for LEVRIX's own.

#include "platform/win32_focus_watcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_receiver.h"
#include "platform/win32_event_loop.h"
#include "standin_process.h"

namespace levrix {
namespace {

using testing_win32::StandInProcess;

struct WatchRow {
    const char* name;
    // The watcher's poll period; 0: the foreground events alone.
    Millis pollMs;
    // Whether the test raises the foreground event after each move, as
    // Windows does and Wine 8 does not.
    bool raiseEvents;
};

void PrintTo(const WatchRow& row, std::ostream* os) {
    *os << row.name;
}

class Win32FocusWatcherTest : public ::testing::TestWithParam<WatchRow> {
  protected:
    // Brings window to the front, and waits until the watcher has told of
    // one more change or a second has passed.
    void moveTo(HWND window) {
        const std::size_t told = seen.size();
        ASSERT_TRUE(SetForegroundWindow(window));
        // Another process's window comes to the front when that process
        // has handled the activation.
        for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) {
            loop.delay(10);
        }
        ASSERT_EQ(GetForegroundWindow(), window);
        if (GetParam().raiseEvents) {
            NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
        }
        for (int i = 0; i < 50 && seen.size() == told; ++i) {
            loop.delay(20);
        }
    }

    Win32EventLoop loop;
    testing_win32::ScratchFolder work;
    std::vector<bool> seen;
};

TEST_P(Win32FocusWatcherTest, TellsWhetherTheForegroundWindowIsTheSimulators) {
    StandInProcess train(testing_win32::standInCopy("programs", L"train.exe"), work.path());
    StandInProcess other(testing_win32::standInCopy("programs", L"other.exe"), work.path());
    testing_win32::KeyReceiver own(L"LEVRIX");
    loop.delay(100);

    EXPECT_EQ(programFileNameOf(train.window()), "train.exe");
    EXPECT_EQ(programFileNameOf(other.window()), "other.exe");
    EXPECT_EQ(programFileNameOf(own.hwnd()), "win32_focus_watcher_tests.exe");
    EXPECT_EQ(programFileNameOf(nullptr), "");

    Win32FocusWatcher watcher(loop, GetParam().pollMs);
    ASSERT_TRUE(SetForegroundWindow(own.hwnd()));
    // Any case of the name.
    watcher.watch("TRAIN.exe", [this](bool focused) { seen.push_back(focused); });
    EXPECT_EQ(watcher.polling(), GetParam().pollMs > 0);
    ASSERT_EQ(seen, std::vector<bool>{false}) << "the state at once";

    moveTo(train.window());
    moveTo(other.window());
    moveTo(train.window());
    moveTo(own.hwnd());  // LEVRIX's own window is not the simulator's
    moveTo(train.window());
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, false, true}));

    // Stopped: no more news.
    watcher.stop();
    EXPECT_FALSE(watcher.polling());
    moveTo(other.window());
    loop.delay(300);
    EXPECT_EQ(seen.size(), 6u);
}

// The look before a key: the foreground now, also before any notice of the
// move (no event raised, no poll). What it answered counts as told.
TEST(Win32FocusWatcherNow, AnswersTheForegroundBeforeItsNoticeAndCountsAsTold) {
    Win32EventLoop loop;
    testing_win32::ScratchFolder work;
    StandInProcess train(testing_win32::standInCopy("programs", L"train.exe"), work.path());
    StandInProcess other(testing_win32::standInCopy("programs", L"other.exe"), work.path());
    loop.delay(100);
    // Asked again while it has not taken: Wine gives the foreground to a
    // process that has just started once it has handled its activation,
    // which can be after the window asked for here got it.
    const auto bringToFront = [&loop](HWND window) {
        for (int i = 0; i < 200 && GetForegroundWindow() != window; ++i) {
            if (i % 10 == 0) {
                SetForegroundWindow(window);
            }
            loop.delay(10);
        }
        ASSERT_EQ(GetForegroundWindow(), window);
    };
    bringToFront(train.window());

    std::vector<bool> seen;
    Win32FocusWatcher watcher(loop, 0);
    watcher.watch("train.exe", [&seen](bool focused) { seen.push_back(focused); });
    ASSERT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(watcher.focusedNow());

    bringToFront(other.window());
    EXPECT_FALSE(watcher.focusedNow());
    // The notice that follows tells nothing new.
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, other.window(), OBJID_WINDOW, CHILDID_SELF);
    loop.delay(100);
    EXPECT_EQ(seen, std::vector<bool>{true});

    bringToFront(train.window());
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, train.window(), OBJID_WINDOW, CHILDID_SELF);
    for (int i = 0; i < 50 && seen.size() < 2; ++i) {
        loop.delay(20);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

// The foreground events alone, raised as Windows raises them; and the poll
// alone, which is what follows the foreground under Wine 8.
INSTANTIATE_TEST_SUITE_P(Ways, Win32FocusWatcherTest,
                         ::testing::Values(WatchRow{"SystemEvents", 0, true},
                                           WatchRow{"WinePoll", Win32FocusWatcher::kFallbackPollMs,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
