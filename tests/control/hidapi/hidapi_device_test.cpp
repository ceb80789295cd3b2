/*
 * Exercises HidapiDevice through its public calls against a scripted backend, so no hardware is
 * needed. The fixture hands the binding a FakeHidapi that points at the fixture's own node list. A
 * test scripts a node there, enumerates to get a handle, sets the interface up, then reads, writes
 * or closes, and checks both the results and the counters the node kept. The task runner decides
 * when the current-state request made at setup runs: within SetupInterface, when the test releases
 * it, or on a detached thread. Open interfaces and pending requests refer to elements of the node
 * list, so it must not grow or be replaced while one exists.
 */
#include "control/bindings/hidapi_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "control/controller_ids.h"
#include "fake_hidapi.h"

namespace notchbox {
namespace {

using testing::Bytes;
using testing::FakeHidapi;
using testing::FakeNode;

// Signed 32 bits wide because EnumerateQXE takes its vendor id that way, which is what lets the
// out-of-range rows pass negative and too large values.
constexpr std::int32_t kVendor = ControllerVendorId;
// Another product of the same vendor.
constexpr auto kOtherProduct = static_cast<std::uint16_t>(ControllerProductId ^ 1);

// Vendor, product, usage page 12 and usage 1 keep FakeNode's defaults, so an unchanged node is the
// controller offering 12. The default descriptor gives a read length of 14 and a write length of
// 9.
FakeNode node(std::string path, Bytes descriptor = testing::unnumberedDescriptor()) {
    FakeNode n;
    n.path = std::move(path);
    n.descriptor = std::move(descriptor);
    return n;
}

// Each test gets a fresh binding over an empty node list. Nodes may be added after SetUp, because
// the backend holds a pointer to the vector and looks at it anew on every enumerate and open.
class HidapiDeviceTest : public ::testing::Test {
  protected:
    // Declared before hid so that it is destroyed after it: closing an interface counts down live
    // in its node, which must still exist then.
    std::vector<FakeNode> nodes;
    // Not owned: the binding owns the backend, so this pointer dangles once hid is reset or
    // rebuilt.
    FakeHidapi* fake = nullptr;
    std::unique_ptr<HidapiDevice> hid;
    // Current-state requests are answered within SetupInterface unless a
    // test says otherwise.
    HidapiDevice::TaskRunner runner = testing::inlineRunner();

    void SetUp() override { rebuild(); }
    // The runner is handed over at construction, so a test that assigns another one must call this
    // again before it opens anything.
    void rebuild() {
        auto backend = std::make_unique<FakeHidapi>(&nodes);
        fake = backend.get();
        hid = std::make_unique<HidapiDevice>(std::move(backend), runner);
    }

