/*
 * Plays scenario text against a scripted controller, a settings store and a virtual clock, and
 * checks what the host program would see at each moment. Loading parses the text and throws on a
 * line it refuses; setUp then applies the device line and the store lines that precede the timed
 * part; start fixes the moment from which the remaining lines count their times. From there the
 * lines play as a test runs the shared loop forward, reaching the host through the device and the
 * callbacks for plugging, restarting and errors. The last group loads from real paths in a
 * temporary folder instead.
 */
#include "replay/live_scenario.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "runtime/virtual_event_loop.h"

namespace levrix::replay {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The program's side: its loop, its store, and a clock that does not start
// at 0, so that times measured from start() and from the loop differ.
class LiveScenarioTest : public ::testing::Test {
  protected:
    static constexpr Millis kStart = 1000;

    // The stream ends with this function, so the scenario must have read all its text by the time
    // the constructor returns. The name given here is the one that error messages put before the
    // line number.
    std::unique_ptr<LiveScenario> load(const std::string& text) {
        std::istringstream in(text);
        return std::make_unique<LiveScenario>(loop, in, "live.scn");
    }
    // setUp comes before the clock moves and start after it, so a line "at 100" is due at loop
    // time 1100. Callbacks can still be set on the returned scenario, because nothing plays until
    // the test runs the loop.
    std::unique_ptr<LiveScenario> startAt1000(const std::string& text) {
        auto s = load(text);
        s->setUp(store);
        loop.runUntil(kStart);
        s->start();
        return s;
    }
    // A key that does not open gives nullopt, so comparing the result with a text fails the check
    // instead of dereferencing null.
    std::optional<std::string> stored(const std::string& path, const std::string& name) {
        auto key = store.openKey(path, OpenMode::Existing);
        return key ? key->readString(name) : std::nullopt;
    }

