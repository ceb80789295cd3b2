// The binding on Windows' HID API. The device's side is played by the test:
// each opened interface is one end of a message-mode pipe, so the binding's
// overlapped reading and writing run for real, one report per message; the
// other end sends input reports, receives output reports, and is closed to
// pull the plug. What needs a real HID device (SetupAPI listing, the HID
// class driver) is tried only where Wine can: there is no device.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "control/bindings/windows_hid_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "platform/win32_event_loop.h"
#include "runtime/virtual_event_loop.h"
#include "tests/support/counting_hid.h"

namespace notchbox {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The device's end of an opened interface.
struct DeviceEnd {
    // INVALID_HANDLE_VALUE means closed. The struct has no destructor; unplug() or the fixture
    // closes the handle.
    HANDLE pipe = INVALID_HANDLE_VALUE;

    // One WriteFile makes one message, so the binding receives reports with their boundaries
    // intact. A failed ASSERT leaves this function but not the test that called it.
    void send(const Bytes& report) const {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(pipe, report.data(), static_cast<DWORD>(report.size()), &n, nullptr));
    }
    // The output reports received so far, each as it was written.
    std::vector<Bytes> received() const {
        std::vector<Bytes> got;
        DWORD waiting = 0;
        // This end is synchronous, so ReadFile on an empty pipe would block; peeking first avoids
        // that. The loop also ends when the peek fails because the binding has closed its end.
        while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            Bytes report(256);
            DWORD n = 0;
            if (!ReadFile(pipe, report.data(), static_cast<DWORD>(report.size()), &n, nullptr)) {
                break;
            }
            // Cut to the length of the message, so that comparing reports also checks how many
            // bytes the binding wrote.
            report.resize(n);
            got.push_back(std::move(report));
        }
        return got;
    }
    // True while the binding holds its end open.
    bool connected() const {
        // Peeking removes nothing, so this check leaves waiting reports for received().
        DWORD waiting = 0;
        return PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) != FALSE;
    }
    // Closing this end makes the binding's reads and writes fail, though reports already sent can
    // still be read first. Resetting the field keeps the fixture from closing the handle twice.
    void unplug() {
        CloseHandle(pipe);
        pipe = INVALID_HANDLE_VALUE;
    }
};

// Windows' HID calls as the tests script them.
class FakeSystem final : public WindowsHidSystem {
  public:
    // Held by the test and reached through a pointer, because the FakeSystem itself is handed over
    // to the binding. Tests can therefore change the script and look at the results while the
    // binding is in use.
    struct State {
        std::vector<WindowsHidInfo> interfaces;
        bool listingFails = false;
        // Paths that cannot be opened; paths opened as a handle that is not
        // a device file.
        std::vector<std::wstring> refused;
        std::vector<std::wstring> invalid;
        std::map<std::wstring, DeviceEnd> devices;
        // Without a value, getInputReport fails, as for a device that won't tell its current
        // report.
        std::optional<Bytes> currentReport;
        bool setOutputReportTakes = false;
        std::vector<Bytes> setOutputReports;
    };
    explicit FakeSystem(State* state) : s_(state) {}

    // No value means the listing failed, while an empty list means it worked and found nothing.
    // The binding must answer these differently, with kFailed and kNoDevice.
    std::optional<std::vector<WindowsHidInfo>> enumerate(std::string* error) override {
        if (s_->listingFails) {
            *error = "SetupDiGetClassDevsW: scripted failure";
            return std::nullopt;
        }
        return s_->interfaces;
    }

    // Has three outcomes: a refused path gives null and a reason, an invalid one gives an event
    // handle that opens but can't be read, and any other gives a fresh pipe whose far end goes
    // into devices.
    void* open(const std::wstring& path, std::string* error) override {
        if (std::find(s_->refused.begin(), s_->refused.end(), path) != s_->refused.end()) {
            *error = "CreateFileW: Access denied (error 5)";
            return nullptr;
        }
        if (std::find(s_->invalid.begin(), s_->invalid.end(), path) != s_->invalid.end()) {
            // A handle of something that is no device file: every read fails.
            return CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        // The process id and a running number make the name unique, so a reopened path or a second
        // test process doesn't collide with a pipe that still exists. Each pipe allows a single
        // instance.
        static int serial = 0;
        const std::wstring name = L"\\\\.\\pipe\\levrix-hid-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++serial);
        // The binding gets the server end, opened for overlapped use as its reads and writes
        // require. Message type and message read mode together keep one report per read.
        HANDLE ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                       4096, 4096, 0, nullptr);
        if (ours == INVALID_HANDLE_VALUE) {
            *error = "CreateNamedPipeW failed";
            return nullptr;
        }
        HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        // The client end of a pipe starts in byte mode even when the pipe is of message type.
        // Without this switch, received() could return two reports run together.
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(device, &mode, nullptr, nullptr);
        // Opening a path again replaces its entry, so device() then refers to the new pipe.
        s_->devices[path] = DeviceEnd{device};
        return ours;
    }

