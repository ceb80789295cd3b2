// The udev monitor: which HID_ID names the controller's vendor, and a monitor
// that either runs or says why it cannot, on whatever machine runs the tests.

#include "platform/udev_monitor.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

namespace levrix {
namespace {

struct HidIdRow {
    const char* name;
    const char* hidId;
    std::int32_t vendorId;
    bool matches;
};

void PrintTo(const HidIdRow& r, std::ostream* os) {
    *os << r.name;
}

class HidIdVendor : public ::testing::TestWithParam<HidIdRow> {};

TEST_P(HidIdVendor, MatchesOnlyTheVendorField) {
    EXPECT_EQ(hidIdHasVendor(GetParam().hidId, GetParam().vendorId), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidIdVendor,
    ::testing::Values(HidIdRow{"Usb_SameVendor", "0003:00001234:00000042", 0x1234, true},
                      HidIdRow{"LowerCaseHex", "0003:00001234:00000042", 0x1234, true},
                      HidIdRow{"OtherProductOfTheVendor", "0003:00001234:00000001", 0x1234, true},
                      HidIdRow{"Bluetooth_SameVendor", "0005:00001234:00000042", 0x1234, true},
                      HidIdRow{"OtherVendor", "0003:0000046D:0000C52B", 0x1234, false},
                      HidIdRow{"VendorInTheProductField", "0003:00000042:00001234", 0x1234, false},
                      HidIdRow{"HighWordSet", "0003:00011234:00000042", 0x1234, false},
                      HidIdRow{"Empty", "", 0x1234, false},
                      HidIdRow{"OneField", "00001234", 0x1234, false},
                      HidIdRow{"TwoFields", "0003:00001234", 0x1234, false},
                      HidIdRow{"ShortVendorField", "0003:1234:00000042", 0x1234, false},
                      HidIdRow{"NotHex", "0003:0000XYZW:00000042", 0x1234, false},
                      HidIdRow{"SignInField", "0003:+0001234:00000042", 0x1234, false},
                      HidIdRow{"TrailingText", "0003:00001234:00000042x", 0x1234, false},
                      HidIdRow{"FourFields", "0003:00001234:00000042:0001", 0x1234, false},
                      HidIdRow{"NegativeVendorId", "0003:FFFFFFFF:00000042", -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// In a container without udev or netlink the monitor cannot exist; then it
// must say why instead of failing later. Either way it never blocks.
TEST(UdevMonitor, RunsOrSaysWhyItCannot) {
    std::string error;
    const auto monitor = UdevMonitor::create(0xFFFF, &error);
    if (monitor == nullptr) {
        EXPECT_EQ(error.rfind("cannot watch for the controller being plugged in: ", 0), 0u)
            << error;
        GTEST_SKIP() << "no udev monitor here: " << error;
    }
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_GE(monitor->fd(), 0);
    pollfd p{monitor->fd(), POLLIN, 0};
    EXPECT_GE(::poll(&p, 1, 0), 0);
    // No device has that vendor id (none is assigned 0xFFFF); draining must
    // return at once whether or not other events are pending.
    EXPECT_FALSE(monitor->readArrivals());
}

}  // namespace
}  // namespace levrix