    VirtualEventLoop loop;
    MemorySettingsStore store;
};

Bytes stateWith(int offset, std::uint8_t value) {
    Bytes b(notchbox::report::kInputLength, 0);
    b[static_cast<std::size_t>(offset)] = value;
    return b;
}

// The lever line is due at 1000 + 100 = 1100, and "wait 50" moves the switch line to 1150. Each is
// checked one millisecond early as well as on time. The queue grows by one report for each line
// played, from 1 to 3.
TEST_F(LiveScenarioTest, LinesPlayAtTheirTimesCountedFromStart) {
    auto s = startAt1000(
        "at 100\n"
        "lever throttle 50\n"
        "wait 50\n"
        "switch 2 200\n");
    const auto& dev = s->scriptedDevice();
    const int c = s->controllerIndex();
    const Bytes zero(notchbox::report::kInputLength, 0);

    loop.runUntil(kStart + 99);
    EXPECT_EQ(dev.state(c), zero);
    EXPECT_EQ(dev.queued(c), 1u);  // the report a fresh controller has ready

    loop.runUntil(kStart + 100);
    EXPECT_EQ(dev.state(c), stateWith(notchbox::report::kThrottle, 50));
    EXPECT_EQ(dev.queued(c), 2u);

    loop.runUntil(kStart + 149);
    EXPECT_EQ(dev.queued(c), 2u);
    EXPECT_FALSE(s->finished());
    loop.runUntil(kStart + 150);
    EXPECT_EQ(dev.state(c)[notchbox::report::kSwitch2], 200);
    EXPECT_EQ(dev.queued(c), 3u);
    EXPECT_TRUE(s->finished());
    // Nothing is left armed: the program goes on without the scenario.
    EXPECT_EQ(loop.nextDue(), -1);
}

// Running the loop to 5000 before start must not use up the line. It has no time of its own, so it
// is due at the moment of start, and runDue plays it without moving the clock.
TEST_F(LiveScenarioTest, NothingPlaysBeforeStart) {
    auto s = load("lever reverser 9\n");
    s->setUp(store);
    loop.runUntil(5000);
    EXPECT_EQ(s->scriptedDevice().state(s->controllerIndex())[notchbox::report::kReverser], 0);
    s->start();
    loop.runDue();
    EXPECT_EQ(s->scriptedDevice().state(s->controllerIndex())[notchbox::report::kReverser], 9);
}

// The queue shows the order that the final state would hide. Button 9 is the lowest bit of the
// second button byte. The two-byte report line is filled up with zeros and replaces the whole
// state, which also lifts button 9; the release then changes nothing but still queues a report,
// hence the same bytes twice.
TEST_F(LiveScenarioTest, LinesDueTogetherPlayInFileOrder) {
    auto s = startAt1000(
        "at 10\n"
        "press 9\n"
        "report 00 07\n"
        "release 9\n");
    auto& hid = s->device();
    const int handle = s->scriptedDevice().handleOf(s->controllerIndex());
    loop.runUntil(kStart + 10);
    // The controller has to be opened before it can be read. The first report out is the all-zero
    // one that a fresh controller has ready.
    ASSERT_EQ(hid.SetupInterface(handle), notchbox::qxe::kOk);
    std::vector<Bytes> reports;
    Bytes buffer(notchbox::report::kInputLength);
    while (hid.ReadData(handle, buffer) == notchbox::qxe::kOk) {
        reports.push_back(buffer);
    }
    Bytes reportLine(notchbox::report::kInputLength, 0);
    reportLine[1] = 7;
    EXPECT_EQ(reports, (std::vector<Bytes>{Bytes(notchbox::report::kInputLength, 0),
                                           stateWith(notchbox::report::kButtons + 1, 0x01),
                                           reportLine, reportLine}));
}

// The first two lines stand before any timed line, so setUp alone applies them, the deletion
// taking a key that has a subkey. The last waits for 1200 and is checked at 1199 too. The path is
// quoted in one line and bare in the other, and both name the same key.
TEST_F(LiveScenarioTest, SetupStoreLinesReachTheStoreBeforeStartAndLaterOnesAtTheirTime) {
    ASSERT_NO_THROW(store.openKey("SOFTWARE\\Old\\Sub", OpenMode::Create)->close());
    auto s = load(
        "store-set \"SOFTWARE\\Levrix\" Sprache english\n"
        "store-delete SOFTWARE\\Old\n"
        "at 200\n"
        "store-set SOFTWARE\\Levrix Sprache deutsch\n");
    s->setUp(store);
    EXPECT_EQ(stored("SOFTWARE\\Levrix", "Sprache"), "english");
    EXPECT_FALSE(store.keyExists("SOFTWARE\\Old"));
    loop.runUntil(kStart);
    s->start();
    loop.runUntil(kStart + 199);
    EXPECT_EQ(stored("SOFTWARE\\Levrix", "Sprache"), "english");
    loop.runUntil(kStart + 200);
    EXPECT_EQ(stored("SOFTWARE\\Levrix", "Sprache"), "deutsch");
}

struct SetupRow {
    const char* name;
    const char* text;
    std::int32_t enumeration;  // what EnumerateQXE answers
    bool delivers;             // the opened controller has a report to read
};

class LiveScenarioSetup : public LiveScenarioTest,
                          public ::testing::WithParamInterface<SetupRow> {};

TEST_P(LiveScenarioSetup, DeviceLineSetsUpTheController) {
    auto s = load(GetParam().text);
    s->setUp(store);
    std::array<notchbox::DeviceRecord, notchbox::qxe::kMaxDevices> records{};
    std::int32_t count = 0;
    auto& hid = s->device();
    ASSERT_EQ(hid.EnumerateQXE(notchbox::ControllerVendorId, records, count),
              GetParam().enumeration);
    // Without a successful enumeration there is no record to open, so the rest applies to the
    // present and silent controllers. A silent one is listed and opens like the other, but its
    // first read yields nothing.
    if (GetParam().enumeration != notchbox::qxe::kOk) {
        return;
    }
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].productId(), notchbox::ControllerProductId);
    EXPECT_EQ(records[0].usageCode(), notchbox::ControllerUsageCode);
    ASSERT_EQ(hid.SetupInterface(records[0].handle()), notchbox::qxe::kOk);
    Bytes buffer(notchbox::report::kInputLength);
    EXPECT_EQ(hid.ReadData(records[0].handle(), buffer) == notchbox::qxe::kOk, GetParam().delivers);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LiveScenarioSetup,
    ::testing::Values(SetupRow{"NoLine_Present", "at 0\n", notchbox::qxe::kOk, true},
                      SetupRow{"Absent", "device absent\n", notchbox::qxe::kNoDevice, false},
                      SetupRow{"Silent", "device silent\n", notchbox::qxe::kOk, false},
                      SetupRow{"EnumFail", "device enumfail\n", notchbox::qxe::kFailed, false},
                      SetupRow{"LastLineHolds", "device absent\ndevice present\n",
                               notchbox::qxe::kOk, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Plugging gives the controller a new handle, so one kept from before the unplugging no longer
// names it. The callback checks the handle itself, which proves that the device is back before the
// host is told.
TEST_F(LiveScenarioTest, UnplugAndPlugChangeTheDeviceAndPlugCallsOnPlugged) {
    auto s = startAt1000(
        "at 100\n"
        "unplug\n"
        "at 300\n"
        "plug\n");
    const int c = s->controllerIndex();
    const std::int32_t before = s->scriptedDevice().handleOf(c);
    std::vector<Millis> plugged;
    s->onPlugged = [&] {
        // The controller is back when the program hears of it.
        EXPECT_NE(s->scriptedDevice().handleOf(c), before);
        plugged.push_back(loop.now());
    };
    std::array<notchbox::DeviceRecord, notchbox::qxe::kMaxDevices> records{};
    std::int32_t count = 0;
    loop.runUntil(kStart + 100);
    EXPECT_EQ(s->device().EnumerateQXE(notchbox::ControllerVendorId, records, count),
              notchbox::qxe::kNoDevice);
    loop.runUntil(kStart + 299);
    EXPECT_TRUE(plugged.empty());
    loop.runUntil(kStart + 300);
    EXPECT_EQ(plugged, std::vector<Millis>{kStart + 300});
    EXPECT_EQ(s->device().EnumerateQXE(notchbox::ControllerVendorId, records, count),
              notchbox::qxe::kOk);
}

// The delay inside the callback runs the loop from 1010 to 1110, past the plug line due at 1060.
// That line must wait until the callback returns, so it is logged at 1110 and after "restarted",
// not in the middle of the restart.
TEST_F(LiveScenarioTest, RestartCallsTheHostAndALineDueMeanwhilePlaysAfterIt) {
    auto s = startAt1000(
        "at 10\n"
        "restart\n"
        "wait 50\n"
        "plug\n");
    std::vector<std::string> log;
    s->onRestart = [&] {
        log.push_back("restart " + std::to_string(loop.now()));
        loop.delay(100);  // the control waits for the first report
        log.push_back("restarted " + std::to_string(loop.now()));
    };
    s->onPlugged = [&] { log.push_back("plugged " + std::to_string(loop.now())); };
    loop.runUntil(kStart + 500);
    EXPECT_EQ(log, (std::vector<std::string>{"restart 1010", "restarted 1110", "plugged 1110"}));
}

TEST_F(LiveScenarioTest, AFailingLineIsReportedWithItsLineAndTheRestStillPlays) {
    auto s = startAt1000(
        "at 10\n"
        "restart\n"
        "lever bailoff 77\n");
    std::vector<std::string> errors;
    s->onError = [&](const std::string& e) { errors.push_back(e); };
    s->onRestart = [] { throw notchbox::ControlError(13, "Motrix", "Enumeration failed"); };
    loop.runUntil(kStart + 10);
    EXPECT_EQ(errors, std::vector<std::string>{"live.scn:2: Enumeration failed"});
    EXPECT_EQ(s->scriptedDevice().state(s->controllerIndex())[notchbox::report::kBailOff], 77);
}

struct RefusedRow {
    const char* name;
    const char* text;
    const char* error;
};

class LiveScenarioRefused : public LiveScenarioTest,
                            public ::testing::WithParamInterface<RefusedRow> {};

// Loading alone must throw; neither setUp nor start is called. The whole message is compared, so a
// change of wording in the parser has to be made in the table as well.
TEST_P(LiveScenarioRefused, TheFileIsRefusedWithLineAndReason) {
    try {
        load(GetParam().text);
        FAIL() << "the scenario was accepted";
    } catch (const ScenarioFileError& e) {
        EXPECT_STREQ(e.what(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LiveScenarioRefused,
    ::testing::Values(
        RefusedRow{"Click", "at 0\nlever throttle 3\nclick gashebel\n",
                   "live.scn:3: \"click\" is an operator command; in the live program the "
                   "operator uses the window, so a live scenario cannot hold it"},
        RefusedRow{"QuitAfterLaterErrors", "# only a comment\nquit\nlever x 1\n",
                   "live.scn:2: \"quit\" is an operator command; in the live program the "
                   "operator uses the window, so a live scenario cannot hold it"},
        RefusedRow{"DumpStore", "dump-store\n",
                   "live.scn:1: \"dump-store\" is an operator command; in the live program the "
                   "operator uses the window, so a live scenario cannot hold it"},
        RefusedRow{"UnknownCommand", "jump 3\n", "live.scn:1: unknown command \"jump\""},
        RefusedRow{"LeverValue", "at 5\n\nlever throttle 300\n",
                   "live.scn:3: VALUE must be a decimal number from 0 to 255, not \"300\""},
        RefusedRow{"ReportTooLong", "report 0 1 2 3 4 5 6 7 8 9 a b c d e\n",
                   "live.scn:1: usage: report B0 B1 ... (1 to 14 hexadecimal bytes)"},
        RefusedRow{"TimeBackwards", "at 100\nwait 10\nat 109\n",
                   "live.scn:3: time cannot go backwards: 109 is before 110"},
        RefusedRow{"DeviceAfterStart", "at 0\ndevice absent\n",
                   "live.scn:2: \"device\" sets up the controller and must come before the "
                   "first other command"},
        RefusedRow{"BadStorePath", "store-set \\Levrix a b\n",
                   "live.scn:1: invalid settings key path \"\\Levrix\": it has an empty name (a "
                   "leading, trailing or doubled backslash)"},
        RefusedRow{"RestartWithArgument", "restart now\n", "live.scn:1: usage: restart"},
        RefusedRow{"OpenQuote", "at 0\nstore-delete \"SOFTWARE\n",
                   "live.scn:2: unterminated quoted text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever is not a regular file of a sane size is refused, with the reason,
// before anything is read: a FIFO would block the start, /dev/zero would never
// end, a huge file would take the memory.
class LiveScenarioFile : public ::testing::Test {
  protected:
    // The process id and test name keep tests that run side by side out of each other's folder.
    // Removing it first clears what an earlier run with the same id may have left.
    LiveScenarioFile() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("levrix-test-live-" + std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~LiveScenarioFile() override { std::filesystem::remove_all(dir_); }

    // The message of the refusal, or "" when the file was read.
    std::string refusal(const std::filesystem::path& p) {
        VirtualEventLoop loop;
        try {
            LiveScenario::fromFile(loop, p.string());
        } catch (const ScenarioFileError& e) {
            return e.what();
        }
        return "";
    }

    std::filesystem::path dir_;
};

TEST_F(LiveScenarioFile, WhatIsNotARegularFileOfASaneSizeIsRefusedWithTheReason) {
    const std::filesystem::path fifo = dir_ / "fifo.scn";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = dir_ / "huge.scn";
    {
        std::ofstream out(huge);
        const std::string line = "wait 1\n";
        // The last line is written while n is still within the limit, so the file ends 1 to 7
        // bytes beyond it. Its lines are valid, which leaves the size as the reason to refuse it.
        // The enclosing block closes the stream, so the full size is on disk before the check.
        for (std::size_t n = 0; n <= kMaxScenarioFileSize; n += line.size()) {
            out << line;
        }
    }
    const std::filesystem::path missing = dir_ / "missing.scn";
    struct Row {
        std::filesystem::path file;
        std::string reason;
    };
    for (const Row& row : {
             Row{missing, "there is no such file"},
             Row{dir_, "it is a folder"},
             Row{fifo, "it is not a regular file (a device, a FIFO or a socket)"},
             Row{"/dev/zero", "it is not a regular file (a device, a FIFO or a socket)"},
             Row{huge, "it is larger than 8 MB, far more than a recorded session holds"},
         }) {
        EXPECT_EQ(refusal(row.file),
                  row.file.string() + ": cannot open the scenario file: " + row.reason);
    }
}

TEST_F(LiveScenarioFile, ARegularFileIsReadAndItsLinesNamedByTheFile) {
    const std::filesystem::path good = dir_ / "good.scn";
    // The temporary stream is closed at the end of the statement, so the text is on disk before it
    // is read back.
    std::ofstream(good) << "at 100\npress 1\n";
    EXPECT_EQ(refusal(good), "");
    const std::filesystem::path bad = dir_ / "bad.scn";
    std::ofstream(bad) << "at 100\nfrobnicate\n";
    // Finding the text at position 0 makes this a prefix check: path and line number are fixed,
    // the reason after them is left open.
    EXPECT_EQ(refusal(bad).rfind(bad.string() + ":2: ", 0), 0u) << refusal(bad);
}

}  // namespace
}  // namespace levrix::replay
