// The key-set file: what is written reads back as the same sets, and a file
// with anything wrong in it gives no set at all and names each fault with its
// line.

#include "app/keys/key_set_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/keys/key_set_text.h"

namespace levrix::keys {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The sets go through their texts to get new names, since the reader refuses a set that bears a
// built-in name. The final comparison covers the order of the sets as well as their content.
TEST(KeySetFile, EveryBuiltInSetTravelsAsACustomSetAndReadsBackTheSame) {
    std::vector<KeySet> sets;
    for (std::size_t i = 0; i < KeySet::kBuiltInCount; ++i) {
        std::vector<KeySetProblem> problems;
        sets.push_back(keySetFromTexts("Copy " + std::to_string(i),
                                       keySetTexts(KeySet::builtInAt(i)), problems));
    }
    // Two edge cases in one: a set without any strokes must survive, and the "]" inside the name
    // must not be taken for the end of the "[NAME]" line.
    sets.emplace_back("Empty [with] brackets");
    const KeySetFileContent read = readKeySetFile(writeKeySetFile(sets));
    EXPECT_THAT(read.errors, IsEmpty());
    EXPECT_EQ(read.sets, sets);
}

// The content starts with a UTF-8 byte order mark and a comment, both of which may stand before
// the required first line. It also mixes CR LF with a plain LF at the end, and puts blanks around
// a slot's name and value.
TEST(KeySetFile, ReadsCommentsBlanksCrLfAndNamesWithoutRegardToCase) {
    const KeySetFileContent read = readKeySetFile(
        "\xEF\xBB\xBF# made by hand\r\nLEVRIX key sets 1\r\n\r\n[Zusi]\r\n  THROTTLE.UP = shift+q "
        "\r\n# the bell\r\nbutton.42=hold:B\r\n[Other]\n");
    ASSERT_THAT(read.errors, IsEmpty());
    ASSERT_EQ(read.sets.size(), 2u);
    EXPECT_EQ(read.sets[0].name(), "Zusi");
    // "shift+q" becomes Shift, code 42, held around Q, code 16.
    EXPECT_EQ(read.sets[0][LeverSlot::throttleUp], KeyStroke::chord(42, 16));
    EXPECT_EQ(read.sets[0][buttonSlot(42)], KeyStroke::hold({48}));
    // A slot the file does not mention is empty, and a set with nothing after its "[NAME]" line is
    // still a set.
    EXPECT_TRUE(read.sets[0][LeverSlot::throttleDown].empty());
    EXPECT_EQ(read.sets[1], KeySet("Other"));
}

// One faulty file and the exact errors expected for it, in the order of its lines. An error's
// number is the line counted from 1, or 0 when the fault concerns the file as a whole.
struct HostileRow {
    const char* name;
    std::string content;
    std::vector<KeySetFileError> errors;
};

// GoogleTest calls this to print a parameter. Giving the name alone keeps the content out of the
// output, which matters for the TooLarge row.
void PrintTo(const HostileRow& r, std::ostream* os) {
    *os << r.name;
}

class HostileFile : public ::testing::TestWithParam<HostileRow> {};

// Reading is all or nothing: a single bad line withholds even the sets that were read without
// fault, yet reading goes on so that later faults are named too.
TEST_P(HostileFile, GivesNoSetAndNamesEachFault) {
    const KeySetFileContent read = readKeySetFile(GetParam().content);
    EXPECT_THAT(read.sets, IsEmpty());
    EXPECT_EQ(read.errors, GetParam().errors);
}

const std::string kHead = "LEVRIX key sets 1\n";

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFile,
    ::testing::Values(
        HostileRow{"Empty", "", {{0, "the file is empty: it holds no key set"}}},
        HostileRow{
            "OnlyComments", "# nothing\n\n", {{0, "the file is empty: it holds no key set"}}},
        HostileRow{"AnotherFile",
                   "[SOFTWARE\\Levrix]\n",
                   {{1,
                     "this is not a LEVRIX key-set file of version 1 (its first line must be "
                     "\"LEVRIX key sets 1\")"}}},
        HostileRow{"LaterVersion",
                   "LEVRIX key sets 2\n[A]\n",
                   {{1,
                     "this is not a LEVRIX key-set file of version 1 (its first line must be "
                     "\"LEVRIX key sets 1\")"}}},
        HostileRow{"TooLarge",
                   kHead + std::string(kMaxKeySetFileSize, '#'),
                   {{0, "the file is larger than 1 MiB: no key-set file is that large"}}},
        HostileRow{"EveryBadLineNamed",
                   kHead + "throttle.up = A\n[A]\nthrottle.up = Shift+Nope\nnot a line\n"
                           "throttle.down = B\nthrottle.down = C\nbutton.0 = A\nbailoff = A,B\n",
                   {{2, "a slot before the first \"[NAME]\""},
                    {4, "throttle.up = \"Shift+Nope\": no key is named \"Nope\""},
                    {5, "expected \"[NAME]\" or \"SLOT = VALUE\", found \"not a line\""},
                    {7, "the slot \"throttle.down\" stands twice in \"A\""},
                    {8, "there is no slot \"button.0\""},
                    {9, "bailoff = \"A,B\": a held key is one key or chord, not a sequence"}}},
        HostileRow{
            "SetNamedTwice", kHead + "[Mine]\n[mine]\n", {{3, "the set \"mine\" stands twice"}}},
        HostileRow{"BadNames",
                   kHead + "[]\n[a\\b]\n[World of Subways 1]\n[x\n[\x01]\n",
                   {{2, "a key set needs a name"},
                    {3, "a key set's name cannot hold a backslash or a control character"},
                    {4, "\"World of Subways 1\" is the name of a built-in key set"},
                    {5, "a set's name ends with \"]\""},
                    {6, "a key set's name cannot hold a backslash or a control character"}}},
        HostileRow{
            "NotUtf8", kHead + "[A]\nbutton.1 = \xff\xfe\n", {{3, "the line is not UTF-8 text"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts bytes, not characters, and 255 is still allowed. An empty result means that the
// name can be used.
TEST(KeySetFile, ANameTooLongForTheStoreIsRefused) {
    EXPECT_THAT(keySetNameProblem(std::string(256, 'x')), HasSubstr("at most 255 bytes"));
    EXPECT_EQ(keySetNameProblem(std::string(255, 'x')), "");
}

}  // namespace
}  // namespace levrix::keys
