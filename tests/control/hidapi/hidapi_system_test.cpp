// The binding on the system's real hidapi and sysfs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/bindings/hidapi_backend.h"
#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "tests/support/temp_dir.h"

namespace notchbox {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// True as soon as the folder yields one entry. With the error_code overload a missing or
// unreadable folder gives the end iterator instead of throwing, so a machine without hidraw counts
// as having no node.
bool anyHidrawNode() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kSysClassHidraw, ec)) {
        (void)entry;
        return true;
    }
    return false;
}

TEST(HidapiSystem, NoControllerAttached_Gives102) {
    if (anyHidrawNode()) {
        GTEST_SKIP() << "this machine has hidraw devices; a controller may be among them";
    }
    HidapiDevice hid;
    std::array<DeviceRecord, qxe::kMaxDevices> list{};
    // A value the enumeration would not produce here, so the check below shows that a failed call
    // leaves the caller's count alone.
    std::int32_t count = 5;
    EXPECT_EQ(hid.EnumerateQXE(ControllerVendorId, list, count), qxe::kNoDevice);
    EXPECT_EQ(count, 5);
}

TEST(HidapiSystem, HandleNeverEnumerated_CannotBeOpened) {
    HidapiDevice hid;
    EXPECT_NE(hid.SetupInterface(1), qxe::kOk);
    // Filled with 0xEE so that even a single byte written by the failed read would show in the
    // comparison.
    Bytes buffer(14, 0xEE);
    EXPECT_EQ(hid.ReadData(1, buffer), qxe::kFailed);
    EXPECT_EQ(buffer, Bytes(14, 0xEE));
    EXPECT_EQ(hid.WriteData(1, Bytes(9)), qxe::kFailed);
    // Nothing is asserted here: closing a handle that was never opened just has to return.
    hid.CloseInterface(1);
}

// A made-up /sys/class/hidraw with one node.
class HidrawDescriptorFile : public ::testing::Test {
  protected:
    // Must stay above root, which is initialised from it; members are built in declaration order.
    levrix::testing::TempDir dir{"levrix-hidraw-"};
    const fs::path root = dir.path();

    // Makes only the folder. The descriptor file stays absent until writeDescriptor, which the
    // missing-file case relies on.
    void SetUp() override { fs::create_directories(root / "hidraw7" / "device"); }

    void writeDescriptor(const Bytes& bytes) {
        // Opening truncates, so a second call replaces the earlier bytes, and leaving the function
        // closes the stream, so the reader sees them all.
        std::ofstream out(root / "hidraw7" / "device" / "report_descriptor", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(HidrawDescriptorFile, ReadForTheNodeOfTheDevicePath) {
    const Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0};
    writeDescriptor(descriptor);
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw7", root), descriptor);
    EXPECT_EQ(readHidrawReportDescriptor("hidraw7", root), descriptor);
}

TEST_F(HidrawDescriptorFile, LongestDescriptorReadWhole_LongerFileRefused) {
    // 4096 bytes is the last accepted size; one byte more gives nullopt, not the first 4096 bytes.
    writeDescriptor(Bytes(4096, 0xC0));
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw7", root), Bytes(4096, 0xC0));
    writeDescriptor(Bytes(4097, 0xC0));
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw7", root), std::nullopt);
}

TEST_F(HidrawDescriptorFile, EmptyOrMissingFile_Refused) {
    // Three ways to have no bytes: the node's folder without the file, a file of length zero, and
    // no folder for hidraw8 at all.
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw7", root), std::nullopt);
    writeDescriptor({});
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw7", root), std::nullopt);
    EXPECT_EQ(readHidrawReportDescriptor("/dev/hidraw8", root), std::nullopt);
}

// Only a hidrawN name picks a folder: nothing else under the root is read.
struct PathCase {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    const char* path;
};

class HidrawPathNotANode : public HidrawDescriptorFile,
                           public ::testing::WithParamInterface<PathCase> {};

TEST_P(HidrawPathNotANode, Refused) {
    // hidraw7 has a readable descriptor, so a path loosely cut down to that node, such as
    // /dev/hidraw7x, would return {0xC0} and fail the test.
    writeDescriptor({0xC0});
    EXPECT_EQ(readHidrawReportDescriptor(GetParam().path, root), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, HidrawPathNotANode,
                         ::testing::Values(PathCase{"Empty", ""}, PathCase{"Folder", "/dev/"},
                                           PathCase{"NoNumber", "/dev/hidraw"},
                                           PathCase{"NotANumber", "/dev/hidrawX"},
                                           PathCase{"TrailingLetter", "/dev/hidraw7x"},
                                           PathCase{"OtherNode", "/dev/usb/hiddev7"},
                                           PathCase{"LibusbStylePath", "1-2:1.0"},
                                           PathCase{"ParentOfNode", "/dev/hidraw7/.."},
                                           PathCase{"NumberTooLong", "/dev/hidraw1234567"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace notchbox
