// Taking over the settings of LEVRIX for Windows from a Wine prefix: reading
// Wine's user.reg exactly, refusing a broken one as a whole, and what the
// import stores, replaces and leaves out.

#include "app/profiles/wine_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/profiles/memory_settings_store.h"
#include "platform/file_settings_store.h"
#include "tests/app/profiles/wine_prefix.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kWineFixturePrefix;
using testing::TempPrefix;
using NP = profiles::NameProblem;
using R = WineSkipReason;

constexpr std::string_view kHead = "WINE REGISTRY Version 2\n";

// Returns only the keys at or below Software\Levrix. The path is compared part by part and without
// regard to case: SOFTWARE\LEVRIX\E-Lok belongs to it, Software\Levrixx does not.
std::vector<wine::RegKey> parseLevrix(std::string_view text) {
    return wine::parseRegistryFile(text, {"Software", "Levrix"});
}

// Does both steps of an import. The prefix is read completely, as an argument, before
// importWineSettings runs, so an error in user.reg is thrown while the store is still untouched.
WineImportReport importPrefix(SettingsStore& store, const std::filesystem::path& prefix) {
    return importWineSettings(store, readWineSettings(prefix));
}

// ---- the fixture made with Wine's reg.exe ----------------------------------------

TEST(WineImport, FixtureArrivesByteExactWithTheRestNamed) {
    MemorySettingsStore store;
    const WineImportReport r = importPrefix(store, kWineFixturePrefix);

    const std::string green = "Baureihe 101 Gr\xC3\xBCn";
    EXPECT_THAT(r.profiles, ElementsAre(green, "E-Lok"));
    EXPECT_TRUE(r.calibration);
    // One language name, 14 values in each of the two profiles and 10 calibration values make 39.
    EXPECT_EQ(r.values, 1u + 14u + 14u + 10u);
    EXPECT_TRUE(r.replaced.empty());
    // Keys are named relative to Software\Levrix. A key refused for its name is listed once with
    // an empty value, and so is a key two levels down, such as Alt\BR 103. A value left out is
    // listed under its name, with @ for the default value; if it is no string, the last field
    // holds its kind as the file writes it, such as str(7).
    EXPECT_THAT(r.skipped,
                ElementsAre(WineSkipped{"!Neu", "", R::ProfileName, NP::Reserved, ""},
                            WineSkipped{"Alt\\BR 103", "", R::ProfileName, NP::BadCharacter, ""},
                            WineSkipped{green, "@", R::DefaultValue, NP::None, ""},
                            WineSkipped{"E-Lok", "bild", R::NotAString, NP::None, "hex"},
                            WineSkipped{"E-Lok", "liste", R::NotAString, NP::None, "str(7)"},
                            WineSkipped{"E-Lok", "pfad", R::NotAString, NP::None, "str(2)"},
                            WineSkipped{"E-Lok", "zaehler", R::NotAString, NP::None, "dword"},
                            WineSkipped{"Kalibrierung\\Sicherung", "", R::ProfileName,
                                        NP::BadCharacter, ""}));

    // Pairs texts with names by position, so the texts have to follow the order of names, which is
    // the sorted order that dump returns. A list may hold at most 14 texts, one for each name.
    const auto profile = [](std::initializer_list<const char*> texts) {
        std::vector<StoredValue> v;
        const char* names[] = {"bremse",    "dummy1",   "dummy2",   "dummy3", "gas",
                               "lokbremse", "nullwert", "reverser", "xlok",   "yhebel",
                               "zhaken1",   "zhaken3",  "zhaken5",  "zhaken7"};
        std::size_t i = 0;
        for (const char* t : texts) {
            v.push_back({names[i++], t});
        }
        return v;
    };
    // The literals break off after \xBC where c, b or d follows, because those letters are hex
    // digits and would be read as part of the escape. Comparing the whole dump also proves that no
    // key was made for what the report lists as skipped.
    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}},
        {"SOFTWARE\\Levrix", {{"Sprache", "Espa\xC3\xB1ol"}}},
        {"SOFTWARE\\Levrix\\" + green, profile({"3.1", "leer",
                                                "Br\xC3\xBC"
                                                "cke \xC3\xBC"
                                                "ber 2 \xE2\x82\xAC \"S\xC3\xBC"
                                                "d\" C:\\Spiele\\TS",
                                                "Zug \xF0\x9F\x9A\x82 ok", "12.3", "0", "120",
                                                "3.5", "1", "2", "1", "1", "1", "0"})},
        {"SOFTWARE\\Levrix\\E-Lok", profile({"2.7", "leer", "leer", "leer", "5.5", "3.2", "118",
                                             "0", "0", "0", "0", "1", "0", "1"})},
        {"SOFTWARE\\Levrix\\Kalibrierung",
         {{"c1max", "200"},
          {"c1min", "40"},
          {"c2max", "199"},
          {"c2min", "80"},
          {"c3max", "205"},
          {"c3min", "36"},
          {"c4max", "226"},
          {"c4min", "58"},
          {"c5max", "202"},
          {"c5min", "125"}}},
    };
    EXPECT_EQ(store.dump(), expected);
}