    // Returns the records filled in, or an empty list for any result other than kOk. Pass result
    // to tell the failures apart.
    std::vector<DeviceRecord> enumerate(std::int32_t vendor = kVendor,
                                        std::int32_t* result = nullptr) {
        std::array<DeviceRecord, qxe::kMaxDevices> list{};
        std::int32_t count = -1;
        const std::int32_t r = hid->EnumerateQXE(vendor, list, count);
        if (result != nullptr) {
            *result = r;
        }
        // A failed call leaves count alone, so it would still be -1 here and must not be used to
        // form the range.
        if (r != qxe::kOk) {
            return {};
        }
        return {list.begin(), list.begin() + count};
    }
    // Enumerates and opens the first record; its handle.
    std::int32_t open() {
        // Handles come only from enumeration, so this has to precede SetupInterface. With no
        // records, at(0) throws and ends the test instead of going on with a made-up handle.
        const auto records = enumerate();
        EXPECT_FALSE(records.empty());
        const std::int32_t handle = records.at(0).handle();
        EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk) << hid->lastError();
        return handle;
    }
};

// ---- enumeration ---------------------------------------------------------

TEST_F(HidapiDeviceTest, NothingOfTheVendor_Gives102AndLeavesCount) {
    // The only node belongs to another vendor, so the backend's list comes back empty. Starting
    // count at 7 shows that it is left alone, not set to 0.
    auto other = node("/dev/hidraw0");
    other.vendorId = 0x046D;
    nodes.push_back(other);
    std::array<DeviceRecord, 2> list{};
    std::int32_t count = 7;
    EXPECT_EQ(hid->EnumerateQXE(kVendor, list, count), qxe::kNoDevice);
    EXPECT_EQ(count, 7);
}

// A failed init must not look like "no device": the caller gets a different code, and hidapi's
// reason appears behind the name of the failed call. The record and count filled in beforehand
// show that neither is written on this path.
TEST_F(HidapiDeviceTest, InitFails_FailureOtherThan102WithReasonAndNothingTouched) {
    nodes.push_back(node("/dev/hidraw0"));
    fake->initFails = true;
    std::array<DeviceRecord, 2> list{};
    list[0] = DeviceRecord::make(1, 2, 3, 4);
    std::int32_t count = 7;
    const std::int32_t r = hid->EnumerateQXE(kVendor, list, count);
    EXPECT_NE(r, qxe::kOk);
    EXPECT_NE(r, qxe::kNoDevice);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(list[0].bytes, DeviceRecord::make(1, 2, 3, 4).bytes);
    EXPECT_EQ(hid->lastError(), "hid_init failed: Couldn't initialise");
}

// hidapi reads vendor id 0 as "every vendor": the binding must never let a
// vendor id outside 1..0xFFFF through, or truncate one into another vendor's.
class HidapiVendorOutOfRange : public HidapiDeviceTest,
                               public ::testing::WithParamInterface<std::int32_t> {};

// The node present is of the right vendor, so a value wrongly let through could find it. The
// enumeration counter staying at 0 proves that the range check comes before the backend is asked.
TEST_P(HidapiVendorOutOfRange, Gives102WithoutLooking) {
    nodes.push_back(node("/dev/hidraw0"));
    std::int32_t r = 0;
    EXPECT_TRUE(enumerate(GetParam(), &r).empty());
    EXPECT_EQ(r, qxe::kNoDevice);
    EXPECT_EQ(fake->enumerations, 0);
}

// Cut to 16 bits, 0x10000 + kVendor is kVendor again and would list the node, 0 would list every
// vendor, and -1 would turn into 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Rows, HidapiVendorOutOfRange, ::testing::Values(0, -1, 0x10000 + kVendor));

// Word 1 of a record is the usage and the usage code follows the usage page, so the keyboard
// collection gives 6 and 1, and the other one 1 and 12. Two collections share a path here, yet
// each needs a handle of its own, since a caller picks a collection by handle.
TEST_F(HidapiDeviceTest, RecordsCarryProductUsageUsagePageAndOwnHandle) {
    auto keyboard = node("/dev/hidraw0");
    keyboard.usagePage = 1;
    keyboard.usage = 6;
    auto data = node("/dev/hidraw0");  // a second collection of the same node
    data.usagePage = 12;
    data.usage = 1;
    auto other = node("/dev/hidraw4");
    other.productId = kOtherProduct;
    nodes = {keyboard, data, other};

    const auto records = enumerate();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].productId(), ControllerProductId);
    EXPECT_EQ(records[0].word(1), 6);
    EXPECT_EQ(records[0].usageCode(), 1);
    EXPECT_EQ(records[1].word(1), 1);
    EXPECT_EQ(records[1].usageCode(), 12);
    EXPECT_EQ(records[2].productId(), kOtherProduct);
    for (const auto& r : records) {
        EXPECT_GT(r.handle(), 0);
    }
    EXPECT_NE(records[0].handle(), records[1].handle());
    EXPECT_NE(records[1].handle(), records[2].handle());
    EXPECT_EQ(hid->pathOf(records[1].handle()), "/dev/hidraw0");
    EXPECT_EQ(hid->pathOf(records[2].handle()), "/dev/hidraw4");
    // A handle that was never given out yields an empty path, not a failure.
    EXPECT_EQ(hid->pathOf(999), "");
}

struct UsageCodeCase {
    const char* name;
    std::uint16_t usagePage;
    std::uint16_t usage;
    std::int32_t usageCode;  // word 2 of the record
};

class HidapiUsageCode : public HidapiDeviceTest,
                        public ::testing::WithParamInterface<UsageCodeCase> {};

// Word 1 carries the usage unchanged whichever way the code is chosen. Nothing is passed over in
// these rows because each node offers 12 in one of its two fields.
TEST_P(HidapiUsageCode, Is12WhenUsagePageOrUsageIs12_ElseTheUsagePage) {
    auto n = node("/dev/hidraw1");
    n.usagePage = GetParam().usagePage;
    n.usage = GetParam().usage;
    nodes = {n};
    const auto records = enumerate();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].usageCode(), GetParam().usageCode);
    EXPECT_EQ(records[0].word(1), GetParam().usage);
    EXPECT_EQ(hid->passedOver(), "");
}