    // The first byte must hold report number 0 on entry, so a binding that forgets to set it gets
    // -1. Otherwise the result is the number of bytes copied, the smaller of the report and the
    // buffer.
    int getInputReport(void*, std::span<std::uint8_t> data) override {
        if (!s_->currentReport || data.empty() || data[0] != 0) {
            return -1;
        }
        const std::size_t n = std::min(s_->currentReport->size(), data.size());
        std::copy_n(s_->currentReport->begin(), n, data.begin());
        return static_cast<int>(n);
    }

    // Keeps the report even when the scripted answer is a refusal, so a test can see that the
    // transfer was tried.
    bool setOutputReport(void*, std::span<const std::uint8_t> data) override {
        s_->setOutputReports.emplace_back(data.begin(), data.end());
        return s_->setOutputReportTakes;
    }

  private:
    State* s_;
};

constexpr std::uint16_t kVendor = static_cast<std::uint16_t>(ControllerVendorId);
constexpr std::uint16_t kProduct = static_cast<std::uint16_t>(ControllerProductId);

// The defaults describe the interface the control opens: page 12, usage 1, input reports of 14
// bytes and output reports of 9.
WindowsHidInfo controller(std::wstring path, std::uint16_t usagePage = 12,
                          std::uint16_t usage = 1) {
    return {std::move(path), kVendor, kProduct, usagePage, usage, 14, 9};
}

class WindowsHid : public ::testing::Test {
  protected:
    // Declared ahead of hid, whose FakeSystem points at it, so it is built first and destroyed
    // last.
    FakeSystem::State state;
    WindowsHidDevice hid{std::make_unique<FakeSystem>(&state)};

    // Runs before the members are destroyed, so the device ends close while the binding may still
    // be open. Ends that a test has unplugged are skipped.
    ~WindowsHid() override {
        for (auto& [path, end] : state.devices) {
            if (end.pipe != INVALID_HANDLE_VALUE) {
                CloseHandle(end.pipe);
            }
        }
    }

    std::vector<DeviceRecord> enumerate(std::int32_t expected = qxe::kOk) {
        std::vector<DeviceRecord> records(41);
        // Starts at -1, so a call that leaves the count alone gives an empty list and not 41 blank
        // records.
        std::int32_t count = -1;
        EXPECT_EQ(hid.EnumerateQXE(ControllerVendorId, records, count), expected);
        records.resize(static_cast<std::size_t>(std::max(count, 0)));
        return records;
    }
    // Lists the one controller interface and opens it.
    std::int32_t openController() {
        state.interfaces = {controller(L"\\\\?\\hid#controller")};
        const auto records = enumerate();
        EXPECT_EQ(records.size(), 1u);
        // EXPECT doesn't stop the test, so an empty list must not be indexed. With -1,
        // SetupInterface is expected to fail and report why.
        const std::int32_t handle = records.empty() ? -1 : records[0].handle();
        EXPECT_EQ(hid.SetupInterface(handle), qxe::kOk) << hid.lastError();
        return handle;
    }
    // Throws if the interface was never opened, since open() is what adds the entry.
    DeviceEnd& device() { return state.devices.at(L"\\\\?\\hid#controller"); }
    std::pair<std::int32_t, Bytes> read(std::int32_t handle, std::size_t size = 14) {
        // The 0xEE filling shows bytes the binding left alone: where a test expects zeros after a
        // short report, the binding must have written them.
        Bytes buffer(size, 0xEE);
        const std::int32_t r = hid.ReadData(handle, buffer);
        return {r, buffer};
    }
};

struct UsageCase {
    const char* name;
    std::uint16_t usagePage;
    std::uint16_t usage;
    std::int32_t usageCode;
};

class WindowsHidUsage : public WindowsHid, public ::testing::WithParamInterface<UsageCase> {};

