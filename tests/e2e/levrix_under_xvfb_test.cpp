// levrix as a person runs it: the real program on a private X server, keys
// through XTest to a window that has the focus, the controller played from a
// scenario file in real time. The keys must be the ones levrix-replay
// computes for the same scenario in virtual time.

#include <gtest/gtest.h>
// Xlib after gtest: it defines None, Bool and True as macros.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/scan_codes.h"
#include "receiving_window.h"
#include "support/child_process.h"
#include "xvfb_server.h"

extern char** environ;

namespace levrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_x::KeyEvent;
using testing_x::ReceivingWindow;
using testing_x::XvfbServer;

// One key as the trace gives it: pressed or released, set-1 scan code.
struct Key {
    bool down;
    unsigned scan;
    friend bool operator==(const Key&, const Key&) = default;
};
std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << (k.down ? "down " : "up ") << k.scan;
}

unsigned keycodeOf(unsigned scan) {
    return static_cast<unsigned>(xKeycodeFor(static_cast<ScanCode>(scan)));
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using test_support::Child;

class LevrixUnderXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            if (testing_x::findProgram("Xvfb").empty()) {
                GTEST_SKIP() << server_.error();
            }
            FAIL() << server_.error();
        }
        ASSERT_TRUE(server_.turnAutoRepeatOff()) << server_.error();
        dir_ = fs::temp_directory_path() /
               ("levrix-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        window_.emplace(server_.display());
        ASSERT_NE(window_->display(), nullptr);
    }
    void TearDown() override {
        window_.reset();
        if (!HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    fs::path writeScenario(const std::string& text) {
        const fs::path p = dir_ / "scenario.scn";
        std::ofstream(p) << text;
        return p;
    }

    // The keys levrix-replay computes for the scenario, on a first start, or
    // with the settings file given.
    std::vector<Key> replayKeys(const fs::path& scenario, const fs::path& settings = {}) {
        std::vector<std::string> args = {LEVRIX_REPLAY};
        if (!settings.empty()) {
            args.insert(args.end(), {"--settings", settings.string()});
        }
        args.push_back(scenario.string());
        Child replay(args, {}, dir_ / "replay.out", dir_ / "replay.err");
        EXPECT_EQ(replay.wait(60s), 0) << readFile(dir_ / "replay.err");
        std::vector<Key> keys;
        std::istringstream lines(readFile(dir_ / "replay.out"));
        std::string time, what;
        unsigned scan = 0;
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream l(line);
            if (l >> time >> what >> scan && (what == "down" || what == "up")) {
                keys.push_back({what == "down", scan});
            }
        }
        return keys;
    }

    std::unique_ptr<Child> startLevrix(const fs::path& scenario) {
        auto child = std::make_unique<Child>(
            std::vector<std::string>{LEVRIX, "--device", "replay:" + scenario.string(), "--keys",
                                     "xtest", "--settings", (dir_ / "settings.reg").string()},
            std::vector<std::string>{"DISPLAY=" + server_.display(),
                                     "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string()},
            dir_ / "levrix.out", dir_ / "levrix.err");
        EXPECT_GT(child->pid(), 0);
        return child;
    }

    // Levrix's own window takes the focus when it shows (there is no window
    // manager); the receiving window takes it back, as the operator clicks
    // into the simulator.
    void waitForLevrixWindowThenFocusReceiver() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (levrixWindowShown()) {
                std::this_thread::sleep_for(100ms);
                window_->takeFocus();
                ASSERT_TRUE(window_->hasFocus());
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "levrix's window did not show: " << readFile(dir_ / "levrix.err");
    }

    bool levrixWindowShown() {
        Display* d = window_->display();
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a;
                if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
                    found = std::string(name) == "LEVRIX" &&
                            XGetWindowAttributes(d, children[i], &a) != 0 &&
                            a.map_state == IsViewable;
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    XvfbServer server_;
    std::optional<ReceivingWindow> window_;
    fs::path dir_;
};

TEST_F(LevrixUnderXvfb, KeysArriveAsTheReplayComputesThemEachHeldForItsPulse) {
    // Keys start well after the window has shown and the focus moved back.
    const fs::path scenario = writeScenario(
        "at 2500\npress 1\nat 2700\nrelease 1\npress 2\nat 2900\nrelease 2\npress 9\n"
        "at 3100\nrelease 9\npress 20\nat 3300\nrelease 20\n");
    const std::vector<Key> expected = replayKeys(scenario);
    ASSERT_GE(expected.size(), 10u);

    auto levrix = startLevrix(scenario);
    waitForLevrixWindowThenFocusReceiver();
    const std::vector<KeyEvent> got = window_->keys(expected.size(), 20s);
    std::vector<Key> seen;
    for (const KeyEvent& e : got) {
        seen.push_back({e.down, e.keycode});
    }
    std::vector<Key> expectedKeycodes;
    for (const Key& k : expected) {
        expectedKeycodes.push_back({k.down, keycodeOf(k.scan)});
    }
    EXPECT_EQ(seen, expectedKeycodes) << readFile(dir_ / "levrix.err");
    EXPECT_TRUE(window_->keys(1, 300ms).empty()) << "a key event too many";

    // Every single key (not a chord) is held for the 50 ms pulse. The server
    // stamps each event when it gets to it, so on a busy machine one late
    // press can shorten (or a late release lengthen) the hold it sees: the
    // typical hold must be the pulse's.
    std::vector<long> holds;
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        if (got[i].down && !got[i + 1].down && got[i].keycode == got[i + 1].keycode) {
            holds.push_back(static_cast<long>(got[i + 1].time) - static_cast<long>(got[i].time));
        }
    }
    ASSERT_FALSE(holds.empty());
    std::sort(holds.begin(), holds.end());
    const long median = holds[holds.size() / 2];
    EXPECT_GE(median, 35);
    EXPECT_LE(median, 300);

    kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << readFile(dir_ / "levrix.err");
    const std::string log = readFile(dir_ / "levrix.err");
    EXPECT_NE(log.find("levrix: keys: xtest"), std::string::npos) << log;
}

// An operator's own key set in the settings file, named by the profile the
// program starts with: the buttons type its chords, sequences, held keys and
// keys beyond the built-in tables into the focused window, as levrix-replay
// computes them with the same settings.
TEST_F(LevrixUnderXvfb, AKeySetOfTheOperatorsOwnTypesItsKeys) {
    const fs::path setup = dir_ / "setup.scn";
    std::ofstream(setup)
        << "at 0\n"
           "store-set \"SOFTWARE\\\\Levrix Keysets\\\\MySim\" button.1 Shift+Q\n"
           "store-set \"SOFTWARE\\\\Levrix Keysets\\\\MySim\" button.2 \"P,Tab+Enter\"\n"
           "store-set \"SOFTWARE\\\\Levrix Keysets\\\\MySim\" button.9 NumEnter\n"
           "store-set \"SOFTWARE\\\\Levrix Keysets\\\\MySim\" button.20 hold:Home\n"
           "store-set \"SOFTWARE\\\\Levrix\\\\Dampf-Lok\" keyset MySim\n"
           "quit\n";
    Child made({LEVRIX_REPLAY, "--settings", (dir_ / "settings.reg").string(), setup.string()}, {},
               dir_ / "setup.out", dir_ / "setup.err");
    ASSERT_EQ(made.wait(60s), 0) << readFile(dir_ / "setup.err");
    fs::copy_file(dir_ / "settings.reg", dir_ / "replay.reg");

    const fs::path scenario = writeScenario(
        "at 2500\npress 1\nat 2700\nrelease 1\npress 2\nat 3000\nrelease 2\npress 9\n"
        "at 3200\nrelease 9\npress 20\nat 3400\nrelease 20\n");
    const std::vector<Key> expected = replayKeys(scenario, dir_ / "replay.reg");
    // Shift+Q, then P, Tab+Enter, then keypad Enter, then Home held.
    ASSERT_GE(expected.size(), 14u);
    EXPECT_EQ(expected[0], (Key{true, 42}));
    EXPECT_EQ(expected[1], (Key{true, 16}));
    EXPECT_NE(std::find(expected.begin(), expected.end(), Key{true, 156}), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), Key{false, 199}), expected.end());

    auto levrix = startLevrix(scenario);
    waitForLevrixWindowThenFocusReceiver();
    // The X server drops the press of a key that is already down: the held
    // button's repeats arrive as one press.
    std::vector<Key> expectedKeycodes;
    std::set<unsigned> down;
    for (const Key& k : expected) {
        if (k.down && !down.insert(k.scan).second) {
            continue;
        }
        if (!k.down) {
            down.erase(k.scan);
        }
        expectedKeycodes.push_back({k.down, keycodeOf(k.scan)});
    }
    std::vector<Key> seen;
    for (const KeyEvent& e : window_->keys(expectedKeycodes.size(), 20s)) {
        seen.push_back({e.down, e.keycode});
    }
    EXPECT_EQ(seen, expectedKeycodes) << readFile(dir_ / "levrix.err");
    EXPECT_TRUE(window_->keys(1, 300ms).empty()) << "a key event too many";
    kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << readFile(dir_ / "levrix.err");
    EXPECT_TRUE(window_->keysDown().empty());
}