// In the second row page 0xFF00 with usage 12 gives code 12, so the usage alone is enough to
// override the page.
INSTANTIATE_TEST_SUITE_P(Rows, HidapiUsageCode,
                         ::testing::Values(UsageCodeCase{"ConsumerPage", 12, 1, 12},
                                           UsageCodeCase{"VendorPageUsage12", 0xFF00, 12, 12},
                                           UsageCodeCase{"Both12", 12, 12, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// passedOver() describes the latest enumeration only: it names each collection of the controller
// when none of them offers 12, and is empty otherwise. The steps below change the nodes between
// enumerations to show it being filled, cleared, filled again and cleared by an empty list.
TEST_F(HidapiDeviceTest, ControllerWithout12_IsPassedOverWithWhatItOffered) {
    const auto controller = [](std::string path) {
        auto n = node(std::move(path));
        n.vendorId = static_cast<std::uint16_t>(ControllerVendorId);
        n.productId = static_cast<std::uint16_t>(ControllerProductId);
        return n;
    };
    auto keyboard = controller("/dev/hidraw3");
    keyboard.usagePage = 1;
    keyboard.usage = 6;
    auto vendor = controller("/dev/hidraw3");
    vendor.usagePage = 0xFF00;
    vendor.usage = 1;
    auto otherProduct = controller("/dev/hidraw5");  // not this build's controller: not mentioned
    otherProduct.productId = static_cast<std::uint16_t>(ControllerProductId + 1);
    otherProduct.usagePage = 0xFF00;
    nodes = {keyboard, vendor, otherProduct};

    const auto records = enumerate(ControllerVendorId);
    // Passing over is a note for diagnosis and filters nothing: the collections without 12 are
    // still listed with their own usage page as the code.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].usageCode(), 0xFF00);
    EXPECT_EQ(hid->passedOver(),
              "/dev/hidraw3 usage page 0x0001 usage 0x0006; "
              "/dev/hidraw3 usage page 0xff00 usage 0x0001");

    // One collection offering 12 is enough: the controller is not passed over.
    nodes[1].usage = 12;
    enumerate(ControllerVendorId);
    EXPECT_EQ(hid->passedOver(), "");

    // Unplugged: nothing listed, nothing passed over.
    nodes[1].usage = 1;
    enumerate(ControllerVendorId);
    EXPECT_NE(hid->passedOver(), "");
    nodes.clear();
    std::int32_t result = 0;
    enumerate(ControllerVendorId, &result);
    EXPECT_EQ(result, qxe::kNoDevice);
    EXPECT_EQ(hid->passedOver(), "");
}

TEST_F(HidapiDeviceTest, SameNodeKeepsItsHandle_NewNodeGetsANewOne) {
    nodes = {node("/dev/hidraw0")};
    const std::int32_t first = enumerate().at(0).handle();
    // Adding a node may move the vector's elements, which is harmless here because no interface is
    // open yet.
    nodes.push_back(node("/dev/hidraw1"));
    const auto again = enumerate();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].handle(), first);
    EXPECT_NE(again[1].handle(), first);
}

// Five nodes compete for a span of three. Records 3 and 4 lie in the same array just behind the
// span, so a write past its end would change their -1 pattern.
TEST_F(HidapiDeviceTest, NeverFillsMoreRecordsThanTheListHolds) {
    for (int i = 0; i < 5; ++i) {
        nodes.push_back(node("/dev/hidraw" + std::to_string(i)));
    }
    std::array<DeviceRecord, 5> list{};
    const auto untouched = DeviceRecord::make(-1, -1, -1, -1);
    list[3] = untouched;
    list[4] = untouched;
    std::int32_t count = 0;
    EXPECT_EQ(hid->EnumerateQXE(kVendor, std::span(list).first(3), count), qxe::kOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[2].productId(), ControllerProductId);
    EXPECT_EQ(list[3].bytes, untouched.bytes);
    EXPECT_EQ(list[4].bytes, untouched.bytes);
}

// ---- opening and report lengths ------------------------------------------

TEST_F(HidapiDeviceTest, SetupUnknownHandle_Fails) {
    // No enumeration has run, so no handle exists. The length calls answer 0 for an unknown
    // handle, leaving the message of SetupInterface as the only report of the failure.
    EXPECT_NE(hid->SetupInterface(42), qxe::kOk);
    EXPECT_EQ(hid->lastError(), "SetupInterface: unknown handle 42");
    EXPECT_EQ(hid->GetReadLength(42), 0);
    EXPECT_EQ(hid->GetWriteLength(42), 0);
}

// An interface that never opened reads as kFailed, not as kDeviceGone, which is kept for one that
// was lost. The read counter shows that the node is not touched.
TEST_F(HidapiDeviceTest, OpenFails_FailsWithReasonAndReadsNothing) {
    auto n = node("/dev/hidraw0");
    n.openFails = true;
    nodes = {n};
    const std::int32_t handle = enumerate().at(0).handle();
    EXPECT_NE(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->lastError(), "hid_open_path(/dev/hidraw0) failed: No such file or directory");
    Bytes buffer(14);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kFailed);
    EXPECT_EQ(nodes[0].readCalls, 0);

    // The handle outlives the failed open, so a retry needs no new enumeration, and success clears
    // the old reason.
    nodes[0].openFails = false;
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->lastError(), "");
}

