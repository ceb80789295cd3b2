// Device arrivals from Windows' device notifications, fed to the watcher's
// window as Windows would send them (Wine has no device to plug in).

// dbt.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32_device_watcher.h"

namespace levrix {
namespace {

constexpr std::int32_t kVendor = 0x1234;

// A DEV_BROADCAST_DEVICEINTERFACE_W with its name, as Windows lays it out.
std::vector<std::uint8_t> interfaceBroadcast(const std::wstring& name) {
    // The structure declares the name as a one-element array, so the size counts from the name's
    // offset: its characters plus one for the terminating zero. The zero fill supplies that
    // terminator; the copy writes none.
    const std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<std::uint8_t> bytes(nameAt + (name.size() + 1) * sizeof(wchar_t), 0);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    b->dbcc_size = static_cast<DWORD>(bytes.size());
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::copy(name.begin(), name.end(), reinterpret_cast<wchar_t*>(bytes.data() + nameAt));
    return bytes;
}

// Messages go straight to the watcher's window. SendMessageW returns once the window procedure has
// dealt with the message, so a test can check arrivals on the next line without running a message
// loop. If create fails, the assertion in SetUp ends the test before its body uses the null
// watcher.
class Watcher : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        watcher = Win32DeviceWatcher::create(kVendor, &error);
        ASSERT_NE(watcher, nullptr) << error;
        watcher->onArrived = [this] { ++arrivals; };
    }
    LRESULT send(WPARAM event, const void* data) {
        return SendMessageW(static_cast<HWND>(watcher->window()), WM_DEVICECHANGE, event,
                            reinterpret_cast<LPARAM>(data));
    }

    std::unique_ptr<Win32DeviceWatcher> watcher;
    int arrivals = 0;
};

TEST_F(Watcher, ArrivalOfTheVendorsInterface_IsReportedOnce) {
    const auto b = interfaceBroadcast(
        L"\\\\?\\HID#VID_1234&PID_0042#7&1a2b3c4d&0&0000#"
        L"{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(send(DBT_DEVICEARRIVAL, b.data()), TRUE);
    EXPECT_EQ(arrivals, 1);
}

// Each message lacks something that an arrival of the vendor needs: the event is a removal or a
// mere change, the data is null, the vendor is 046D, or the record describes a volume. The counter
// is checked once at the end, so one wrong report among the five fails the test.
TEST_F(Watcher, RemovalsOtherVendorsAndOtherKinds_AreNotArrivals) {
    const auto ours = interfaceBroadcast(L"\\\\?\\hid#vid_1234&pid_0042#1");
    send(DBT_DEVICEREMOVECOMPLETE, ours.data());
    send(DBT_DEVNODES_CHANGED, nullptr);
    send(DBT_DEVICEARRIVAL, nullptr);
    const auto other = interfaceBroadcast(L"\\\\?\\hid#vid_046d&pid_c52b#1");
    send(DBT_DEVICEARRIVAL, other.data());
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    send(DBT_DEVICEARRIVAL, &volume);
    EXPECT_EQ(arrivals, 0);
}

TEST_F(Watcher, ArrivalThatNamesNoVendor_MayBeTheController) {
    const auto b = interfaceBroadcast(L"\\\\?\\hid#{00001124-0000}_dev#1");
    send(DBT_DEVICEARRIVAL, b.data());
    EXPECT_EQ(arrivals, 1);
}

TEST_F(Watcher, NameIsReadOnlyAsFarAsTheMessageSays) {
    // The message declares less than the name: "vid_046d" lies past its end.
    auto b = interfaceBroadcast(L"\\\\?\\hid#vid_046d&pid_c52b#1");
    auto* itf = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(b.data());
    // Six characters reach just to "\\?\hi", so no vendor can be read and the arrival counts. Were
    // the whole buffer read, 046D would be found and the counter would stay at 0.
    itf->dbcc_size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + 6 * sizeof(wchar_t);
    send(DBT_DEVICEARRIVAL, b.data());
    EXPECT_EQ(arrivals, 1);
}

TEST_F(Watcher, Destroyed_TakesItsWindowAlong) {
    // The handle is copied first, since the watcher that hands it out is gone after the reset.
    const HWND window = static_cast<HWND>(watcher->window());
    EXPECT_TRUE(IsWindow(window));
    watcher.reset();
    EXPECT_FALSE(IsWindow(window));
    // A second watcher registers its window class again without complaint.
    std::string error;
    EXPECT_NE(Win32DeviceWatcher::create(kVendor, &error), nullptr) << error;
}

struct NameCase {
    const char* name;
    const wchar_t* path;
    bool mayBe;
};

class InterfaceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(InterfaceName, MayBeVendor) {
    EXPECT_EQ(interfaceMayBeVendor(GetParam().path, kVendor), GetParam().mayBe);
}

// In these rows a name is ruled out just by a complete vendor number that differs, 1235 against
// 1234. A name with no number, with too few digits as in vid_16, or with no text at all passes,
// and upper or lower case makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Win32DeviceWatcher, InterfaceName,
    ::testing::Values(NameCase{"LowerCase", L"\\\\?\\hid#vid_1234&pid_0042#1", true},
                      NameCase{"UpperCase", L"\\\\?\\HID#VID_1234&PID_0042#1", true},
                      NameCase{"OtherVendor", L"\\\\?\\hid#vid_1235&pid_0042#1", false},
                      NameCase{"NoVendor", L"\\\\?\\hid#{00001124}_dev#1", true},
                      NameCase{"VidNotHex_SkippedForTheNextOne", L"\\\\?\\hid#vid_xyz1&x#vid_1234",
                               true},
                      NameCase{"VidCutOff", L"\\\\?\\hid#vid_16", true},
                      NameCase{"Empty", L"", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