TEST(WineImport, ReplacesValuesOfTheSameNameAndKeepsTheRest) {
    MemorySettingsStore store;
    // Covers a language to replace, a profile in another spelling with one value that differs, one
    // that is equal and one the prefix lacks, a profile the prefix does not have, and a
    // calibration value equal to the imported one.
    store.writeKeys({{"SOFTWARE\\Levrix", {{"Sprache", "Deutsch"}}},
                     {"SOFTWARE\\Levrix\\e-lok", {{"GAS", "5"}, {"bremse", "2.7"}, {"extra", "x"}}},
                     {"SOFTWARE\\Levrix\\ICE", {{"gas", "9"}}},
                     {"SOFTWARE\\Levrix\\Kalibrierung", {{"c1max", "200"}}}});
    // The report names a changed key relative to Software\Levrix, so the empty name is that key
    // itself, whose Sprache went from Deutsch to Español.
    const WineImportReport r = importPrefix(store, kWineFixturePrefix);

    // The calibration held only the same text: nothing of it was replaced.
    EXPECT_THAT(r.replaced, ElementsAre("", "E-Lok"));
    const auto elok = profiles::readProfile(store, "E-Lok");
    EXPECT_EQ(elok.at("gas"), "5.5");
    EXPECT_EQ(store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing)->readString("extra"),
              "x");
    EXPECT_EQ(profiles::readProfile(store, "ICE").at("gas"), "9");
    EXPECT_EQ(profiles::readLanguageName(store), "Espa\xC3\xB1ol");
    // The key keeps the spelling it had.
    EXPECT_THAT(profiles::readProfileNames(store), ::testing::Contains("e-lok"));
}

// ---- reading user.reg ---------------------------------------------------------

struct EscapeRow {
    // Also becomes the last part of the test's name, where GoogleTest takes only letters, digits
    // and underscores.
    const char* name;
    std::string_view written;  // between the quotes of "v"="..."
    std::string_view utf8;
};
void PrintTo(const EscapeRow& r, std::ostream* os) {
    *os << r.name;
}

class WineEscapes : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(WineEscapes, ReadAsWineWroteThem) {
    // Wraps the escapes in a small valid file of header, key and value. The row's text goes in as
    // it stands, so it has to carry its own backslash before a quote.
    const std::string text = std::string(kHead) + "[Software\\\\Levrix] 1\n\"v\"=\"" +
                             std::string(GetParam().written) + "\"\n";
    const auto keys = parseLevrix(text);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(wine::toUtf8(keys[0].values[0].text), GetParam().utf8);
}