// The cases pin down the usage code: 12 when either the page or the usage is 12, otherwise the
// page. Page 1 with usage 6 gives 1, and page 0xFF00 with usage 12 gives 12. Word 1 keeps the
// plain usage, and passedOver() stays empty just when the code is the controller's.
TEST_P(WindowsHidUsage, RecordCarriesTheUsageCode) {
    const UsageCase c = GetParam();
    state.interfaces = {controller(L"\\\\?\\hid#a", c.usagePage, c.usage)};
    const auto records = enumerate();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].productId(), ControllerProductId);
    EXPECT_EQ(records[0].word(1), c.usage);
    EXPECT_EQ(records[0].usageCode(), c.usageCode);
    EXPECT_EQ(hid.passedOver().empty(), c.usageCode == ControllerUsageCode);
}

// The last argument turns the case's name into part of the test's name, so names must differ and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WindowsHid, WindowsHidUsage,
                         ::testing::Values(UsageCase{"Page12_Is12", 12, 1, 12},
                                           UsageCase{"VendorPageUsage12_Is12", 0xFF00, 12, 12},
                                           UsageCase{"Keyboard_IsPage1", 1, 6, 1},
                                           UsageCase{"VendorPage_IsThePage", 0xFF00, 1, 0xFF00}),
                         [](const auto& info) { return std::string(info.param.name); });

// Handles belong to paths, not to positions in the list. The other vendor's interface uses up no
// number, so the new path gets 3, and handle 1 is not given out again after its interface
// disappears.
TEST_F(WindowsHid, Enumeration_OnlyTheVendor_HandlesKeptAcrossEnumerations) {
    state.interfaces = {controller(L"\\\\?\\hid#col01", 1, 6),
                        controller(L"\\\\?\\hid#col02"),
                        {L"\\\\?\\hid#other", 0x046D, 0xC52B, 12, 1, 8, 8}};
    const auto first = enumerate();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].handle(), 1);
    EXPECT_EQ(first[1].handle(), 2);

    state.interfaces.erase(state.interfaces.begin());
    state.interfaces.push_back(controller(L"\\\\?\\hid#new"));
    const auto second = enumerate();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].handle(), 2);  // the same interface, the same handle
    EXPECT_EQ(second[1].handle(), 3);  // a new one, a new handle
}

// The count must keep its 5 through all three failures. Vendor 0 matches nothing here; it does not
// stand for any vendor.
TEST_F(WindowsHid, Enumeration_NothingOfTheVendor_Is102_AFailedListingIs2) {
    state.interfaces = {{L"\\\\?\\hid#other", 0x046D, 0xC52B, 12, 1, 8, 8}};
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 5;
    EXPECT_EQ(hid.EnumerateQXE(ControllerVendorId, records, count), qxe::kNoDevice);
    EXPECT_EQ(hid.EnumerateQXE(0, records, count), qxe::kNoDevice);
    state.listingFails = true;
    EXPECT_EQ(hid.EnumerateQXE(ControllerVendorId, records, count), qxe::kFailed);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(hid.lastError(),
              "listing the HID devices failed: SetupDiGetClassDevsW: scripted failure");
}

// Five interfaces and room for three: the call succeeds with a count of 3 and drops the rest
// without an error.
TEST_F(WindowsHid, Enumeration_NeverMoreRecordsThanRoom) {
    for (int i = 0; i < 5; ++i) {
        state.interfaces.push_back(controller(L"\\\\?\\hid#" + std::to_wstring(i)));
    }
    std::vector<DeviceRecord> records(3);
    std::int32_t count = 0;
    ASSERT_EQ(hid.EnumerateQXE(ControllerVendorId, records, count), qxe::kOk);
    EXPECT_EQ(count, 3);
}

// Enumeration itself still succeeds. The text lists the interfaces in the order found, with page
// and usage as four hex digits and "; " between entries.
TEST_F(WindowsHid, Enumeration_ControllerWithoutUsage12_SaysWhatItOffered) {
    state.interfaces = {controller(L"\\\\?\\hid#col01", 1, 6),
                        controller(L"\\\\?\\hid#col02", 0xFF00, 1)};
    enumerate();
    EXPECT_EQ(hid.passedOver(),
              "\\\\?\\hid#col01 usage page 0x0001 usage 0x0006; "
              "\\\\?\\hid#col02 usage page 0xff00 usage 0x0001");
}