TEST_F(LevrixUnderXvfb, SigtermInTheMiddleOfAPulseLeavesNoKeyHeld) {
    // The train brake lever far from its notch: a long run of pulses.
    const fs::path scenario = writeScenario("at 2500\nlever autobrake 200\n");
    auto levrix = startLevrix(scenario);
    waitForLevrixWindowThenFocusReceiver();

    // Wait for a press of the pulse run, then end levrix while it is held.
    std::vector<KeyEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int pulsesSeen = 0;
    while (pulsesSeen < 3 && std::chrono::steady_clock::now() < deadline) {
        for (const KeyEvent& e : window_->keys(1, 100ms)) {
            got.push_back(e);
            if (e.down && e.keycode == keycodeOf(40)) {
                ++pulsesSeen;
            }
        }
    }
    ASSERT_EQ(pulsesSeen, 3) << readFile(dir_ / "levrix.err");
    kill(levrix->pid(), SIGTERM);
    ASSERT_EQ(levrix->wait(20s), 0) << readFile(dir_ / "levrix.err");

    for (const KeyEvent& e : window_->keys(100, 500ms)) {
        got.push_back(e);
    }
    int held = 0;
    for (const KeyEvent& e : got) {
        held += e.down ? 1 : -1;
    }
    EXPECT_EQ(held, 0) << "presses without their release";
    EXPECT_TRUE(window_->keysDown().empty());
    EXPECT_NE(readFile(dir_ / "levrix.err").find("signal 15"), std::string::npos);
}

TEST_F(LevrixUnderXvfb, ASecondStartRaisesTheFirstAndEnds) {
    const fs::path scenario = writeScenario("at 100\n");
    auto first = startLevrix(scenario);
    waitForLevrixWindowThenFocusReceiver();
    Child second({LEVRIX, "--device", "replay:" + scenario.string(), "--keys", "print"},
                 {"DISPLAY=" + server_.display(), "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string()},
                 dir_ / "second.out", dir_ / "second.err");
    EXPECT_EQ(second.wait(20s), 0);
    EXPECT_NE(readFile(dir_ / "second.err").find("already running"), std::string::npos)
        << readFile(dir_ / "second.err");
    EXPECT_EQ(first->wait(200ms), std::nullopt) << "the first one keeps running";
    kill(first->pid(), SIGTERM);
    EXPECT_EQ(first->wait(20s), 0);
}

}  // namespace
}  // namespace levrix