// A \x escape takes at most four hex digits: \x20ac5 is the euro sign and then 5, and \x00fccke is
// ü and then cke, since the padding uses up the four. Octal takes at most three: \0101 is \010, a
// backspace, and then 1. That row states its length of 4 bytes, because its result begins with a
// NUL.
INSTANTIATE_TEST_SUITE_P(
    UserReg, WineEscapes,
    ::testing::Values(EscapeRow{"Latin1", R"(Gr\xfcn)", "Gr\xC3\xBCn"},
                      EscapeRow{"PaddedBeforeAHexLetter", R"(Br\x00fccke)",
                                "Br\xC3\xBC"
                                "cke"},
                      EscapeRow{"AtMostFourHexDigits", R"(\x20ac5)",
                                "\xE2\x82\xAC"
                                "5"},
                      EscapeRow{"SurrogatePairIsOneCharacter", R"(\xd83d\xde82)",
                                "\xF0\x9F\x9A\x82"},
                      EscapeRow{"QuoteAndBackslash", R"(\"C:\\TS\")", "\"C:\\TS\""},
                      EscapeRow{"ControlEscapes", R"(\a\b\t\n\v\f\r\e)", "\a\b\t\n\v\f\r\x1B"},
                      EscapeRow{"OctalAtMostThreeDigits", R"(\0\033\0101)",
                                std::string_view("\0\x1B\b"
                                                 "1",
                                                 4)},
                      EscapeRow{"Brackets", R"(\[x\])", "[x]"}, EscapeRow{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WineRegistryFile, KindsKeysAndContinuations) {
    // Mixes line ends, comment lines and blanks around the equals sign, which the reader has to
    // accept. The neighbours Other and Levrixx hold a gas that must not turn up.
    const std::string text = std::string(kHead) +
                             ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\r\n"
                             "\r\n"
                             "#arch=win64\r\n"
                             "[Software\\\\Other] 1\n"
                             "\"gas\"=\"1\"\n"
                             "[SOFTWARE\\\\LEVRIX\\\\E-Lok] 1797322348\n"
                             "#time=1dd8c91aa9114e4\n"
                             "@=\"\"\n"
                             "\"a\"=str:\"plain\"\n"
                             "\"b\"=hex(b):00,01,\\\n"
                             "  02,03,\\\n"
                             "  04\n"
                             "\"c\" = \"after the bytes\"  \n"
                             "\"d\"=str(2):\"%x%\"\n"
                             "\"e\"=dword:00000007\n"
                             "\"f\"=hex:\n"
                             "[Software\\\\Levrixx] 1\n"
                             "\"gas\"=\"2\"\n";
    const auto keys = parseLevrix(text);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, (std::vector<std::u16string>{u"SOFTWARE", u"LEVRIX", u"E-Lok"}));
    EXPECT_EQ(keys[0].line, 7u);
    struct Seen {
        std::string name, kind, text;
        bool isDefault;
        std::size_t line;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& v : keys[0].values) {
        seen.push_back({wine::toUtf8(v.name), v.kind, wine::toUtf8(v.text), v.isDefault, v.line});
    }
    EXPECT_EQ(seen, (std::vector<Seen>{{"", "", "", true, 9},
                                       {"a", "", "plain", false, 10},
                                       {"b", "hex(b)", "", false, 11},
                                       {"c", "", "after the bytes", false, 14},
                                       {"d", "str(2)", "", false, 15},
                                       {"e", "dword", "", false, 16},
                                       {"f", "hex", "", false, 17}}));
}

struct BrokenRow {
    const char* name;
    // A std::string rather than a pointer to a literal, since some rows contain NUL bytes.
    std::string text;  // after the header line
    std::size_t line;
    const char* reason;
};
void PrintTo(const BrokenRow& r, std::ostream* os) {
    *os << r.name;
}

class BrokenUserReg : public ::testing::TestWithParam<BrokenRow> {};

// However good the lines before it, a file with one line Wine does not write
// stores nothing and names that line.
TEST_P(BrokenUserReg, ImportsNothingAndNamesTheLine) {
    const BrokenRow& row = GetParam();
    TempPrefix prefix;
    const std::string ownHeader = row.name;
    // The row's name decides about the header: Empty, NoHeader and names starting with Utf16 are
    // written as they are, and the others get kHead in front. Renaming such a row therefore
    // changes the file it tests.
    const std::string text =
        ownHeader == "NoHeader" || ownHeader == "Empty" || ownHeader.rfind("Utf16", 0) == 0
            ? row.text
            : std::string(kHead) + row.text;
    prefix.writeUserReg(text);
    MemorySettingsStore store;
    try {
        importPrefix(store, prefix.dir);
        FAIL() << "imported a broken file";
    } catch (const WineImportError& e) {
        EXPECT_THAT(e.what(), HasSubstr((prefix.dir / "user.reg").string() + ", line " +
                                        std::to_string(row.line) + ": " + row.reason));
    }
    // Where kGood precedes the bad line, its gas value would be here if keys were stored as they
    // were read.
    EXPECT_TRUE(store.dump().empty());
}

const std::string kGood = "[Software\\\\Levrix\\\\E-Lok] 1\n\"gas\"=\"5\"\n";

// UTF-16 is recognised with a byte order mark (the little-endian row, 2 + 8 = 10 bytes) and
// without one (the big-endian row, 8 bytes). BinaryJunk passes 9 bytes, up to the closing quote,
// and the first bad byte is the one reported. A hex value that the file cuts off is reported on
// the line where it starts. In EmptyKeyName the four backslashes in the file are two separators
// with nothing between them.
INSTANTIATE_TEST_SUITE_P(
    UserReg, BrokenUserReg,
    ::testing::Values(
        BrokenRow{"Empty", "", 1, "not a Wine registry file"},
        BrokenRow{"NoHeader", "REGEDIT4\n[Software\\\\Levrix]\n", 1, "not a Wine registry file"},
        // "WINE" as Windows' reg.exe or Notepad save it.
        BrokenRow{"Utf16LittleEndian", std::string("\xFF\xFEW\0I\0N\0E\0", 10), 1,
                  "not a Wine registry file: it is UTF-16 little-endian text"},
        BrokenRow{"Utf16BigEndian", std::string("\0W\0I\0N\0E", 8), 1,
                  "not a Wine registry file: it is UTF-16 big-endian text"},
        BrokenRow{"TruncatedString", kGood + "\"bremse\"=\"2.7\n", 4,
                  "the value is cut short: no closing \""},
        BrokenRow{"TruncatedName", kGood + "\"bremse\n", 4,
                  "the value name is cut short: no closing \""},
        BrokenRow{"BackslashEndsTheLine", kGood + "\"bremse\"=\"2.7\\\n", 4,
                  "the value is cut short: a backslash ends the line"},
        BrokenRow{"BadEscape", kGood + "\"bremse\"=\"2\\q7\"\n", 4, "bad escape \\q in the value"},
        BrokenRow{"HexEscapeWithoutDigits", kGood + "\"bremse\"=\"\\xg\"\n", 4,
                  "bad escape \\x without hex digits in the value"},
        BrokenRow{"MissingBracket", kGood + "[Software\\\\Levrix\\\\WOS 1\n", 4,
                  "the key name is cut short: no closing ]"},
        BrokenRow{"TextAfterTheKey", kGood + "[Software\\\\Levrix\\\\WOS] 1 x\n", 4,
                  "unexpected text after the key name"},
        BrokenRow{"EmptyKeyName", "[Software\\\\\\\\Levrix]\n", 2, "a key name is empty"},
        BrokenRow{"BinaryJunk", kGood + std::string("\"x\"=\"\x00\xFF\xFE\"\n", 9), 4,
                  "a byte that Wine does not write (0x00)"},
        BrokenRow{"RawUtf8", kGood + "\"x\"=\"Gr\xC3\xBCn\"\n", 4,
                  "a byte that Wine does not write (0xC3)"},
        BrokenRow{"NotALine", kGood + "gas=5\n", 4, "neither a key, a value nor a comment"},
        BrokenRow{"ValueBeforeTheFirstKey", "\"gas\"=\"5\"\n", 2, "a value before the first key"},
        BrokenRow{"NoEquals", kGood + "\"gas\" \"5\"\n", 4, "'=' expected after the value name"},
        BrokenRow{"UnknownKind", kGood + "\"gas\"=qword:5\n", 4, "unknown kind of value"},
        BrokenRow{"BadDword", kGood + "\"gas\"=dword:123456789\n", 4, "bad dword"},
        BrokenRow{"BadHexBytes", kGood + "\"gas\"=hex:0,1\n", 4, "bad hex bytes"},
        BrokenRow{"HexCutShortByTheEnd", kGood + "\"gas\"=hex:00,01,\\\n", 4,
                  "the file ends inside a hex value"},
        BrokenRow{"TextAfterTheValue", kGood + "\"gas\"=\"5\" x\n", 4,
                  "unexpected text after the value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WineImport, ABreakAfterEveryLevrixKeyStillImportsNothing) {
    TempPrefix prefix;
    // The bad byte stands behind the complete fixture, so the keys before it have no fault of
    // their own. The line number 745 expected below follows from the fixture's length and changes
    // with it.
    prefix.writeUserReg(prefix.fixtureText() + "\x01\n");
    MemorySettingsStore store;
    EXPECT_THROW(
        {
            try {
                importPrefix(store, prefix.dir);
            } catch (const WineImportError& e) {
                EXPECT_THAT(e.what(), HasSubstr(", line 745: a byte that Wine does not write"));
                // Thrown on so that EXPECT_THROW sees it; the inner catch is there only to look at
                // the message.
                throw;
            }
        },
        WineImportError);
    EXPECT_TRUE(store.dump().empty());
}

// ---- what the store cannot hold, and what has no settings ----------------------

TEST(WineImport, NamesAndTextsTheStoreCannotHoldAreLeftOutAndNamed) {
    TempPrefix prefix;
    // The reader accepts these lines, so the import goes on, but their contents are refused: a
    // line break in a text, a NUL in a name, a lone half of a surrogate pair, an empty name, and
    // profile names that are blank, hold a tab or begin with an exclamation mark.
    prefix.writeUserReg(std::string(kHead) +
                        "[Software\\\\Levrix\\\\P] 1\n"
                        "\"gas\"=\"a\\nb\"\n"
                        "\"x\\0y\"=\"1\"\n"
                        "\"t\"=\"\\xd800\"\n"
                        "\"\"=\"empty name\"\n"
                        "\"ok\"=\"1\"\n"
                        "[Software\\\\Levrix\\\\\\xdc00] 1\n"
                        "[Software\\\\Levrix\\\\   ] 1\n"
                        "[Software\\\\Levrix\\\\a\\tb] 1\n"
                        "[Software\\\\Levrix\\\\!neu] 1\n");
    MemorySettingsStore store;
    const WineImportReport r = importPrefix(store, prefix.dir);
    std::vector<std::string> left;
    for (const WineSkipped& s : r.skipped) {
        // Gives key|value|reason|problem with both enums as numbers, so reordering their
        // enumerators changes the expected texts. Characters that cannot be shown appear as
        // escapes, a NUL as \x00 and a tab as \x09.
        left.push_back(s.key + "|" + s.value + "|" + std::to_string(static_cast<int>(s.reason)) +
                       "|" + std::to_string(static_cast<int>(s.problem)));
    }
    EXPECT_THAT(left, ElementsAre("P|gas|3|0", "P|x\\x00y|3|0", "P|t|3|0", "P||3|0", "\\xdc00||3|0",
                                  "   ||2|1", "a\\x09b||2|3", "!neu||2|2"));
    EXPECT_THAT(r.profiles, ElementsAre("P"));
    EXPECT_EQ(r.values, 1u);
    EXPECT_EQ(store.openKey("SOFTWARE\\Levrix\\P", OpenMode::Existing)->valueNames(),
              std::vector<std::string>{"ok"});
}

TEST(WineImport, WhenEveryValueIsLeftOutNothingIsWritten) {
    TempPrefix prefix;
    prefix.writeUserReg(std::string(kHead) +
                        "[Software\\\\Levrix\\\\P] 1\n"
                        "\"gas\"=dword:00000005\n"
                        "@=\"default\"\n"
                        "[Software\\\\Levrix\\\\Kalibrierung] 1\n"
                        "\"c1max\"=hex:01\n");
    MemorySettingsStore store;
    const WineImportReport r = importPrefix(store, prefix.dir);
    EXPECT_EQ(r.values, 0u);
    // A profile or the calibration counts as imported only when at least one of its values can be
    // stored.
    EXPECT_TRUE(r.profiles.empty());
    EXPECT_FALSE(r.calibration);
    EXPECT_EQ(r.skipped.size(), 3u);
    EXPECT_TRUE(store.dump().empty()) << "an empty profile was written";
}

TEST(WineImport, APrefixWithoutSettingsIsAnError) {
    TempPrefix prefix;
    MemorySettingsStore store;
    try {
        importPrefix(store, prefix.dir);
        // ADD_FAILURE does not leave the test, so the second case still runs.
        ADD_FAILURE() << "no user.reg";
    } catch (const WineImportError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot open the file"));
        EXPECT_THAT(e.what(), HasSubstr("user.reg"));
    }
    // This file is well-formed, but its only key merely begins with the same letters. Having no
    // settings at all is an error, unlike settings that were all skipped.
    prefix.writeUserReg(std::string(kHead) + "[Software\\\\Levrixx] 1\n\"gas\"=\"5\"\n");
    try {
        importPrefix(store, prefix.dir);
        ADD_FAILURE() << "no Software\\Levrix";
    } catch (const WineImportError& e) {
        EXPECT_THAT(e.what(), HasSubstr("holds no settings of LEVRIX (no key Software\\Levrix)"));
    }
    EXPECT_TRUE(store.dump().empty());
}

TEST(WineImport, AStoreThatRefusesKeepsWhatItHad) {
    TempPrefix prefix;
    const auto file = prefix.dir / "settings.reg";
    {
        // The block ends this first store before the file is made read-only and opened again by a
        // second one.
        FileSettingsStore store(file);
        store.writeKeys({{"SOFTWARE\\Levrix\\E-Lok", {{"gas", "1"}}}});
    }
    ::chmod(file.c_str(), 0444);
    FileSettingsStore store(file);
    const auto before = store.dump();
    // StoreError and not WineImportError: reading the prefix succeeded, and it was the store that
    // refused.
    EXPECT_THROW(importPrefix(store, kWineFixturePrefix), StoreError);
    EXPECT_EQ(store.dump(), before);
}

TEST(WineImport, DefaultPrefix) {
    // The first argument wins as given. Empty counts like null and leads to .wine below the home
    // folder; with neither there is no place to look, which is an error.
    EXPECT_EQ(defaultWinePrefix("/p/wine", "/home/u"), "/p/wine");
    EXPECT_EQ(defaultWinePrefix("", "/home/u"), "/home/u/.wine");
    EXPECT_EQ(defaultWinePrefix(nullptr, "/home/u"), "/home/u/.wine");
    EXPECT_THROW(defaultWinePrefix(nullptr, nullptr), WineImportError);
}

}  // namespace
}  // namespace levrix