// An unknown handle is reported as such, without a path. After a refused open the handle is known
// but not open, so reading gives kFailed and not kDeviceGone.
TEST_F(WindowsHid, Setup_UnknownOrRefused_Is2WithTheReason) {
    EXPECT_EQ(hid.SetupInterface(9), qxe::kFailed);
    EXPECT_EQ(hid.lastError(), "SetupInterface: unknown handle 9");
    state.interfaces = {controller(L"\\\\?\\hid#controller")};
    state.refused = {L"\\\\?\\hid#controller"};
    const auto records = enumerate();
    EXPECT_EQ(hid.SetupInterface(records[0].handle()), qxe::kFailed);
    EXPECT_EQ(hid.lastError(),
              "opening \\\\?\\hid#controller failed: CreateFileW: Access denied (error 5)");
    EXPECT_EQ(read(records[0].handle()).first, qxe::kFailed);
}

TEST_F(WindowsHid, Reports_CurrentOneFirstThenInOrder_NothingQueuedIs1) {
    // Fetched while opening, this report must come out ahead of those the device sends later. The
    // third bytes 50, 60 and 70 tell the order apart.
    state.currentReport = Bytes{0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::int32_t h = openController();
    EXPECT_EQ(hid.GetReadLength(h), 14);
    EXPECT_EQ(hid.GetWriteLength(h), 9);
    device().send({0, 1, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    device().send({0, 2, 70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    EXPECT_EQ(read(h), (std::pair{qxe::kOk, Bytes{0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(read(h), (std::pair{qxe::kOk, Bytes{0, 1, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    // A buffer shorter than the report gets its first bytes; a longer one zeros after it.
    EXPECT_EQ(read(h, 3), (std::pair{qxe::kOk, Bytes{0, 2, 70}}));
    // The 3-byte read used up the whole third report; its other 11 bytes are dropped and not
    // returned as a further report.
    EXPECT_EQ(read(h).first, qxe::kNothingQueued);
    // The 9 in the last byte proves that all 14 bytes arrive before the two zeros that fill up the
    // 16-byte buffer.
    device().send({0, 3, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(read(h, 16),
              (std::pair{qxe::kOk, Bytes{0, 3, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0}}));
    EXPECT_EQ(read(h).first, qxe::kNothingQueued);
}

TEST_F(WindowsHid, Reports_ManyWaiting_NoneLost) {
    const std::int32_t h = openController();
    // Goes 20 past the binding's queue limit, so some reports must wait in the pipe until reads
    // make room. The number travels in a single byte, so the total must stay at 256 or below for
    // the comparison to hold.
    const int many = static_cast<int>(WindowsHidDevice::kQueueLimit) + 20;
    for (int i = 0; i < many; ++i) {
        device().send({0, 0, static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    for (int i = 0; i < many; ++i) {
        const auto [r, report] = read(h);
        ASSERT_EQ(r, qxe::kOk) << i;
        ASSERT_EQ(report[2], i);
    }
    EXPECT_EQ(read(h).first, qxe::kNothingQueued);
}

TEST_F(WindowsHid, Unplugged_QueuedReportsFirstThen307UntilOpenedAgain) {
    const std::int32_t h = openController();
    device().send({0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The report is still in the pipe when the device end closes, so it must be delivered before
    // the loss is reported.
    device().unplug();
    const auto [r, report] = read(h);
    EXPECT_EQ(r, qxe::kOk);
    EXPECT_EQ(report[2], 42);
    EXPECT_EQ(read(h).first, qxe::kDeviceGone);
    EXPECT_EQ(hid.lastError().rfind("reading \\\\?\\hid#controller failed: ReadFile: ", 0), 0u)
        << hid.lastError();
    EXPECT_EQ(read(h).first, qxe::kDeviceGone);
    // The fallback transfer is scripted to refuse as well, so the write has no way left to
    // succeed.
    EXPECT_EQ(hid.WriteData(h, Bytes(9, 0)), qxe::kFailed);

    // Plugged in again: a new open reads again and clears the reason.
    EXPECT_EQ(hid.SetupInterface(h), qxe::kOk);
    EXPECT_EQ(hid.lastError(), "");
    // Reopening reused the old handle without a new enumeration, but made a new pipe; device() now
    // returns its far end.
    device().send({0, 0, 43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read(h).second[2], 43);
}

// Opening succeeds here because the handle is not null. The failure comes from ReadFile itself,
// not from a read that was already pending, and must lead to the same result as an unplug.
TEST_F(WindowsHid, HandleThatIsNoDeviceFile_Is307) {
    state.interfaces = {controller(L"\\\\?\\hid#controller")};
    state.invalid = {L"\\\\?\\hid#controller"};
    const auto records = enumerate();
    ASSERT_EQ(hid.SetupInterface(records[0].handle()), qxe::kOk);
    EXPECT_EQ(read(records[0].handle()).first, qxe::kDeviceGone);
    EXPECT_NE(hid.lastError().find("ReadFile: "), std::string::npos) << hid.lastError();
}

TEST_F(WindowsHid, Write_PaddedToTheOutputReport) {
    const std::int32_t h = openController();
    // Five bytes become nine by adding four zeros; the second report already has nine and goes out
    // unchanged.
    EXPECT_EQ(hid.WriteData(h, Bytes{0, 0x86, 1, 2, 3}), qxe::kOk) << hid.lastError();
    EXPECT_EQ(hid.WriteData(h, Bytes{0, 0x85, 0, 0, 0, 0, 0, 1, 0}), qxe::kOk);
    EXPECT_EQ(device().received(),
              (std::vector<Bytes>{{0, 0x86, 1, 2, 3, 0, 0, 0, 0}, {0, 0x85, 0, 0, 0, 0, 0, 1, 0}}));
    // An empty list shows that the control transfer is not used when WriteFile succeeds.
    EXPECT_TRUE(state.setOutputReports.empty());
}

// Ten bytes exceed the 9-byte output report and must be refused whole, not cut short. The handle h
// + 1 was never given out, so it fails even though another interface is open.
TEST_F(WindowsHid, Write_TooLongOrEmptyOrNotOpen_Is2AndSendsNothing) {
    const std::int32_t h = openController();
    EXPECT_EQ(hid.WriteData(h, Bytes(10, 1)), qxe::kFailed);
    EXPECT_EQ(hid.lastError(),
              "WriteData: a report of 10 bytes does not fit the device's output report of 9 bytes");
    EXPECT_EQ(hid.WriteData(h, Bytes{}), qxe::kFailed);
    EXPECT_EQ(hid.WriteData(h + 1, Bytes(9, 1)), qxe::kFailed);
    EXPECT_TRUE(device().received().empty());
}

TEST_F(WindowsHid, Write_RefusedByWriteFile_GoesAsControlTransfer) {
    const std::int32_t h = openController();
    // Unplugged: the write to the pipe fails and the control transfer is tried.
    device().unplug();
    state.setOutputReportTakes = true;
    EXPECT_EQ(hid.WriteData(h, Bytes{0, 0x86, 1}), qxe::kOk);
    // The fallback sends the padded report too: three bytes given, nine passed on.
    EXPECT_EQ(state.setOutputReports, (std::vector<Bytes>{{0, 0x86, 1, 0, 0, 0, 0, 0, 0}}));
    state.setOutputReportTakes = false;
    EXPECT_EQ(hid.WriteData(h, Bytes{0, 0x86, 2}), qxe::kFailed);
    // When both ways fail, the error text must carry the reason from WriteFile as well as the
    // second refusal.
    EXPECT_NE(hid.lastError().find("WriteFile: "), std::string::npos) << hid.lastError();
    EXPECT_NE(hid.lastError().find("HidD_SetOutputReport refused it too"), std::string::npos);
}

// Windows may write to a pending read's buffer and OVERLAPPED until that read ends, so closing has
// to cancel it before letting go of them. Afterwards a read gives kFailed, because the handle is
// closed, not unplugged.
TEST_F(WindowsHid, Close_CancelsReadingAndLetsGoOfTheDevice) {
    const std::int32_t h = openController();
    EXPECT_EQ(read(h).first, qxe::kNothingQueued);  // a read is pending now
    ASSERT_TRUE(device().connected());
    hid.CloseInterface(h);
    EXPECT_FALSE(device().connected());
    EXPECT_EQ(read(h).first, qxe::kFailed);
    // Closing a second time, or closing a handle that was never given out, must be harmless.
    hid.CloseInterface(h);
    hid.CloseInterface(77);
}

// The control on this binding: a controller that reports only on change
// opens on its current report, and pulling the plug raises Unplugged once.
// A host in run mode, and the events the Motrix tests look at.
struct RunningSite : ControlSite {
    bool AmbientUserMode() const override { return true; }
};
// The list keeps values in order and the counter counts repeats, so an extra event of either kind
// fails the comparison.
struct ThrottleAndUnplugs : MotrixEvents {
    std::vector<int> throttle;
    int unplugged = 0;
    void ThrottleChange(std::int16_t v) override { throttle.push_back(v); }
    void Unplugged() override { ++unplugged; }
};

TEST_F(WindowsHid, Motrix_OpensReadsAndSeesTheUnplug) {
    RunningSite site;
    ThrottleAndUnplugs events;
    levrix::VirtualEventLoop loop;
    state.interfaces = {controller(L"\\\\?\\hid#keyboard", 1, 6),
                        controller(L"\\\\?\\hid#controller")};
    // Lets the control open although the device has sent nothing. Its throttle byte is 0, and the
    // later check for exactly {77} shows that opening raised no throttle event.
    state.currentReport = Bytes(14, 0);

    // Declared after the loop, the events and the site it refers to, so it is destroyed before
    // them.
    Motrix motrix(loop, hid, site);
    motrix.setEventSink(&events);
    motrix.InitNew();
    ASSERT_TRUE(motrix.Opened()) << hid.lastError();
    // The keyboard interface was listed first but must never have been opened; open() would have
    // added an entry for it.
    EXPECT_EQ(state.devices.count(L"\\\\?\\hid#keyboard"), 0u);
    EXPECT_EQ(device().received().size(), 2u);  // LED digits and speaker

    device().send({0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    loop.runUntil(loop.now() + 50);
    EXPECT_EQ(events.throttle, (std::vector<int>{77}));

    device().unplug();
    loop.runUntil(loop.now() + 200);
    EXPECT_EQ(events.unplugged, 1);
    EXPECT_FALSE(motrix.Opened());
}

// On the program's own loop: the pending read's event wakes the control, whose
// poll is paused while the controller is idle, for reports and the unplug.
TEST_F(WindowsHid, Motrix_IdlePollPausedAndWokenByTheReadEvent) {
    RunningSite site;
    ThrottleAndUnplugs events;
    // Passes calls on to hid and counts the reads. The control must be given this wrapper, while
    // lastError() is still asked of hid.
    testing::CountingHid counting(hid);
    levrix::Win32EventLoop loop;
    state.interfaces = {controller(L"\\\\?\\hid#controller")};
    state.currentReport = Bytes(14, 0);

    Motrix motrix(loop, counting, site);
    motrix.setEventSink(&events);
    motrix.InitNew();
    ASSERT_TRUE(motrix.Opened()) << hid.lastError();
    // Lets the reads that follow opening die down before the baseline is taken. This loop runs in
    // real time, unlike the virtual one.
    loop.delay(200);
    const int readsWhenIdle = counting.reads;
    loop.delay(500);
    // A polling control would have read ten times.
    EXPECT_LE(counting.reads - readsWhenIdle, 1) << "the idle control kept polling";

    device().send({0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Waits in steps of 20, up to 2000 in all, and stops as soon as the event arrives, so a slow
    // machine doesn't fail the test and a fast one doesn't wait.
    for (int i = 0; i < 100 && events.throttle.empty(); ++i) {
        loop.delay(20);
    }
    EXPECT_EQ(events.throttle, (std::vector<int>{77}));

    device().unplug();
    // No report comes before the unplug, so the failing read has to wake the paused control by
    // itself.
    for (int i = 0; i < 100 && events.unplugged == 0; ++i) {
        loop.delay(20);
    }
    EXPECT_EQ(events.unplugged, 1);
    EXPECT_FALSE(motrix.Opened());
}

// Windows' own HID API under Wine, which has no HID device to offer.
TEST(WindowsHidSystemApi, NoDevice_Is102_UnlistedHandleCannotBeOpened) {
    // Built without a FakeSystem, so the calls go to Windows.
    WindowsHidDevice hid;
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 7;
    const std::int32_t r = hid.EnumerateQXE(ControllerVendorId, records, count);
    // With such a device attached the expectations below don't apply, so the test is skipped and
    // does not fail.
    if (r == qxe::kOk) {
        GTEST_SKIP() << "a HID device of the controller's vendor is attached";
    }
    EXPECT_EQ(r, qxe::kNoDevice) << hid.lastError();
    EXPECT_EQ(count, 7);
    // Handle 1 would be the first one given out, but nothing was listed, so it is unknown to
    // opening, reading and writing alike.
    EXPECT_EQ(hid.SetupInterface(1), qxe::kFailed);
    Bytes buffer(14);
    EXPECT_EQ(hid.ReadData(1, buffer), qxe::kFailed);
    EXPECT_EQ(hid.WriteData(1, Bytes(9, 0)), qxe::kFailed);
}

}  // namespace
}  // namespace notchbox