// One descriptor and the lengths expected from it. An absent descriptor stands for one that cannot
// be read.
struct LengthCase {
    const char* name;
    std::optional<Bytes> descriptor;
    std::int32_t readLength;
    std::int32_t writeLength;
    const char* note;  // part of lastError(), "" for none
};

class HidapiReportLengths : public HidapiDeviceTest,
                            public ::testing::WithParamInterface<LengthCase> {};

// Every row opens with kOk, since open() checks that: a missing or malformed descriptor costs only
// the exact lengths, and lastError() then holds a note although the call succeeded.
TEST_P(HidapiReportLengths, FromDescriptorOrFallback) {
    const auto& c = GetParam();
    auto n = node("/dev/hidraw2");
    n.descriptor = c.descriptor;
    nodes = {n};
    const std::int32_t handle = open();
    EXPECT_EQ(hid->GetReadLength(handle), c.readLength);
    EXPECT_EQ(hid->GetWriteLength(handle), c.writeLength);
    if (*c.note == '\0') {
        EXPECT_EQ(hid->lastError(), "");
    } else {
        EXPECT_NE(hid->lastError().find(c.note), std::string::npos) << hid->lastError();
    }
}

// Lengths count the report number byte even when the device sends none: 13 + 1 = 14 and 8 + 1 = 9.
// In the numbered descriptor the longest input counts: id 1 has 1 + 4 = 5 bytes, id 2 has 1 + 2 =
// 3, so 5; output is 1 + 6 = 7. The fallback equals the unnumbered lengths, so only the note tells
// those rows apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidapiReportLengths,
    ::testing::Values(LengthCase{"Unnumbered", testing::unnumberedDescriptor(), 14, 9, ""},
                      LengthCase{"Numbered", testing::numberedDescriptor(), 5, 7, ""},
                      LengthCase{"Unreadable_Fallback", std::nullopt, 14, 9,
                                 "report descriptor of /dev/hidraw2 cannot be read"},
                      LengthCase{"Malformed_Fallback", Bytes{0x75, 0x08, 0xB4}, 14, 9,
                                 "pop without push"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two opens but one live interface: setting up the same handle again replaces the earlier
// interface and does not leak it.
TEST_F(HidapiDeviceTest, SetupAgain_ClosesTheEarlierInterfaceFirst) {
    nodes = {node("/dev/hidraw0")};
    const std::int32_t handle = open();
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(nodes[0].opened, 2);
    EXPECT_EQ(nodes[0].live, 1);
}

// ---- reading -------------------------------------------------------------

struct ReadCase {
    const char* name;
    bool numbered;
    Bytes raw;  // what hidraw hands out
    std::size_t bufferSize;
    Bytes expected;
};

class HidapiReadMapping : public HidapiDeviceTest,
                          public ::testing::WithParamInterface<ReadCase> {};

// The caller always finds the report number in byte 0, so data moves up by one for a device
// without ids and stays in place for one with them. No answer to the request at open is scripted,
// which makes the queued report the first one read.
TEST_P(HidapiReadMapping, ByteZeroIsTheReportNumberAndNothingPastTheBuffer) {
    const auto& c = GetParam();
    nodes = {node("/dev/hidraw0",
                  c.numbered ? testing::numberedDescriptor() : testing::unnumberedDescriptor())};
    nodes[0].reads.push_back(c.raw);
    const std::int32_t handle = open();

    // Earlier content and four guard bytes past the span.
    Bytes memory(c.bufferSize + 4, 0xEE);
    const auto buffer = std::span(memory).first(c.bufferSize);
    ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), c.expected);
    EXPECT_EQ(Bytes(memory.end() - 4, memory.end()), Bytes(4, 0xEE));
    // One report makes one read: what was cut off does not come back as a second report.
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// In the unnumbered long row a 4-byte buffer takes the number 0 and the first three of six data
// bytes. Short reports are padded with zeros so that nothing of the 0xEE content shows through. An
// empty buffer still uses up its report and returns kOk.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidapiReadMapping,
    ::testing::Values(
        ReadCase{"Unnumbered_ZeroPutInFront",
                 false,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                 14,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        ReadCase{"Numbered_IdStaysInByteZero", true, {2, 0x34, 0x12}, 3, {2, 0x34, 0x12}},
        ReadCase{"Unnumbered_ShortReport_RestZeroed", false, {7, 8}, 6, {0, 7, 8, 0, 0, 0}},
        ReadCase{"Numbered_ShortReport_RestZeroed", true, {1, 9}, 5, {1, 9, 0, 0, 0}},
        ReadCase{"Unnumbered_LongReport_Cut", false, {1, 2, 3, 4, 5, 6}, 4, {0, 1, 2, 3}},
        ReadCase{"Numbered_LongReport_Cut", true, {1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}},
        ReadCase{"Unnumbered_OneByteBuffer_OnlyTheNumber", false, {5, 6}, 1, {0}},
        ReadCase{"EmptyBuffer_ReportConsumed", false, {5, 6}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidapiDeviceTest, ReportsComeInOrderThenNothing) {
    nodes = {node("/dev/hidraw0")};
    nodes[0].reads = {{1}, {2}};
    const std::int32_t handle = open();
    Bytes buffer(3, 0xEE);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 1, 0}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 2, 0}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// hidapiReason is what the backend gives as its error text, and kept is the part expected after
// the path in lastError().
struct LossCase {
    const char* name;
    std::string hidapiReason;
    std::string kept;
};

class HidapiDeviceLoss : public HidapiDeviceTest, public ::testing::WithParamInterface<LossCase> {};

// The loss shows up only in a failed read. The binding then drops the interface at once, so live
// falls to 0 without a call to CloseInterface, and it remembers the loss for later reads.
TEST_P(HidapiDeviceLoss, Gives307KeepsReasonAndReleasesTheNode) {
    nodes = {node("/dev/hidraw3")};
    nodes[0].reads = {{1}};
    const std::int32_t handle = open();
    Bytes buffer(14);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);  // queued before the loss

    nodes[0].hungUp = true;
    nodes[0].readError = GetParam().hidapiReason;
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kDeviceGone);
    EXPECT_EQ(hid->lastError(), "reading /dev/hidraw3 failed: " + GetParam().kept);
    EXPECT_EQ(nodes[0].live, 0);

    // Still gone, without asking hidapi again, until the interface is set up anew.
    const int calls = nodes[0].readCalls;
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kDeviceGone);
    EXPECT_EQ(nodes[0].readCalls, calls);
    EXPECT_NE(hid->WriteData(handle, Bytes(9)), qxe::kOk);

    // Set up again after the controller came back: the loss is no longer the news.
    nodes[0].hungUp = false;
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->lastError(), "");
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// "Success" or an empty text beside a failed read explains nothing, so both are replaced by a
// plain statement that no reason was given.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidapiDeviceLoss,
    ::testing::Values(LossCase{"Unplugged",
                               "hid_read_timeout: unexpected poll error (device disconnected)",
                               "hid_read_timeout: unexpected poll error (device disconnected)"},
                      LossCase{"ReadErrno", "Input/output error", "Input/output error"},
                      LossCase{"StaleSuccess", "Success", "no reason given"},
                      LossCase{"NoText", "", "no reason given"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the current report asked for at open --------------------------------

TEST_F(HidapiDeviceTest, CurrentReportAtOpen_IsTheFirstReport_Unnumbered) {
    // The answer to the request already starts with the number 0, unlike a raw read of this node.
    // It must therefore be delivered without another zero in front, while the queued {40} becomes
    // {0, 40, ...}. The answer goes ahead of the queue although that report was waiting before the
    // open.
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 10, 20, 30};  // number 0 first, then data
    nodes[0].reads = {{40}};
    const std::int32_t handle = open();
    ASSERT_EQ(nodes[0].inputReportRequests.size(), 1u);
    EXPECT_EQ(nodes[0].inputReportRequests[0], Bytes(14, 0));  // number 0, 14 bytes of room

    Bytes buffer(6, 0xEE);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 10, 20, 30, 0, 0}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 40, 0, 0, 0, 0}));
}

