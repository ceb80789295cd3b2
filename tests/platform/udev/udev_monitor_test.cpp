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
    ::testing::Values(HidIdRow{"Usb_SameVendor", "0003:000016C0:000027D9", 0x16C0, true},
                      HidIdRow{"LowerCaseHex", "0003:000016c0:000027d9", 0x16C0, true},
                      HidIdRow{"OtherProductOfTheVendor", "0003:000016C0:00000001", 0x16C0, true},
                      HidIdRow{"Bluetooth_SameVendor", "0005:000016C0:000027D9", 0x16C0, true},
                      HidIdRow{"OtherVendor", "0003:0000046D:0000C52B", 0x16C0, false},
                      HidIdRow{"VendorInTheProductField", "0003:000027D9:000016C0", 0x16C0, false},
                      HidIdRow{"HighWordSet", "0003:000116C0:000027D9", 0x16C0, false},
                      HidIdRow{"Empty", "", 0x16C0, false},
                      HidIdRow{"OneField", "000016C0", 0x16C0, false},
                      HidIdRow{"TwoFields", "0003:000016C0", 0x16C0, false},
                      HidIdRow{"ShortVendorField", "0003:16C0:000027D9", 0x16C0, false},
                      HidIdRow{"NotHex", "0003:0000XYZW:000027D9", 0x16C0, false},
                      HidIdRow{"SignInField", "0003:+00016C0:000027D9", 0x16C0, false},
                      HidIdRow{"TrailingText", "0003:000016C0:000027D9x", 0x16C0, false},
                      HidIdRow{"FourFields", "0003:000016C0:000027D9:0001", 0x16C0, false},
                      HidIdRow{"NegativeVendorId", "0003:FFFFFFFF:000027D9", -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// In a container without udev or netlink the monitor cannot exist; then it
// must say why instead of failing later. Either way it never blocks.
TEST(UdevMonitor, RunsOrSaysWhyItCannot) {
    std::string error;
    const auto monitor = UdevMonitor::create(0x16C0, &error);
    if (monitor == nullptr) {
        EXPECT_EQ(error.rfind("cannot watch for the controller being plugged in: ", 0), 0u)
            << error;
        GTEST_SKIP() << "no udev monitor here: " << error;
    }
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_GE(monitor->fd(), 0);
    pollfd p{monitor->fd(), POLLIN, 0};
    EXPECT_GE(::poll(&p, 1, 0), 0);
    // Nothing of this vendor is plugged in while the test runs; draining must
    // return at once whether or not other events are pending.
    EXPECT_FALSE(monitor->readArrivals());
}

}  // namespace
}  // namespace levrix
