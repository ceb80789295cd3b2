/*
 * Tests the uinput keyboard on three levels: the error texts when the device cannot be opened or
 * set up, the events the sink writes, and the keys that come back from the kernel. The middle
 * level hands the sink a function that collects events, so it needs no device. The round trip
 * needs a usable /dev/uinput and skips itself otherwise; there the sink creates the keyboard,
 * EventReader opens the event node it names, and what is pressed on one side is read on the other.
 */
#include "platform/uinput_key_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/key_sink_error.h"

namespace levrix {
namespace {

namespace fs = std::filesystem;

// A private folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "levrix-keys-XXXXXX").string();
        // mkdtemp() replaces the six X in place, so pattern holds the real folder name after the
        // call.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Builds a sink just to get its error text. A sink that can be created is closed again at once and
// gives "(no error)", which makes a failed comparison readable.
std::string creationError(const std::string& path) {
    try {
        UinputKeySink sink(path);
    } catch (const KeySinkError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(UinputKeySink, MissingDeviceNodeSaysToLoadTheModule) {
    TempDir dir;
    // The folder is new and empty, so opening this path must fail with ENOENT whether or not the
    // machine has the uinput module.
    const std::string path = (dir.path() / "uinput").string();
    EXPECT_EQ(creationError(path), "cannot open " + path +
                                       ": no such file or directory (the kernel has no uinput "
                                       "module; try `modprobe uinput`)");
}

TEST(UinputKeySink, DefaultDeviceMissingOnThisMachine) {
    // With the node present the constructor may succeed or fail for another reason, so the text
    // below holds just for machines without it.
    if (access(kDefaultUinputPath, F_OK) == 0) {
        GTEST_SKIP() << "/dev/uinput exists here; the round trip covers it";
    }
    EXPECT_EQ(creationError(kDefaultUinputPath),
              "cannot open /dev/uinput: no such file or directory (the kernel has no uinput "
              "module; try `modprobe uinput`)");
}

TEST(UinputKeySink, FileThatIsNotTheUinputDeviceIsRefused) {
    TempDir dir;
    const std::string path = (dir.path() / "not-uinput").string();
    // An ordinary file opens without trouble and is then refused at the first uinput ioctl with
    // ENOTTY, so this reaches the error path after a good open.
    std::ofstream(path) << "";
    EXPECT_EQ(creationError(path), "cannot create the virtual keyboard through " + path +
                                       ": Inappropriate ioctl for device (is it the uinput "
                                       "device?)");
}

struct OpenErrorRow {
    const char* name;
    int err;
    const char* message;
};

void PrintTo(const OpenErrorRow& row, std::ostream* os) {
    *os << row.name;
}

class UinputOpenError : public testing::TestWithParam<OpenErrorRow> {};

// Passes the errno straight to the message function, so the permission and driver cases need no
// special user or machine.
TEST_P(UinputOpenError, SaysWhatToDo) {
    EXPECT_EQ(uinputOpenErrorMessage("/dev/uinput", GetParam().err), GetParam().message);
}

// EACCES and EPERM must give the same advice. EBUSY stands for errors without a hint of their own,
// which end in the system's text for the errno.
INSTANTIATE_TEST_SUITE_P(
    Errno, UinputOpenError,
    testing::Values(
        OpenErrorRow{"NoNode", ENOENT,
                     "cannot open /dev/uinput: no such file or directory (the kernel has no "
                     "uinput module; try `modprobe uinput`)"},
        OpenErrorRow{"NodeWithoutDriver", ENODEV,
                     "cannot open /dev/uinput: no such device (the uinput module is not loaded; "
                     "try `modprobe uinput`)"},
        OpenErrorRow{"NoAccess", EACCES,
                     "cannot open /dev/uinput: permission denied; see the README, section "
                     "\"Linux permissions\""},
        OpenErrorRow{"NotPermitted", EPERM,
                     "cannot open /dev/uinput: permission denied; see the README, section "
                     "\"Linux permissions\""},
        OpenErrorRow{"OtherErrorsByName", EBUSY,
                     "cannot open /dev/uinput: Device or resource busy"}),
    [](const testing::TestParamInfo<OpenErrorRow>& info) { return std::string(info.param.name); });

// (type, code, value) of each event the sink wrote.
using Events = std::vector<std::tuple<unsigned, unsigned, int>>;

// Leaves out the SYN_REPORT events, so the test can compare the key sequence alone.
Events keyEvents(const Events& all) {
    Events keys;
    for (const auto& e : all) {
        if (std::get<0>(e) == EV_KEY) {
            keys.push_back(e);
        }
    }
    return keys;
}

TEST(UinputKeySink, HeldKeyPressedAgain_GoesOutAsRepeatValue2_NeverAReleaseAndPress) {
    // Declared outside the block because the sink writes its last release, for key 30, from its
    // destructor.
    Events written;
    {
        // Takes the place of the kernel device: the sink calls it for each event it would write.
        UinputKeySink sink([&written](unsigned type, unsigned code, int value) {
            written.emplace_back(type, code, value);
        });
        // No kernel device was created, so there is no event node to name.
        EXPECT_EQ(sink.devnode(), "");
        sink.press(57);  // a held button: down, then again every 50 ms
        sink.press(57);
        sink.press(57);
        sink.press(30);  // another key meanwhile does not end the first one's hold
        sink.press(57);
        sink.release(57);
        sink.press(57);  // after the release it is a new press
        sink.release(57);
        sink.press(84);  // no key: nothing goes out
        // 30 is still down: released as the sink goes.
    }
    // The value is 1 for a press, 2 for a repeat and 0 for a release. Scan code 30 is KEY_A, and
    // its release comes last, from the closing sink.
    EXPECT_EQ(keyEvents(written), (Events{{EV_KEY, KEY_SPACE, 1},
                                          {EV_KEY, KEY_SPACE, 2},
                                          {EV_KEY, KEY_SPACE, 2},
                                          {EV_KEY, KEY_A, 1},
                                          {EV_KEY, KEY_SPACE, 2},
                                          {EV_KEY, KEY_SPACE, 0},
                                          {EV_KEY, KEY_SPACE, 1},
                                          {EV_KEY, KEY_SPACE, 0},
                                          {EV_KEY, KEY_A, 0}}));
    // Every key event is its own report, so none waits for the next one.
    ASSERT_EQ(written.size(), 2 * keyEvents(written).size());
    // Nine key events make eighteen in all. If the nine at odd places are reports, the nine at
    // even places must be the keys, so the two kinds alternate.
    for (std::size_t i = 1; i < written.size(); i += 2) {
        EXPECT_EQ(written[i], (std::tuple<unsigned, unsigned, int>{EV_SYN, SYN_REPORT, 0}));
    }
}

// Reads the virtual keyboard back through its event device.
class EventReader {
  public:
    // Tries 100 times, 10 ms apart, so for about a second. If the node does not open, device()
    // stays null and the caller must check it before calling keys().
    explicit EventReader(const std::string& node) {
        // The node appears a moment after the device is created.
        for (int i = 0; i < 100 && fd_ < 0; ++i) {
            // Without O_NONBLOCK a read with nothing waiting would block, and keys() would not get
            // back to its deadline.
            fd_ = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd_ >= 0) {
            libevdev_new_from_fd(fd_, &dev_);
        }
    }
    ~EventReader() {
        // libevdev_free() accepts null and does not close the descriptor, which is why it is
        // closed separately here.
        libevdev_free(dev_);
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    libevdev* device() const { return dev_; }

    // The key events (code, value) until count have arrived or a second passes.
    std::vector<std::pair<int, int>> keys(std::size_t count) {
        std::vector<std::pair<int, int>> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            input_event ev{};
            const int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                // Reports and other event types are read and passed over, so they do not add to
                // count.
                if (ev.type == EV_KEY) {
                    got.emplace_back(ev.code, ev.value);
                }
            } else if (rc == -EAGAIN) {
                pollfd p{fd_, POLLIN, 0};
                // The short wait brings the loop back to its deadline check at least about every
                // 50 ms when nothing arrives.
                poll(&p, 1, 50);
            } else {
                // A read error, or libevdev's notice that events were dropped, ends the wait with
                // what has come so far.
                break;
            }
        }
        return got;
    }

  private:
    int fd_ = -1;
    libevdev* dev_ = nullptr;
};

TEST(UinputKeySink, RoundTripThroughTheKernel) {
    if (access(kDefaultUinputPath, F_OK) != 0) {
        GTEST_SKIP() << "no /dev/uinput on this machine (kernel without the uinput module)";
    }
    if (access(kDefaultUinputPath, R_OK | W_OK) != 0) {
        GTEST_SKIP() << "/dev/uinput exists but this user may not open it";
    }
    UinputKeySink sink;
    const std::string node = sink.devnode();
    ASSERT_FALSE(node.empty()) << "the kernel did not name the event device";
    // Opened before the first press, since an event device hands a reader just the events that
    // come after it was opened.
    EventReader reader(node);
    // A node that did not appear is put down to the environment and skipped. A node that is there
    // but cannot be read fails the assertion below.
    if (reader.device() == nullptr && access(node.c_str(), F_OK) != 0) {
        GTEST_SKIP() << node << " did not appear (no devtmpfs or udev in this environment)";
    }
    ASSERT_NE(reader.device(), nullptr) << "cannot read " << node;

    EXPECT_TRUE(libevdev_has_event_code(reader.device(), EV_KEY, KEY_A));
    EXPECT_TRUE(libevdev_has_event_code(reader.device(), EV_KEY, KEY_PAGEDOWN));
    // The keyboard must announce the keys of the table and not simply every key code the kernel
    // knows.
    EXPECT_FALSE(libevdev_has_event_code(reader.device(), EV_KEY, KEY_ZENKAKUHANKAKU));

    sink.press(30);
    sink.press(30);  // held: the kernel passes the repeat on
    sink.release(30);
    sink.press(84);  // no key: nothing arrives
    sink.release(84);
    sink.press(200);
    sink.release(200);
    sink.press(42);
    sink.releaseAll();
    const std::vector<std::pair<int, int>> expected{
        {KEY_A, 1},  {KEY_A, 2},         {KEY_A, 0},        {KEY_UP, 1},
        {KEY_UP, 0}, {KEY_LEFTSHIFT, 1}, {KEY_LEFTSHIFT, 0}};
    // Asks for one event more than expected, so a surplus event would show up. When all is well
    // this waits out the reader's full second.
    EXPECT_EQ(reader.keys(expected.size() + 1), expected);
}

}  // namespace
}  // namespace levrix
