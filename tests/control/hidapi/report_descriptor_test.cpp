#include "control/bindings/report_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "fake_hidapi.h"

namespace notchbox {
namespace {

using testing::Bytes;

// The descriptor in a heap block of exactly its size, so that AddressSanitizer
// reports any read past its end.
std::optional<ReportLayout> parseExact(const Bytes& bytes, std::string* error = nullptr) {
    auto block = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return parseReportDescriptor(std::span<const std::uint8_t>(block.get(), bytes.size()), error);
}

struct LayoutCase {
    const char* name;
    Bytes descriptor;
    bool numbered;
    std::int32_t inputLength;
    std::int32_t outputLength;
    std::uint8_t firstInputReportId;
};

class ReportDescriptorLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ReportDescriptorLayout, GivesLargestReportsWithNumberByte) {
    const auto& c = GetParam();
    std::string error;
    const auto layout = parseExact(c.descriptor, &error);
    ASSERT_TRUE(layout.has_value()) << error;
    EXPECT_EQ(layout->numbered, c.numbered);
    EXPECT_EQ(layout->inputLength, c.inputLength);
    EXPECT_EQ(layout->outputLength, c.outputLength);
    EXPECT_EQ(layout->firstInputReportId, c.firstInputReportId);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportDescriptorLayout,
    ::testing::Values(
        LayoutCase{"Unnumbered_Controller14In9Out", testing::unnumberedDescriptor(), false, 14, 9,
                   0},
        LayoutCase{"Numbered_LargestReportOfEachKind", testing::numberedDescriptor(), true, 5, 7,
                   1},
        // 9 one-bit fields need two bytes.
        LayoutCase{
            "Unnumbered_OddBitsRoundUp", {0x75, 0x01, 0x95, 0x09, 0x81, 0x02}, false, 3, 1, 0},
        // The first input item's id, not the lowest one.
        LayoutCase{"Numbered_FirstInputIdInDescriptorOrder",
                   {0x85, 0x07, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x85, 0x03, 0x81, 0x02},
                   true,
                   3,
                   1,
                   7},
        // Items of one report id add up even when other ids come between.
        LayoutCase{"Numbered_SameIdTwiceAddsUp",
                   {0x75, 0x08, 0x95, 0x02, 0x85, 0x01, 0x81, 0x02, 0x85, 0x02, 0x81, 0x02, 0x85,
                    0x01, 0x81, 0x02},
                   true,
                   5,
                   1,
                   1},
        // Push keeps size 8 x 2; the pushed-over 16 x 4 item is 8 bytes; after
        // pop the 2-byte item again: 10 data bytes.
        LayoutCase{
            "PushPop_RestoresSizeAndCount",
            {0x75, 0x08, 0x95, 0x02, 0xA4, 0x75, 0x10, 0x95, 0x04, 0x81, 0x02, 0xB4, 0x81, 0x02},
            false,
            11,
            1,
            0},
        // A pushed report id is restored too.
        LayoutCase{"PushPop_RestoresReportId",
                   {0x75, 0x08, 0x95, 0x01, 0x85, 0x01, 0xA4, 0x85, 0x02, 0x95, 0x05, 0x81, 0x02,
                    0xB4, 0x81, 0x02},
                   true,
                   6,
                   1,
                   2},
        // Feature reports do not count towards input or output lengths.
        LayoutCase{"FeatureItems_Ignored",
                   {0x75, 0x08, 0x95, 0x40, 0xB1, 0x02, 0x95, 0x03, 0x81, 0x02},
                   false,
                   4,
                   1,
                   0},
        // 4-byte and 2-byte item data read little-endian.
        LayoutCase{"WideItemData_LittleEndian",
                   {0x77, 0x08, 0x00, 0x00, 0x00, 0x96, 0x2C, 0x01, 0x91, 0x02},
                   false,
                   1,
                   301,
                   0},
        // A long item is stepped over whole, including data that looks like items.
        LayoutCase{"LongItem_Skipped",
                   {0xFE, 0x03, 0x10, 0x81, 0x02, 0x81, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
                   false,
                   3,
                   1,
                   0},
        LayoutCase{
            "NoReports_LengthOne", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0}, false, 1, 1, 0},
        // Exactly the longest length a 16-bit value holds: 32766 data bytes.
        LayoutCase{
            "LongestReport_Accepted",
            {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x81, 0x02, 0x96, 0xFE, 0x1F, 0x81, 0x02},
            false,
            0x7FFF,
            1,
            0}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    Bytes descriptor;
    const char* reason;  // part of the error text
};

class ReportDescriptorMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ReportDescriptorMalformed, IsRefusedWithReason) {
    const auto& c = GetParam();
    std::string error;
    EXPECT_FALSE(parseExact(c.descriptor, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportDescriptorMalformed,
    ::testing::Values(
        MalformedCase{"Empty", {}, "empty"},
        MalformedCase{"OneByteItemCutOff", {0x75, 0x08, 0x95}, "past the end at byte 2"},
        MalformedCase{"FourByteItemCutOff", {0x97, 0x01, 0x00, 0x00}, "past the end"},
        MalformedCase{"LongItemHeaderCutOff", {0xFE, 0x05}, "truncated long item"},
        MalformedCase{"LongItemDataCutOff", {0xFE, 0x05, 0x10, 0x01, 0x02}, "past the end"},
        MalformedCase{"PopWithoutPush", {0x75, 0x08, 0xB4}, "pop without push at byte 2"},
        MalformedCase{"PushTooDeep", Bytes(17, 0xA4), "too deep at byte 16"},
        MalformedCase{"ReportIdZero", {0x85, 0x00}, "report id"},
        MalformedCase{"ReportIdOver255", {0x86, 0x00, 0x01}, "report id"},
        MalformedCase{"ReportSizeOver256", {0x76, 0x01, 0x01}, "report size"},
        MalformedCase{"ReportCountOver12288", {0x96, 0x01, 0x30}, "report count"},
        // 256 bits x 12288 in one item.
        MalformedCase{
            "OneItemTooLong", {0x76, 0x00, 0x01, 0x96, 0x00, 0x30, 0x81, 0x02}, "longer than"},
        // 12288 bytes three times: each item fine, the report not.
        MalformedCase{"ItemsAddUpTooLong",
                      {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02},
                      "longer than"},
        MalformedCase{"OneByteOverLongest",
                      {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x81, 0x02, 0x96, 0xFF, 0x1F, 0x91,
                       0x02, 0x81, 0x02},
                      "longer than"},
        // An input report without id among numbered ones cannot be told apart.
        MalformedCase{"ItemBeforeFirstReportId",
                      {0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02},
                      "before the first report id"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every cut of a valid descriptor either parses or is refused, and never
// reads past the cut (AddressSanitizer watches the exact-size copies).
TEST(ReportDescriptorCut, EveryPrefixStaysInBoundsAndNeverGrowsReports) {
    const Bytes full = testing::numberedDescriptor();
    const auto whole = parseExact(full);
    ASSERT_TRUE(whole.has_value());
    int refused = 0;
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const auto layout = parseExact(prefix);
        if (!layout) {
            ++refused;
            continue;
        }
        EXPECT_LE(layout->inputLength, whole->inputLength) << "prefix of " << n;
        EXPECT_LE(layout->outputLength, whole->outputLength) << "prefix of " << n;
    }
    // The empty prefix and each of the 18 two-byte items cut after its prefix byte.
    EXPECT_EQ(refused, 19);
}

// Random bytes, many of them item prefixes with wide data: no read out of
// bounds, and a layout only inside the lengths a 16-bit value can hold.
TEST(ReportDescriptorRandom, AnyBytesGiveBoundedLayoutOrRefusal) {
    std::mt19937 random(20261215);
    const Bytes prefixes = {0x75, 0x76, 0x77, 0x95, 0x96, 0x97, 0x85, 0x81,
                            0x91, 0xA4, 0xB4, 0xFE, 0xA1, 0xC0, 0x03, 0x07};
    for (int round = 0; round < 5000; ++round) {
        Bytes bytes(random() % 48);
        for (auto& b : bytes) {
            b = random() % 2 == 0 ? prefixes[random() % prefixes.size()]
                                  : static_cast<std::uint8_t>(random());
        }
        std::string error;
        const auto layout = parseExact(bytes, &error);
        if (layout) {
            EXPECT_GE(layout->inputLength, 1);
            EXPECT_LE(layout->inputLength, kMaxReportLength);
            EXPECT_GE(layout->outputLength, 1);
            EXPECT_LE(layout->outputLength, kMaxReportLength);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
}  // namespace notchbox
