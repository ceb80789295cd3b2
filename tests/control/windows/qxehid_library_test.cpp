// The binding on the maker's library, against the tests' stand-in QXEHid.dll
// beside the test program: what the library gets, what comes back.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "control/bindings/qxehid_library.h"
#include "qxehid_stand_in.h"

namespace notchbox {
namespace {

using testing::StandInScript;
using Words = std::array<std::int32_t, 4>;

// An array can be compared with one EXPECT_EQ, so a failing record shows its four words together.
Words words(const DeviceRecord& r) {
    return {r.word(0), r.word(1), r.word(2), r.word(3)};
}

// The stand-in loaded by name, as the binding loads it, with its script reset.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // Windows keeps one copy of a DLL per process and counts its users, so this handle and the
        // one the binding loads share the same script. Loading it here also keeps the script alive
        // when a test's library object goes away.
        module_ = LoadLibraryW(L"QXEHid");
        ASSERT_NE(module_, nullptr) << "the stand-in QXEHid.dll is not beside the test program";
        // GetProcAddress returns a generic function type; the step through void (*)() is the usual
        // way to cast between unlike function pointers without a compiler warning.
        const auto scriptOf = reinterpret_cast<testing::StandInScriptFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "QxeStandInScript")));
        ASSERT_NE(scriptOf, nullptr);
        script = scriptOf();
        *script = StandInScript{};
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so the module may be null
        // here.
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    // Points into the DLL's own memory, so it is valid only until TearDown frees the module.
    StandInScript* script = nullptr;

  private:
    HMODULE module_ = nullptr;
};

TEST_F(StandIn, Enumeration_RecordWordsAndVendorIdPassUnchanged) {
    script->count = 3;
    script->recordsWritten = 3;
    script->records[0] = {0x0042, 0x0001, 12, 0x7FFFFFFF};
    // Negative words and words with the top bit set would show a binding that treats them as
    // unsigned or cuts them short.
    script->records[1] = {0x0042, -2, 0x0C000000, -5};
    script->records[2] = {static_cast<std::int32_t>(0x89ABCDEF), 4, 6, 0};
    QxeHidLibrary library;
    ASSERT_TRUE(library.loaded()) << library.lastError();

    std::vector<DeviceRecord> records(41);
    // Starts at -1 so that the 3 below can only have been written by the call.
    std::int32_t count = -1;
    ASSERT_EQ(library.EnumerateQXE(0x1234, records, count), 0);
    EXPECT_EQ(script->lastVendorId, 0x1234);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(words(records[0]), (Words{0x0042, 1, 12, 0x7FFFFFFF}));
    EXPECT_EQ(words(records[1]), (Words{0x0042, -2, 0x0C000000, -5}));
    EXPECT_EQ(words(records[2]), (Words{static_cast<std::int32_t>(0x89ABCDEF), 4, 6, 0}));
    // Word 3, the handle, is what the other operations are given.
    library.SetupInterface(records[1].handle());
    // A negative handle is as good as any other: -5 must reach the library unchanged and not be
    // taken for an error.
    EXPECT_EQ(script->lastHandle[testing::kSetupCall], -5);
}