// The first byte of the request names the report wanted, here the lowest input id of the
// descriptor, and the buffer is as long as the read length of 5.
TEST_F(HidapiDeviceTest, CurrentReportAtOpen_AsksForTheFirstInputId_Numbered) {
    nodes = {node("/dev/hidraw0", testing::numberedDescriptor())};
    nodes[0].inputReportAnswer = Bytes{1, 5, 6, 7, 8};
    const std::int32_t handle = open();
    ASSERT_EQ(nodes[0].inputReportRequests.size(), 1u);
    EXPECT_EQ(nodes[0].inputReportRequests[0], (Bytes{1, 0, 0, 0, 0}));

    Bytes buffer(5);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{1, 5, 6, 7, 8}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// With no answer scripted the request returns -1. That counts neither as a failed open nor as a
// lost device.
TEST_F(HidapiDeviceTest, CurrentReportNotAnswered_OpenStillWorks_NothingUntilAReportArrives) {
    nodes = {node("/dev/hidraw0")};
    const std::int32_t handle = open();
    EXPECT_EQ(nodes[0].inputReportRequests.size(), 1u);
    Bytes buffer(14);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// The inline runner has the answer stored before open() returns, and it is never read before the
// close. Closing must discard it, or the reopened interface would deliver the old 1 ahead of the
// new 2.
TEST_F(HidapiDeviceTest, CurrentReportNotDeliveredAfterCloseOrReopen) {
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 1};
    const std::int32_t handle = open();
    hid->CloseInterface(handle);
    Bytes buffer(14);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kFailed);

    // Reopened: the device is asked again, and only that answer is delivered.
    nodes[0].inputReportAnswer = Bytes{0, 2};
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// ---- a device slow to answer the current-state request ----------------------

TEST_F(HidapiDeviceTest, RequestNotYetAnswered_OpenDoesNotWait_AnswerIsTheFirstReportOnceItComes) {
    // The runner keeps a pointer to held, so held must stay alive for as long as the binding may
    // start requests.
    testing::HeldTasks held;
    runner = held.runner();
    rebuild();
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 10, 20};
    const std::int32_t handle = open();
    // Opening has only queued the task; the device is asked nothing until runAll().
    EXPECT_TRUE(nodes[0].inputReportRequests.empty());
    ASSERT_EQ(held.tasks.size(), 1u);
    Bytes buffer(4);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);

    held.runAll();
    EXPECT_EQ(nodes[0].inputReportRequests, (std::vector<Bytes>{Bytes(14, 0)}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 10, 20, 0}));
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// The answer is meant to supply the state before the first report. Once {2} has been read, a late
// {0, 1} could be older and would turn the state back, so it is thrown away.
TEST_F(HidapiDeviceTest, AnswerLaterThanAReadReport_IsDropped) {
    testing::HeldTasks held;
    runner = held.runner();
    rebuild();
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 1};
    nodes[0].reads = {{2}};
    const std::int32_t handle = open();
    Bytes buffer(3);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 2, 0}));
    held.runAll();
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

