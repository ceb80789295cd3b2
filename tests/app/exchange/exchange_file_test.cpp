/*
 * Checks how exchange files are cut into lines, how records of a name and fourteen values are
 * written and read back, and which records may be imported. Reading first splits the bytes at the
 * line ends and then takes fifteen lines for each record, marking a short last one as incomplete.
 * Writing refuses text that would break this layout, so that what is written reads back unchanged.
 * The last tests cover the checks between reading and storing: whether a name can be stored, and
 * whether a whole record is accepted or why it is refused.
 */
#include "app/profiles/exchange_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace levrix {
namespace {

using Lines = std::vector<std::string>;

struct SplitRow {
    const char* name;
    std::string content;
    Lines lines;
};

// GoogleTest finds this by the row's type and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const SplitRow& row, std::ostream* os) {
    *os << row.name;
}

class ExchangeLineSplit : public ::testing::TestWithParam<SplitRow> {};

TEST_P(ExchangeLineSplit, GivesTheLines) {
    EXPECT_EQ(splitExchangeLines(GetParam().content), GetParam().lines);
}

// CR LF is one line end, but CR CR LF and LF CR are two, with an empty line between them. A line
// end at the very end opens no further line. The byte 0x1A ends the file wherever it stands, even
// between a CR and its LF. Literals are split after \x1A because a hex escape also swallows
// following letters such as a or c.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeLineSplit,
    ::testing::Values(SplitRow{"EmptyFile", "", {}}, SplitRow{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      SplitRow{"CrAlone", "a\rb\r", {"a", "b"}},
                      SplitRow{"LfAlone", "a\nb\n", {"a", "b"}},
                      SplitRow{"Mixed", "a\r\nb\rc\nd\r\n", {"a", "b", "c", "d"}},
                      SplitRow{"EmptyLinesKept", "\r\n\r\nx\r\n", {"", "", "x"}},
                      SplitRow{"CrCrLfIsTwoLineEnds", "a\r\r\nb", {"a", "", "b"}},
                      SplitRow{"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
                      SplitRow{"LastLineWithoutLineEnd", "a\r\nb", {"a", "b"}},
                      SplitRow{"EofByteAtTheEnd", "a\r\nb\r\n\x1A", {"a", "b"}},
                      SplitRow{"EofByteInsideALine",
                               "a\r\nb\x1A"
                               "c\r\nd\r\n",
                               {"a", "b"}},
                      SplitRow{"EofByteAfterCr", "a\r\x1A\n", {"a"}},
                      SplitRow{"EofByteFirst",
                               "\x1A"
                               "a\r\n",
                               {}},
                      SplitRow{"BytesAbove127KeptAsTheyAre",
                               "Dampf-Lok \xE4\r\n\xC3\xA4",
                               {"Dampf-Lok \xE4", "ä"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The short second line shows that the long one is neither cut nor carried over into the next.
TEST(ExchangeLineSplit, LineOfAnyLength) {
    const std::string longLine(200000, 'x');
    EXPECT_EQ(splitExchangeLines(longLine + "\r\ny"), (Lines{longLine, "y"}));
}

// With the name these fourteen values fill the fifteen lines of kELokRecord, in the same order.
ExchangeRecord eLok() {
    return {"E-Lok",
            {"2.7", "5", "3.2", "0", "0", "0", "0", "1", "0", "0", "120", "leer", "leer", "leer"}};
}

constexpr char kELokRecord[] =
    "E-Lok\r\n2.7\r\n5\r\n3."
    "2\r\n0\r\n0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n120\r\nleer\r\nleer\r\nleer\r\n";

TEST(ExchangeRecordWrite, GivesFifteenCrLfLinesInTheValueOrder) {
    EXPECT_EQ(writeExchangeRecord(eLok()), kELokRecord);
}

// Spaces at the ends must survive. Values 1 to 10 are empty and give the ten bare line ends before
// "anything else", and values 12 and 13 give the two after it. Reading the text back must restore
// the same record.
TEST(ExchangeRecordWrite, KeepsTextsExactlyAndEmptyValuesAsEmptyLines) {
    ExchangeRecord record{" Mine ", {}};
    record.values[0] = " 2.70 ";
    record.values[11] = "anything else";
    const std::string written = writeExchangeRecord(record);
    EXPECT_EQ(written,
              " Mine \r\n 2.70 \r\n"
              "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nanything else\r\n\r\n\r\n");
    EXPECT_EQ(readExchangeRecords(written), std::vector<ExchangeRecord>{record});
}

struct UnwritableRow {
    const char* name;
    // The values count from 1 here and from 0 in the record, so field 14 is values[13], which the
    // message calls "dummy3".
    std::size_t field;  // 0: the name, 1..14: the values
    std::string text;
    std::string named;  // what the message must name
};

void PrintTo(const UnwritableRow& row, std::ostream* os) {
    *os << row.name;
}

class ExchangeRecordRefusal : public ::testing::TestWithParam<UnwritableRow> {};

TEST_P(ExchangeRecordRefusal, RefusesTextThatWouldSplitTheRecord) {
    ExchangeRecord record = eLok();
    if (GetParam().field == 0) {
        record.name = GetParam().text;
    } else {
        record.values[GetParam().field - 1] = GetParam().text;
    }
    try {
        writeExchangeRecord(record);
        // Reached only when nothing was thrown, so a text that is written without complaint fails
        // the test.
        FAIL() << "no error";
    } catch (const ExchangeFileError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExchangeRecordRefusal,
                         ::testing::Values(UnwritableRow{"CrInName", 0, "E\rLok", "its name"},
                                           UnwritableRow{"LfInValue", 1, "2\n7", "\"bremse\""},
                                           UnwritableRow{"EofByteInLastValue", 14,
                                                         "le\x1A"
                                                         "er",
                                                         "\"dummy3\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing separates two records; the reader starts the next one after fifteen lines.
TEST(ExchangeRecordRead, RecordsFollowEachOtherInFileOrder) {
    ExchangeRecord other{"WOS",
                         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "a", "b", "c"}};
    const std::string file = kELokRecord + writeExchangeRecord(other);
    EXPECT_EQ(readExchangeRecords(file), (std::vector<ExchangeRecord>{eLok(), other}));
}

TEST(ExchangeRecordRead, EmptyFileHasNoRecords) {
    EXPECT_TRUE(readExchangeRecords("").empty());
    EXPECT_TRUE(readExchangeRecords("\x1A").empty());
}

TEST(ExchangeRecordRead, EofByteAtTheEndReadsLikeWithout) {
    const std::string file = kELokRecord;
    EXPECT_EQ(readExchangeRecords(file + "\x1A"), readExchangeRecords(file));
    // Whatever follows the end byte is ignored, not read as the start of another record.
    EXPECT_EQ(readExchangeRecords(file + "\x1A" + "junk\r\n"), readExchangeRecords(file));
}

TEST(ExchangeRecordRead, ShortLastRecordGetsEmptyValuesAndIsIncomplete) {
    // The conversion to std::string is needed because two character arrays cannot be added. Three
    // lines follow the full record: the name "Cut" and the values "4" and "5", the last of them
    // without a line end.
    const std::string file = std::string(kELokRecord) + "Cut\r\n4\n5";
    const std::vector<ExchangeRecord> records = readExchangeRecords(file);
    // An assertion that ends the test, since the lines below index into the vector.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], eLok());
    ExchangeRecord cut{"Cut", {}};
    cut.values[0] = "4";
    cut.values[1] = "5";
    cut.complete = false;
    EXPECT_EQ(records[1], cut);
    EXPECT_TRUE(records[0].complete);
}

// The extra line end makes a sixteenth line, an empty one, which starts a second record with no
// name and no values. The name check is what keeps such a record from being stored.
TEST(ExchangeRecordRead, EmptyLineAfterTheLastRecordIsARecordWithoutName) {
    const std::vector<ExchangeRecord> records =
        readExchangeRecords(std::string(kELokRecord) + "\r\n");
    ASSERT_EQ(records.size(), 2u);
    ExchangeRecord empty;
    empty.complete = false;
    EXPECT_EQ(records[1], empty);
    EXPECT_FALSE(isStorableProfileName(records[1].name));
}

TEST(ExchangeRecordRead, LinesEndedByCrOrLfAloneReadLikeCrLf) {
    std::string crOnly = kELokRecord;
    std::string lfOnly = kELokRecord;
    // One position serves both strings. Each step removes one character from each, the LF from one
    // and the CR from the other, so the rest stays aligned: after "E-Lok" at 5, "2.7" starts at 6
    // in both.
    for (std::size_t pos; (pos = crOnly.find("\r\n")) != std::string::npos;) {
        crOnly.erase(pos + 1, 1);
        lfOnly.erase(pos, 1);
    }
    // Makes sure that the two texts really hold one kind of line end before they are read.
    ASSERT_EQ(crOnly.find('\n'), std::string::npos);
    ASSERT_EQ(lfOnly.find('\r'), std::string::npos);
    EXPECT_EQ(readExchangeRecords(crOnly), std::vector<ExchangeRecord>{eLok()});
    EXPECT_EQ(readExchangeRecords(lfOnly), std::vector<ExchangeRecord>{eLok()});
}

struct NameRow {
    const char* name;
    std::string profile;
    bool storable;
};

void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

class StorableProfileName : public ::testing::TestWithParam<NameRow> {};

TEST_P(StorableProfileName, Decides) {
    EXPECT_EQ(isStorableProfileName(GetParam().profile), GetParam().storable);
}

// The reserved names are compared whole, without regard to case, and for the calibration name also
// without the spaces around it, so "Kalibrierung 2" and "Neu" pass. Names that are blank, hold a
// backslash or a control character, or are not valid UTF-8, such as a lone \xE4, are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, StorableProfileName,
    ::testing::Values(
        NameRow{"BuiltIn", "U- (S) Bahn", true}, NameRow{"NonAscii", "Dampf-Lok äöü €", true},
        NameRow{"InnerSpacesAndPunctuation", "My / Lok: \"1\"", true},
        NameRow{"ReservedNameAsPart", "Kalibrierung 2", true},
        NameRow{"NeuWithoutMark", "Neu", true}, NameRow{"Empty", "", false},
        NameRow{"OnlySpaces", "   ", false}, NameRow{"OnlyNoBreakSpace", "\u00A0", false},
        NameRow{"Calibration", "Kalibrierung", false},
        NameRow{"CalibrationUpperCase", "KALIBRIERUNG", false},
        NameRow{"CalibrationWithSpaces", " kalibrierung ", false},
        NameRow{"NewMarker", "!Neu", false}, NameRow{"NewMarkerAnyCase", "!nEU", false},
        NameRow{"Backslash", "SOFTWARE\\Other", false},
        NameRow{"TrailingBackslash", "Lok\\", false}, NameRow{"Tab", "a\tb", false},
        NameRow{"Escape", "\x1B[1m", false}, NameRow{"Delete", "a\x7F", false},
        NameRow{"C1Control", "a\u0081", false}, NameRow{"InvalidUtf8", "Lok \xE4", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix

namespace levrix {
namespace {

struct ImportCheckRow {
    const char* label;
    std::size_t field;  // 0 the name, 1 to 14 a value
    std::string text;
    ImportRefusal refusal;
    friend void PrintTo(const ImportCheckRow& row, std::ostream* os) { *os << row.label; }
};

class ImportCheckTest : public ::testing::TestWithParam<ImportCheckRow> {};

// Starts from a record that would be accepted, with a plain name and empty values, and changes one
// field, so the answer depends on that field alone.
TEST_P(ImportCheckTest, Decides) {
    ExchangeRecord record{"Lok", {}};
    (GetParam().field == 0 ? record.name : record.values[GetParam().field - 1]) = GetParam().text;
    EXPECT_EQ(checkImportRecord(record), GetParam().refusal);
}

// The limit is 255 characters for the name and for a value, and 256 are refused. The text with a
// NUL is built with its length, because without it the string would end before the NUL and the row
// would test plain "2".
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportCheckTest,
    ::testing::Values(
        ImportCheckRow{"ShortValue", 2, "12.3", ImportRefusal::None},
        ImportCheckRow{"ValueOf255Characters", 2, std::string(255, '5'), ImportRefusal::None},
        // Characters, not bytes: "ä" is two bytes of UTF-8.
        ImportCheckRow{"ValueOf255Umlauts", 12,
                       [] {
                           std::string s;
                           // Gives 255 characters in 510 bytes, which a limit counted in bytes
                           // would refuse.
                           for (int i = 0; i < 255; ++i) {
                               s += "\xC3\xA4";
                           }
                           return s;
                       }(),
                       ImportRefusal::None},
        ImportCheckRow{"ValueOf256Characters", 14, std::string(256, 'x'), ImportRefusal::Value},
        ImportCheckRow{"ValueWithNul", 1, std::string("2\0", 2), ImportRefusal::Value},
        ImportCheckRow{"NameOf255Characters", 0, std::string(255, 'L'), ImportRefusal::None},
        ImportCheckRow{"NameOf256Characters", 0, std::string(256, 'L'), ImportRefusal::Name},
        ImportCheckRow{"CalibrationName", 0, "Kalibrierung", ImportRefusal::Name}),
    [](const auto& info) { return std::string(info.param.label); });

// The name and the value would pass on their own, so the refusal can come only from the complete
// flag.
TEST(ImportCheck, AnIncompleteRecordIsRefusedWhateverItHolds) {
    ExchangeRecord record{"E-Lok", {}};
    record.values[0] = "2.7";
    record.complete = false;
    EXPECT_EQ(checkImportRecord(record), ImportRefusal::Incomplete);
}

}  // namespace
}  // namespace levrix