TEST_F(StandIn, Enumeration_CountOutsideTheTable_IsKeptWithinIt) {
    QxeHidLibrary library;
    // A library that fills all 41 entries of the control's table but reports 50.
    script->recordsWritten = 41;
    // The reported 50 exceeds the 41 records there is room for. Handed on as it is, it would lead
    // the caller past the end of its table.
    script->count = 50;
    for (int i = 0; i < 41; ++i) {
        script->records[i] = {0x0042, 0, 12, i + 1};
    }
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 0;
    ASSERT_EQ(library.EnumerateQXE(0x1234, records, count), 0);
    EXPECT_EQ(count, 41);
    // The handles run from 1 to 41, so 41 in the last entry shows that the table was filled to its
    // end.
    EXPECT_EQ(records[40].handle(), 41);

    // Room for only two: two come back.
    std::vector<DeviceRecord> two(2);
    // The limit is the size of the span passed in and not a fixed 41; the script still reports 50.
    ASSERT_EQ(library.EnumerateQXE(0x1234, two, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two[1].handle(), 2);

    script->count = -3;
    ASSERT_EQ(library.EnumerateQXE(0x1234, records, count), 0);
    // A negative count becomes 0 while the call still succeeds, so a loop over the records simply
    // does nothing.
    EXPECT_EQ(count, 0);
}

TEST_F(StandIn, Enumeration_FailureLeavesRecordsAndCountAlone) {
    QxeHidLibrary library;
    script->enumerateResult = 102;
    // Recognisable values in the records and 7 in the count show whether a failed call wrote to
    // either of them.
    std::vector<DeviceRecord> records(41, DeviceRecord::make(1, 2, 3, 4));
    std::int32_t count = 7;
    EXPECT_EQ(library.EnumerateQXE(0x1234, records, count), 102);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(words(records[0]), (Words{1, 2, 3, 4}));
}

// One operation, the code the library gives, and what the binding must hand on.
struct ResultCase {
    const char* name;
    int function;
    std::int32_t code;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside that of StandIn.
class ResultCodes : public StandIn, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCodes, PassUnchanged) {
    const ResultCase c = GetParam();
    QxeHidLibrary library;
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 0;
    std::array<std::uint8_t, 14> in{};
    const std::array<std::uint8_t, 9> out{0, 0x86};
    // None of the rows uses this value, so a function without a case in the switch would fail the
    // comparison.
    std::int32_t got = -12345;
    switch (c.function) {
        case testing::kEnumerateCall:
            script->enumerateResult = c.code;
            got = library.EnumerateQXE(0x1234, records, count);
            break;
        case testing::kSetupCall:
            script->setupResult = c.code;
            got = library.SetupInterface(3);
            break;
        case testing::kReadLengthCall:
            script->readLength = c.code;
            got = library.GetReadLength(3);
            break;
        case testing::kWriteLengthCall:
            script->writeLength = c.code;
            got = library.GetWriteLength(3);
            break;
        case testing::kReadCall:
            script->idleReadResult = c.code;
            got = library.ReadData(3, in);
            break;
        case testing::kWriteCall:
            script->writeResult = c.code;
            got = library.WriteData(3, out);
            break;
    }
    EXPECT_EQ(got, c.code);
    // Exactly one call: the binding must not repeat an operation that failed.
    EXPECT_EQ(script->calls[c.function], 1);
    // Enumeration is given a vendor id and no handle, so there is none to compare.
    if (c.function != testing::kEnumerateCall) {
        EXPECT_EQ(script->lastHandle[c.function], 3);
    }
}

// Codes go through without being sorted or replaced: 999 and -1 arrive as they are, and so does a
// length as unlikely as 0x12345678. Deciding what a code means is left to the caller.
INSTANTIATE_TEST_SUITE_P(
    QxeHidLibrary, ResultCodes,
    ::testing::Values(ResultCase{"Enumerate_0", testing::kEnumerateCall, 0},
                      ResultCase{"Enumerate_102_NoDevice", testing::kEnumerateCall, 102},
                      ResultCase{"Enumerate_5_Failed", testing::kEnumerateCall, 5},
                      ResultCase{"Enumerate_Minus1_Failed", testing::kEnumerateCall, -1},
                      ResultCase{"Setup_0", testing::kSetupCall, 0},
                      ResultCase{"Setup_77_Refused", testing::kSetupCall, 77},
                      ResultCase{"ReadLength_14", testing::kReadLengthCall, 14},
                      ResultCase{"ReadLength_0x12345678", testing::kReadLengthCall, 0x12345678},
                      ResultCase{"WriteLength_9", testing::kWriteLengthCall, 9},
                      ResultCase{"Read_1_NothingNew", testing::kReadCall, 1},
                      ResultCase{"Read_307_Gone", testing::kReadCall, 307},
                      ResultCase{"Read_308_Removed", testing::kReadCall, 308},
                      ResultCase{"Read_999_NothingNew", testing::kReadCall, 999},
                      ResultCase{"Write_0", testing::kWriteCall, 0},
                      ResultCase{"Write_31_NotSent", testing::kWriteCall, 31}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(StandIn, ReadData_CopiesTheReportAndZeroesWhatItDoesNotFill) {
    QxeHidLibrary library;
    // The report is four bytes long although six are scripted; the two 0xEE bytes lie past its end
    // and must not reach the caller.
    script->readLength = 4;
    script->reportCount = 1;
    const std::uint8_t report[] = {0, 7, 8, 9, 0xEE, 0xEE};
    std::memcpy(script->reports[0], report, sizeof report);
    ASSERT_EQ(library.GetReadLength(1), 4);
    std::array<std::uint8_t, 8> buffer;
    // The 0x55 fill tells zeroed bytes from untouched ones: bytes 4 to 7 must come back as 0.
    buffer.fill(0x55);
    ASSERT_EQ(library.ReadData(1, buffer), 0);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{0, 7, 8, 9, 0, 0, 0, 0}));
}

TEST_F(StandIn, ReadData_LibraryLongerThanTheBuffer_WritesNothingPastIt) {
    QxeHidLibrary library;
    // The library's report is six bytes longer than the buffer the caller passes, so the binding
    // may hand on only the first 14.
    script->readLength = 20;
    script->reportCount = 1;
    for (int i = 0; i < 20; ++i) {
        script->reports[0][i] = static_cast<std::uint8_t>(i + 1);
    }
    // The control's buffer is the first 14 bytes; the rest is someone else's.
    std::array<std::uint8_t, 24> memory;
    // The values 1 to 20 never equal 0xAA, so any byte written past the 14th is noticed.
    memory.fill(0xAA);
    ASSERT_EQ(library.ReadData(1, std::span<std::uint8_t>(memory).first(14)), 0);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(memory[i], i + 1) << i;
    }
    for (int i = 14; i < 24; ++i) {
        EXPECT_EQ(memory[i], 0xAA) << i;
    }
    // The length was asked for by the binding itself: the control had not yet.
    EXPECT_EQ(script->calls[testing::kReadLengthCall], 1);
}