// At most one request per node is outstanding. The second setup adopts the pending one, so its
// answer reaches the interface that is open when it arrives, although another setup started it.
TEST_F(HidapiDeviceTest, OpenAgainWhileTheRequestRuns_AsksNoSecondTime_AndTakesItsAnswer) {
    testing::HeldTasks held;
    runner = held.runner();
    rebuild();
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 7};
    const std::int32_t handle = open();
    hid->CloseInterface(handle);
    ASSERT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(held.tasks.size(), 1u);

    held.runAll();
    Bytes buffer(2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 7}));
    EXPECT_EQ(nodes[0].inputReportRequests.size(), 1u);

    // Answered: the next open asks again.
    hid->CloseInterface(handle);
    ASSERT_EQ(hid->SetupInterface(handle), qxe::kOk);
    // runAll() emptied the list, so this single task is a new request and not the earlier one.
    EXPECT_EQ(held.tasks.size(), 1u);
}

TEST_F(HidapiDeviceTest, NoThreadToBeHad_OpenWorksWithoutTheRequest) {
    // This is how std::thread reports that it cannot start a thread. The exception must not leave
    // SetupInterface: only the current state is lost, and ordinary reads go on working.
    runner = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    rebuild();
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 1};
    const std::int32_t handle = open();
    Bytes buffer(2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    nodes[0].reads = {{5}};
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 5}));
}