TEST_F(StandIn, WriteData_ShortReport_ReachesTheLibraryPaddedToItsLength) {
    QxeHidLibrary library;
    script->writeLength = 9;
    ASSERT_EQ(library.GetWriteLength(2), 9);
    // An LED report of five bytes while the library takes nine: the binding has to add four zeros,
    // or the library would read past the end of this array.
    const std::array<std::uint8_t, 5> led{0, 0x86, 1, 2, 3};
    ASSERT_EQ(library.WriteData(2, led), 0);
    ASSERT_EQ(script->writtenCount, 1);
    const std::vector<std::uint8_t> sent(script->written[0], script->written[0] + 9);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0, 0x86, 1, 2, 3, 0, 0, 0, 0}));
    // An empty report is refused by the binding itself with code 2; the unchanged count shows that
    // the library was not called.
    EXPECT_EQ(library.WriteData(2, {}), 2);
    EXPECT_EQ(script->writtenCount, 1);
}

TEST_F(StandIn, CloseInterface_ReachesTheLibrary) {
    QxeHidLibrary library;
    library.CloseInterface(-7);
    EXPECT_EQ(script->calls[testing::kCloseCall], 1);
    EXPECT_EQ(script->lastHandle[testing::kCloseCall], -7);
}

TEST_F(StandIn, OpenInstalled_FindsTheLibraryByName) {
    std::string why = "untouched";
    const auto library = QxeHidLibrary::openInstalled(&why);
    ASSERT_NE(library, nullptr);
    // The reason is written only on failure; after a successful open the caller's string is as it
    // was.
    EXPECT_EQ(why, "untouched");
    const std::string path = library->path();
    // Guards the substr below, where size() - 10 would wrap round to a huge number for a shorter
    // path.
    ASSERT_GE(path.size(), 10u);
    EXPECT_EQ(path.substr(path.size() - 10), "QXEHid.dll");
}

TEST(QxeHidLibraryMissing, EveryCallFailsWithItsFailureCode) {
    QxeHidLibrary library(L"QXEHidNotInstalled");
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(library.lastError().find("QXEHidNotInstalled.dll cannot be loaded"),
              std::string::npos)
        << library.lastError();
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 9;
    std::array<std::uint8_t, 14> in{};
    const std::array<std::uint8_t, 9> out{};
    // Reported as a failed enumeration, not as "no device".
    EXPECT_EQ(library.EnumerateQXE(0x1234, records, count), 2);
    // As with a failure inside the library, the caller's count is left alone.
    EXPECT_EQ(count, 9);
    EXPECT_EQ(library.SetupInterface(1), 2);
    EXPECT_EQ(library.GetReadLength(1), 0);
    EXPECT_EQ(library.GetWriteLength(1), 0);
    // Nothing new, never "gone": the device was never seen.
    EXPECT_EQ(library.ReadData(1, in), 2);
    EXPECT_EQ(library.WriteData(1, out), 2);
    // Closing must also work without a library, since a caller may close whatever happened before.
    library.CloseInterface(1);
    EXPECT_EQ(library.path(), "");

    std::string why;
    // Here the caller gets a null pointer and the reason, not an object that is not loaded as the
    // constructor above leaves.
    EXPECT_EQ(QxeHidLibrary::openInstalled(&why, L"QXEHidNotInstalled"), nullptr);
    EXPECT_NE(why.find("cannot be loaded"), std::string::npos) << why;
}

TEST(QxeHidLibraryPartial, MissingFunctionsFailTheOthersWork) {
    // Built from the same stand-in without ReadData, WriteData and CloseInterface.
    QxeHidLibrary library(L"QXEHidPartial");
    // A missing function does not make loading fail; it shows up only when that function is
    // called.
    ASSERT_TRUE(library.loaded()) << library.lastError();
    std::vector<DeviceRecord> records(41);
    std::int32_t count = 0;
    EXPECT_EQ(library.EnumerateQXE(0x1234, records, count), 0);
    EXPECT_EQ(library.SetupInterface(1), 0);
    EXPECT_EQ(library.GetReadLength(1), 14);
    std::array<std::uint8_t, 14> in{};
    EXPECT_EQ(library.ReadData(1, in), 2);
    // The message names the function that was just called, so each missing one replaces the text
    // of the one before.
    EXPECT_EQ(library.lastError(), "QXEHid has no ReadData");
    const std::array<std::uint8_t, 9> out{};
    EXPECT_EQ(library.WriteData(1, out), 2);
    EXPECT_EQ(library.lastError(), "QXEHid has no WriteData");
    library.CloseInterface(1);
    // For CloseInterface the message is the only sign checked, as the call gives the test no code
    // to compare.
    EXPECT_EQ(library.lastError(), "QXEHid has no CloseInterface");
}

}  // namespace
}  // namespace notchbox