// Closing the node while its request waits would wait for the request too
// (the kernel's hidraw lock): it stays open until the request ends.
TEST_F(HidapiDeviceTest, ClosedWhileTheRequestWaits_NodeClosesWhenItEnds_ReopenTakesItBack) {
    // For the caller the handle is closed at once and reads fail, while the node itself stays open
    // on behalf of the request. Reopening in that time takes the same interface back, so opened
    // stays at 1. After the second close nobody wants it, and the end of the request releases it.
    testing::HeldTasks held;
    runner = held.runner();
    rebuild();
    nodes = {node("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 3};
    const std::int32_t handle = open();
    hid->CloseInterface(handle);
    EXPECT_EQ(nodes[0].live, 1);
    Bytes buffer(2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kFailed);  // closed for the control

    ASSERT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(nodes[0].opened, 1);  // the waiting open, not a new one
    EXPECT_EQ(nodes[0].live, 1);
    hid->CloseInterface(handle);
    held.runAll();
    EXPECT_EQ(nodes[0].live, 0);
}

// The task outlives the binding, so it has to share ownership of what it uses and reach nothing
// through the destroyed object. Finishing it is what closes the node.
TEST_F(HidapiDeviceTest, BindingGoneWhileTheRequestWaits_NodeClosesWhenItEnds) {
    testing::HeldTasks held;
    runner = held.runner();
    rebuild();
    nodes = {node("/dev/hidraw0")};
    open();
    hid.reset();
    EXPECT_EQ(nodes[0].live, 1);
    held.runAll();
    EXPECT_EQ(nodes[0].live, 0);
}

// The request really on a thread of its own, as the program runs it.
class HidapiDeviceThreadTest : public HidapiDeviceTest {
  protected:
    // The runner must be set before rebuild(), which copies it into the binding. The node gets the
    // gate so that its request blocks until a test lets it pass.
    void SetUp() override {
        runner = [gate = gate](std::function<void()> task) {
            // The thread is detached, so it holds its own share of the gate and can still signal
            // it safely whatever the fixture does.
            std::thread([task = std::move(task), gate]() mutable {
                task();
                // Dropping the task destroys what it captured, which may be the last hold on the
                // interface, whose destructor writes to the node. This has to happen before
                // taskEnded(), or the test could check live or free the nodes too early.
                task = nullptr;
                gate->taskEnded();
            }).detach();
        };
        nodes = {node("/dev/hidraw0")};
        nodes[0].inputReportAnswer = Bytes{0, 9};
        nodes[0].answerGate = gate;
        rebuild();
    }
    // The task reads the node and may close its interface: it must have
    // ended before the nodes go.
    void TearDown() override {
        // Opened here as well so that a test that stopped at a failed assertion does not leave the
        // thread waiting; opening twice does no harm. Each test of this fixture must have opened
        // an interface, as otherwise no task ever ends and the wait runs into its 20 second bound
        // and fails.
        gate->open();
        EXPECT_TRUE(gate->waitUntilEnded());
    }
    std::shared_ptr<testing::Gate> gate = std::make_shared<testing::Gate>();
};

TEST_F(HidapiDeviceThreadTest, SilentDevice_OpenReturnsWhileTheRequestWaits) {
    const std::int32_t handle = open();
    // Had the open made the request itself, it would have come back only
    // after the gate's own bound, with the task ended.
    EXPECT_FALSE(gate->ended());
    Bytes buffer(2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);

    gate->open();
    // The answer is stored before the task ends, so waiting for the end makes the next read
    // certain to find it without any sleep.
    ASSERT_TRUE(gate->waitUntilEnded());
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer, (Bytes{0, 9}));
}

TEST_F(HidapiDeviceThreadTest, BindingGoneWhileTheRequestWaits_TheRequestClosesTheNode) {
    open();
    hid.reset();
    // The reset has returned while the request still waits, so destroying the binding does not
    // wait for a silent device.
    EXPECT_FALSE(gate->ended());
    gate->open();
    // The counter live is a plain int changed on the other thread. The gate's mutex orders that
    // change before the check below, so this wait must stay in front of it.
    ASSERT_TRUE(gate->waitUntilEnded());
    EXPECT_EQ(nodes[0].live, 0);
}

// ---- writing -------------------------------------------------------------

TEST_F(HidapiDeviceTest, WriteSendsTheReportAsGiven) {
    // The report number in byte 0 belongs to what the caller passes, and all 9 bytes go to hidapi,
    // with no shift like the one made when reading.
    nodes = {node("/dev/hidraw0")};
    const std::int32_t handle = open();
    const Bytes led = {0, 0x86, 1, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(hid->WriteData(handle, led), qxe::kOk);
    ASSERT_EQ(nodes[0].written.size(), 1u);
    EXPECT_EQ(nodes[0].written[0], led);
}

// hidapiCalls is the number of writes that should reach the node: 1 when hidapi itself fails, 0
// when the binding refuses beforehand.
struct WriteFailCase {
    const char* name;
    int hidapiResult;  // -2: whole report written
    bool open;
    std::size_t reportSize;
    std::size_t hidapiCalls;
    const char* error;
};

class HidapiWriteFailure : public HidapiDeviceTest,
                           public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(HidapiWriteFailure, IsReportedWithReason) {
    const auto& c = GetParam();
    nodes = {node("/dev/hidraw0")};
    nodes[0].writeResult = c.hidapiResult;
    const std::int32_t handle = open();
    if (!c.open) {
        hid->CloseInterface(handle);
    }
    EXPECT_EQ(hid->WriteData(handle, Bytes(c.reportSize, 1)), qxe::kFailed);
    EXPECT_EQ(nodes[0].written.size(), c.hidapiCalls);
    EXPECT_EQ(hid->lastError(), c.error);
}

// A short write counts as a failure: 4 of 9 bytes gives kFailed and both numbers in the text. The
// "handle 1" text relies on a fresh binding giving out 1 as its first handle.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidapiWriteFailure,
    ::testing::Values(WriteFailCase{"HidapiError", -1, true, 9, 1,
                                    "writing to /dev/hidraw0 failed: Broken pipe"},
                      WriteFailCase{"ShortWrite", 4, true, 9, 1,
                                    "writing to /dev/hidraw0 failed: 4 of 9 bytes written"},
                      WriteFailCase{"NotOpen", -2, false, 9, 0, "WriteData: handle 1 is not open"},
                      WriteFailCase{"EmptyReport", -2, true, 0, 0, "WriteData: empty report"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- closing -------------------------------------------------------------

TEST_F(HidapiDeviceTest, CloseReleasesOnlyThatInterface_UnknownHandlesIgnored) {
    // Closing has no result, so its effect is seen in the live counters. Unknown handles and a
    // second close of the same handle must change nothing, least of all the neighbour, which still
    // reads normally afterwards.
    nodes = {node("/dev/hidraw0"), node("/dev/hidraw1")};
    const auto records = enumerate();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(hid->SetupInterface(records[0].handle()), qxe::kOk);
    ASSERT_EQ(hid->SetupInterface(records[1].handle()), qxe::kOk);

    hid->CloseInterface(-1);
    hid->CloseInterface(12345);
    EXPECT_EQ(nodes[0].live + nodes[1].live, 2);

    hid->CloseInterface(records[0].handle());
    hid->CloseInterface(records[0].handle());
    EXPECT_EQ(nodes[0].live, 0);
    EXPECT_EQ(nodes[1].live, 1);
    Bytes buffer(14);
    EXPECT_EQ(hid->ReadData(records[0].handle(), buffer), qxe::kFailed);
    EXPECT_EQ(hid->ReadData(records[1].handle(), buffer), qxe::kNothingQueued);
}

// The inline runner has finished the request by now, so nothing else holds the interface and the
// destructor closes the node at once, without an explicit close.
TEST_F(HidapiDeviceTest, DestroyingTheBindingClosesWhatIsOpen) {
    nodes = {node("/dev/hidraw0")};
    open();
    hid.reset();
    EXPECT_EQ(nodes[0].live, 0);
}

}  // namespace
}  // namespace notchbox
