// The window's profile exchange commands (export one, export all, import)
// with real files in a scratch folder, the simulator start through a recording
// launcher, and the speaker check box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/profiles/exchange_io.h"
#include "app/profiles/memory_settings_store.h"
#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "tests/app/profiles/refusing_store.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PrintTo;

// E-Lok with its defaults, as the file holds it.
constexpr std::string_view kELokRecord =
    "E-Lok\r\n2.7\r\n5\r\n3."
    "2\r\n0\r\n0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n120\r\nleer\r\nleer\r\nleer\r\n";

// Fixture for the window's file commands. FormHarness brings the window and the parts it talks to:
// store, scripted dialogs, launcher, device and event loop. This class adds a scratch folder and
// helpers that queue a file answer and click the matching button. A test usually prepares the
// store, calls start(), runs a command, then compares the files, the store dump and the dialog
// log.
class ExchangeFormTest : public ::testing::Test, protected testing::FormHarness {
  protected:
    // The random suffix keeps test processes that run at the same time in folders of their own.
    // The window is not started here, so a test can still fill the store first.
    ExchangeFormTest() {
        std::random_device random;
        dir = fs::temp_directory_path() / ("levrix-exchange-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    ~ExchangeFormTest() override {
        // The error_code overload reports a failed removal instead of throwing. An exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The profile list is built from what the store holds at this point. A profile added with
    // addProfile() after this call is stored but not listed until something rebuilds the list.
    void start() { form->FormCreate(); }
    std::string path(std::string_view name) const { return (dir / name).string(); }
    // A path as the report log quotes it: backslashes (Windows paths) doubled.
    std::string quotedPath(std::string_view name) const {
        std::string quoted;
        for (const char c : path(name)) {
            // Only backslashes change: C:\a becomes C:\\a, and a path with forward slashes comes
            // back as it is.
            quoted += c == '\\' ? "\\\\" : std::string(1, c);
        }
        return quoted;
    }
    static std::string contentOf(const std::string& p) {
        // Binary mode, since text mode on Windows would turn CR LF into LF and hide the line ends
        // these tests compare. A file that does not exist reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& p, std::string_view bytes) {
        // The stream is a temporary, so the file is closed at the end of this statement and a
        // command that follows can read it. Earlier content of the file is replaced.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        // The directory iterator has no defined order; sorting lets the tests compare against a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    void pick(std::string_view name) {
        const int index = form->ComboBox1.indexOf(name);
        // A failed ASSERT leaves only this helper, not the test that called it, and it works only
        // in functions that return void. The same holds for the two helpers below.
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(form->ComboBox1.choose(index));
    }
    void exportAllTo(const std::string& p) {
        // The answer must be queued before the click, because the file dialog is asked while
        // click() is still running.
        dialogs.queue(DialogAnswer::file(p));
        ASSERT_TRUE(form->BitBtn8.click());
    }
    void importFrom(const std::string& p) {
        dialogs.queue(DialogAnswer::file(p));
        ASSERT_TRUE(form->BitBtn6.click());
    }
    void addProfile(std::string_view name, std::vector<StoredValue> changes = {}) {
        // Starts from the E-Lok defaults with the zero point 120 and replaces only the texts of
        // the names listed in changes. A name that the defaults do not contain is passed over
        // without a report. The result goes straight to the store, past the window.
        auto values = profiles::builtInDefaults("E-Lok", 120);
        for (const auto& c : changes) {
            for (auto& v : values) {
                if (v.name == c.name) {
                    v.text = c.text;
                }
            }
        }
        profiles::writeValues(store, profiles::profilePath(name), values);
    }
    // The log lines that are not file dialogs or their answers.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& line : dialogs.log) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test. "answer ok" and "filedialog save" are dropped, even if their text held one of
            // the words further on.
            if (line.rfind("message", 0) == 0 || line.rfind("error", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    fs::path dir;
};

// ---- export -------------------------------------------------------------------------

TEST_F(ExchangeFormTest, ExportOneWritesTheStoredProfileAsFifteenCrLfLines) {
    start();
    pick("E-Lok");
    // Not saved: the export reads the store, not the window.
    form->Edit2.setText("9");
    // The typed 9 is still only in the edit field at this point; BitBtn3, which saves, has not
    // been clicked.
    dialogs.queue(DialogAnswer::file(path("elok")));
    ASSERT_TRUE(form->BitBtn7.click());

    // The name was typed without an extension: the default one is added.
    EXPECT_THAT(filesInDir(), ElementsAre("elok.lvx"));
    // The third line of the record is "gas" and still reads 5, so the 9 from Edit2 did not reach
    // the file.
    EXPECT_EQ(contentOf(path("elok.lvx")), kELokRecord);
    EXPECT_THAT(dialogs.log,
                ElementsAre("filedialog save", "answer file",
                            "message \"Aktuelles Profil gespeichert\" \"Info\" ok", "answer ok"));
}

TEST_F(ExchangeFormTest, ExportAllWritesEveryListedProfileInListOrder) {
    start();
    exportAllTo(path("all.lvx"));

    const std::string content = contentOf(path("all.lvx"));
    const auto lines = splitExchangeLines(content);
    // Five profiles of 15 lines each make 75.
    ASSERT_EQ(lines.size(), 75u);
    // Counts the pairs in the raw bytes, apart from the splitter, which gives lines without
    // showing how they ended. The search goes on two bytes after each hit, past the pair just
    // found.
    std::size_t crlf = 0;
    for (std::size_t p = content.find("\r\n"); p != std::string::npos;
         p = content.find("\r\n", p + 2)) {
        ++crlf;
    }
    EXPECT_EQ(crlf, 75u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < lines.size(); i += kExchangeRecordLines) {
        names.push_back(lines[i]);
    }
    EXPECT_THAT(names, ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_NE(content.find(kELokRecord), std::string::npos);
    EXPECT_THAT(reports(), ElementsAre("message \"Alle Profile wurden gespeichert\" \"Info\" ok"));
}

TEST_F(ExchangeFormTest, ExportWritesWindows1252AndReplacesAnExistingFile) {
    // Added before start() so that the list offers it to pick(). The store holds UTF-8, where the
    // u umlaut takes two bytes and the euro sign three.
    addProfile("G\xC3\xBCterzug", {{"dummy1", "\xE2\x82\xAC"}});  // "Güterzug", "€"
    start();
    writeFile(path("x.lvx"), "an older, longer file than the new one will be ........");
    pick("G\xC3\xBCterzug");
    dialogs.queue(DialogAnswer::file(path("x.lvx")));
    ASSERT_TRUE(form->BitBtn7.click());

    const std::string content = contentOf(path("x.lvx"));
    // Eight letters, with the umlaut now the single byte 0xFC, plus CR LF make the 10 bytes
    // compared.
    EXPECT_EQ(content.substr(0, 10), "G\xFCterzug\r\n");
    // The euro sign is the single byte 0x80 in Windows-1252. It stands right after the zero point
    // 120, in the place of dummy1.
    EXPECT_NE(content.find("\r\n120\r\n\x80\r\nleer\r\nleer\r\n"), std::string::npos);
    EXPECT_EQ(splitExchangeLines(content).size(), 15u);
    // The name already had its extension, so none was added, and no helper file stays beside the
    // result.
    EXPECT_THAT(filesInDir(), ElementsAre("x.lvx"));
}

struct RefusalRow {
    const char* name;
    std::string profile;
    std::vector<StoredValue> changes;
    // Matched against the dialog log, which escapes quotation marks; a quoted name therefore needs
    // a backslash before each quote here.
    const char* reason;
};

class ExportRefusalTest : public ExchangeFormTest,
                          public ::testing::WithParamInterface<RefusalRow> {};

// A profile that cannot be written as it is stored refuses the whole export:
// no file, no partial file, an existing file untouched, no success message.
TEST_P(ExportRefusalTest, LeavesNoFileAndNamesTheProfile) {
    const RefusalRow& row = GetParam();
    addProfile(row.profile, row.changes);
    start();
    writeFile(path("kept.lvx"), "kept");

    // The two targets cover both cases: a file that must not come into being, and one whose four
    // bytes must survive.
    for (const std::string& target : {path("new.lvx"), path("kept.lvx")}) {
        SCOPED_TRACE(target);
        dialogs.log.clear();
        exportAllTo(target);
        // The file dialog, its answer and the error report. A success message would be a fourth
        // line.
        ASSERT_EQ(dialogs.log.size(), 3u);
        EXPECT_THAT(dialogs.log[2], HasSubstr("error \"the profile \\\"" + row.profile +
                                              "\\\" cannot be exported: "));
        EXPECT_THAT(dialogs.log[2], HasSubstr(row.reason));
        EXPECT_THAT(dialogs.log[2], HasSubstr("nothing was written"));
    }
    EXPECT_THAT(filesInDir(), ElementsAre("kept.lvx"));
    EXPECT_EQ(contentOf(path("kept.lvx")), "kept");
}

// The first name ends in the UTF-8 bytes E4 B8 AD, which are U+4E2D, a character Windows-1252 does
// not have. In the second row the literal is split after \x1A because b is a hex digit and would
// otherwise become part of the escape. The import stops at a 0x1A byte, so a file with one inside
// a value could not be read back whole.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExportRefusalTest,
    ::testing::Values(
        RefusalRow{"NameOutsideWindows1252",
                   "Lok \xE4\xB8\xAD",
                   {},
                   "(U+4E2D) cannot be written in Windows-1252"},
        RefusalRow{"ValueWithEndOfFileByte",
                   "Lok",
                   {{"dummy2",
                     "a\x1A"
                     "b"}},
                   "the value \\\"dummy2\\\" holds a line break or an end-of-file character"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFormTest, CancelledFileDialogsDoNothing) {
    start();
    for (ui::Button* b : {&form->BitBtn7, &form->BitBtn8, &form->BitBtn6}) {
        dialogs.queue(DialogAnswer::cancel());
        ASSERT_TRUE(b->click());
    }
    // The log does hold the file dialogs and their cancelled answers; reports() leaves those out,
    // so empty here means no message and no error.
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_THAT(filesInDir(), IsEmpty());
}

// ---- import -------------------------------------------------------------------------

struct LineEndRow {
    const char* name;
    const char* lineEnd;
    // Bytes put after the last line end, such as an end-of-file byte with or without junk behind
    // it.
    const char* tail;
};

class ImportLineEndTest : public ExchangeFormTest,
                          public ::testing::WithParamInterface<LineEndRow> {};

// Every accepted way of ending lines and the data gives the same store as the
// file the program writes.
TEST_P(ImportLineEndTest, ImportsLikeTheCrLfFile) {
    const LineEndRow& row = GetParam();
    // Builds 18 lines: a full record of 15, whose last value is empty, and then only three lines
    // of an E-Lok record. The same text is used for the plain file and for the variant, so only
    // the line ends and the tail can make a difference.
    const auto file = [](const char* end, const char* tail) {
        std::string s;
        for (const char* line : {"Neue Lok \xE4", "1.5", "2", "0.5", "4", "1", "2", "1", "0", "1",
                                 "0", "130", "x", "leer", "", "E-Lok", "3", "7"}) {
            s += std::string(line) + end;
        }
        return s + tail;
    };
    start();
    writeFile(path("plain.lvx"), file("\r\n", ""));
    // The fixture's own window imports the CR LF form first; its store then serves as the
    // yardstick.
    importFrom(path("plain.lvx"));
    const auto expected = store.dump();

    // A second store and window, so that the variant meets a freshly started store and not one
    // that already holds the new profile. Store and dialogs are declared before the window, which
    // keeps references valid until it is destroyed.
    MemorySettingsStore other;
    ScriptedDialogs otherDialogs;
    MainForm otherForm{loop, device, keys, other, otherDialogs};
    otherForm.FormCreate();
    writeFile(path("variant.lvx"), file(row.lineEnd, row.tail));
    otherDialogs.queue(DialogAnswer::file(path("variant.lvx")));
    ASSERT_TRUE(otherForm.BitBtn6.click());

    EXPECT_EQ(other.dump(), expected);
    // The byte 0xE4 is "ä".
    const auto added = profiles::readProfile(other, "Neue Lok \xC3\xA4");
    EXPECT_EQ(added.at("nullwert"), "130");
    EXPECT_EQ(added.at("dummy1"), "x");
    // The empty fifteenth line counts as a value: it is stored as an empty text. If it were
    // missing, at() would throw.
    EXPECT_EQ(added.at("dummy3"), "");
    // The short last record is not stored: E-Lok keeps its values.
    EXPECT_EQ(profiles::readProfile(other, "E-Lok"), profiles::readProfile(store, "E-Lok"));
    // The short record had 7 in the place of "gas"; the default 5 shows that none of its values
    // was taken.
    EXPECT_EQ(profiles::readProfile(other, "E-Lok").at("gas"), "5");
    EXPECT_THAT(
        otherForm.ComboBox1.items(),
        ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "Neue Lok \xC3\xA4", "U- (S) Bahn", "WOS"));
}

// In the row with junk, the lines behind the 0x1A byte would lengthen the short E-Lok record if
// they were read. The last two rows have a single byte as line end, so an empty value shows up as
// two such bytes in a row.
INSTANTIATE_TEST_SUITE_P(Rows, ImportLineEndTest,
                         ::testing::Values(LineEndRow{"CrLfEndOfFileByte", "\r\n", "\x1A"},
                                           LineEndRow{"CrLfEndOfFileByteThenJunk", "\r\n",
                                                      "\x1A"
                                                      "Junk\r\n1\r\n"},
                                           LineEndRow{"CrAlone", "\r", ""},
                                           LineEndRow{"LfAlone", "\n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFormTest, RoundTripExportAllDeleteAllImportRestoresTheStore) {
    addProfile("G\xC3\xBCterzug", {{"gas", "3.5"}, {"dummy1", "eigener Text"}});
    addProfile("zz Nacht", {{"yhebel", "4"}});
    start();
    // Changed after the start, so the backup also has to carry a built-in profile whose value
    // differs from its default.
    profiles::writeValues(store, profiles::profilePath("WOS"), {{"bremse", "1.25"}});
    const auto before = store.dump();
    exportAllTo(path("backup.lvx"));

    dialogs.queue(DialogAnswer::yes());
    ASSERT_TRUE(form->BitBtn10.click());
    // Makes sure that the deletion changed something. Without this check, an import that did
    // nothing could still pass the comparison below.
    ASSERT_NE(store.dump(), before);
    importFrom(path("backup.lvx"));

    EXPECT_EQ(store.dump(), before);
    EXPECT_THAT(form->ComboBox1.items(),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "G\xC3\xBCterzug", "U- (S) Bahn",
                            "WOS", "zz Nacht"));
    EXPECT_EQ(form->ComboBox1.text(), "Dampf-Lok");
    EXPECT_EQ(reports().back(), "message \"Profile wurden erfolgreich importiert\" \"Info\" ok");
}

TEST_F(ExchangeFormTest, ImportKeepsTheSelectedProfileAndLoadsItAgain) {
    addProfile("Other");
    start();
    pick("E-Lok");
    form->leverState().throttleSent = 3;
    std::string file = "Aaa\r\n";
    // Fourteen values after the name complete a record of 15 lines.
    for (int i = 0; i < 14; ++i) {
        file += "1\r\n";
    }
    // The same profile, another spelling; its independent-brake factor is empty.
    file +=
        "e-lok\r\n2\r\n6."
        "5\r\n\r\n0\r\n0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n120\r\nleer\r\nleer\r\nleer\r\n";
    writeFile(path("in.lvx"), file);
    importFrom(path("in.lvx"));

    // The new name is sorted in, and the record "e-lok" did not add a second entry: names are
    // matched without regard to case, and the list keeps the spelling "E-Lok".
    EXPECT_THAT(form->ComboBox1.items(), ElementsAre("Aaa", "Dampf-Lok", "Diesel-Lok", "E-Lok",
                                                     "Other", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form->ComboBox1.text(), "E-Lok");
    // The load found the empty factor field invalid:
    // the validation message, and the factors stay as they were.
    EXPECT_EQ(form->Edit2.text(), "6.5");
    // The order matters: the success message comes first, and loading the selected profile again
    // then raises the validation message.
    EXPECT_THAT(reports(),
                ElementsAre("message \"Profile wurden erfolgreich importiert\" \"Info\" ok",
                            "message \"Mindestens ein Wert ist fehlerhaft\" \"Info\" ok"));
    // The file's 6.5 is valid by itself and already shows in the edit field, but one bad factor
    // holds back the others too, so the old 5 stays in force.
    EXPECT_EQ(form->leverState().throttleFactor, 5);
    // A user profile the file does not hold stays.
    EXPECT_EQ(profiles::readProfile(store, "Other").at("gas"), "5");
}

TEST_F(ExchangeFormTest, ImportLoadsValidFactorsAndStartsTheNotchesFromZero) {
    start();
    pick("E-Lok");
    // A count that is not zero, so that the 0 at the end can only come from the reload.
    form->leverState().throttleSent = 3;
    writeFile(path("in.lvx"),
              "E-LOK\r\n2\r\n6.5\r\n1\r\n0\r\n0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n120\r\n"
              "leer\r\nleer\r\nleer\r\n");
    importFrom(path("in.lvx"));
    EXPECT_EQ(form->ComboBox1.text(), "E-Lok");
    EXPECT_EQ(form->leverState().throttleFactor, 6.5);
    EXPECT_EQ(form->leverState().throttleSent, 0);
}

TEST_F(ExchangeFormTest, ImportStoresNoRecordThatWouldAddressAnotherKeyAndNamesIt) {
    start();
    // The calibration is stored under the same root as the profiles and can be read by the same
    // function, so a profile of that name would overwrite it.
    const auto calibration = profiles::readProfile(store, "Kalibrierung");
    std::string file;
    // Only "Gut" is stored. An empty name would address the application key itself, "kalibrierung"
    // would hit the calibration key despite its lower case, and the backslash in A\B would open a
    // key B below a key A. The exclamation mark and the tab are refused as well.
    for (const char* name : {"", "kalibrierung", "A\\B", "!neu", "Gut", "Tab\tLok"}) {
        file += std::string(name) + "\r\n";
        for (int i = 0; i < 14; ++i) {
            file += "9\r\n";
        }
    }
    writeFile(path("mixed.lvx"), file);
    form->ComboBox2.choose(1);
    // Drops what the start and the language change may have logged, so that the import's report
    // stands alone.
    dialogs.log.clear();
    importFrom(path("mixed.lvx"));

    // The refused names come in file order in a single message. The tab is shown as a question
    // mark, while the double backslash comes from the quoting of the log.
    EXPECT_THAT(reports(),
                ElementsAre("message \"all profiles successfull imported. not imported (name not "
                            "allowed): \\\"\\\", \\\"kalibrierung\\\", \\\"A\\\\B\\\", "
                            "\\\"!neu\\\", \\\"Tab?Lok\\\"\" \"Info\" ok"));
    EXPECT_EQ(profiles::readProfile(store, "Gut").at("gas"), "9");
    EXPECT_EQ(profiles::readProfile(store, "Kalibrierung"), calibration);
    EXPECT_FALSE(store.keyExists("SOFTWARE\\Levrix\\A"));
    EXPECT_FALSE(store.keyExists("SOFTWARE\\Levrix\\!neu"));
    // Looks for a trace of the record with the empty name: its values would have landed directly
    // in this key.
    const auto app = store.openKey(profiles::kAppKey, OpenMode::Existing);
    EXPECT_FALSE(app->valueExists("gas"));
}

struct MessageRow {
    const char* name;
    // Index in ComboBox2: 0 German, 1 English, 2 Spanish.
    int language;
    const char* exportOne;
    const char* exportAll;
    const char* imported;
};

class ExchangeMessageTest : public ExchangeFormTest,
                            public ::testing::WithParamInterface<MessageRow> {};

TEST_P(ExchangeMessageTest, SuccessMessagesFollowTheLanguage) {
    const MessageRow& row = GetParam();
    start();
    ASSERT_TRUE(form->ComboBox2.choose(row.language));
    dialogs.log.clear();
    dialogs.queue(DialogAnswer::file(path("one")));
    form->BitBtn7Click();
    // Export and import get the same name without an extension, so both have to complete it alike
    // for the import to find the file.
    exportAllTo(path("all"));
    importFrom(path("all"));
    const auto message = [](const char* text) {
        return "message \"" + std::string(text) + "\" \"Info\" ok";
    };
    EXPECT_THAT(reports(),
                ElementsAre(message(row.exportOne), message(row.exportAll), message(row.imported)));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExchangeMessageTest,
                         ::testing::Values(MessageRow{"German", 0, "Aktuelles Profil gespeichert",
                                                      "Alle Profile wurden gespeichert",
                                                      "Profile wurden erfolgreich importiert"},
                                           MessageRow{"English", 1, "current profil has been saved",
                                                      "all profiles have been saved",
                                                      "all profiles successfull imported"},
                                           MessageRow{"Spanish", 2,
                                                      "el perfil actual ha sido guardado",
                                                      "todos los perfiles se han guardado",
                                                      "perfiles importados con \xC3\xA9xito"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- file failures ------------------------------------------------------------------------

TEST_F(ExchangeFormTest, FileFailuresEndTheCommandWithAnErrorReport) {
    start();
    addProfile("Later");  // stored behind the window's back: a reload would show it
    const auto items = form->ComboBox1.items();

    importFrom(path("missing.lvx"));
    exportAllTo(path("no-such-folder/all.lvx"));
    // A folder that bears the name of an exchange file: it exists, but it cannot be read as one.
    fs::create_directory(dir / "folder.lvx");
    importFrom(path("folder.lvx"));

    // Each failed command gives one report and no success message. For the folder only the start
    // of the text is compared, not the cause that follows it.
    EXPECT_THAT(
        reports(),
        ElementsAre("error \"cannot open the file \\\"" + quotedPath("missing.lvx") +
                        "\\\": No such file or directory\"",
                    "error \"cannot create the file \\\"" + quotedPath("no-such-folder/all.lvx") +
                        "\\\": No such file or directory\"",
                    HasSubstr("error \"cannot open the file")));
    // "Later" is in the store but still not in the list, which shows that a failed import does not
    // rebuild the list.
    EXPECT_EQ(form->ComboBox1.items(), items);
    // The export does not create missing folders on the way to its target.
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// A record of name and 14 values, each line ended by CR LF.
std::string record(std::string_view name, const std::vector<std::string>& changed = {}) {
    std::vector<std::string> values = {"2.7", "5", "3.2", "0",   "0",    "0",    "0",
                                       "1",   "0", "0",   "120", "leer", "leer", "leer"};
    for (std::size_t i = 0; i < changed.size(); ++i) {
        // An empty entry keeps the default: {"", "6"} leaves the first value at 2.7 and sets "gas"
        // to 6. An empty value can therefore not be asked for this way, and changed may have at
        // most 14 entries.
        if (!changed[i].empty()) {
            values[i] = changed[i];
        }
    }
    std::string out = std::string(name) + "\r\n";
    for (const auto& v : values) {
        out += v + "\r\n";
    }
    return out;
}

TEST_F(ExchangeFormTest, RecordsCutShortOrWithUnstorableValuesAreNamedAndNotStored) {
    start();
    const auto elok = profiles::readProfile(store, "E-Lok");
    // The longest value that is accepted; one more character is refused.
    const std::string longest(255, '7');
    std::string file = record("Good1", {"2", "6"});
    file += record("Grenze", {"", longest});                 // 255 characters: stored
    file += record("Lang", {"", longest + "7"});             // 256: refused
    // The length 3 is needed: without it the string would end at the NUL and hold only "a".
    file += record("Zweite", {"", std::string("a\0b", 3)});  // the store holds no NUL
    // Three lines of fifteen, the last one without a line end. The name belongs to a built-in
    // profile, so a partial write would show as a change of its values.
    file += "E-Lok\r\n2.7\r\n1";                             // cut short by the end
    writeFile(path("mixed.lvx"), file);
    dialogs.log.clear();
    importFrom(path("mixed.lvx"));

    // The names are grouped by reason, not by their place in the file; "Lang" and "Zweite" share
    // one reason. The records around them are still stored, so the message begins as a success.
    EXPECT_THAT(reports(), ElementsAre("message \"Profile wurden erfolgreich importiert. Nicht "
                                       "importiert (unvollst\xC3\xA4ndig): \\\"E-Lok\\\". Nicht "
                                       "importiert (Wert ung\xC3\xBCltig oder zu lang): "
                                       "\\\"Lang\\\", \\\"Zweite\\\"\" \"Info\" ok"));
    EXPECT_EQ(profiles::readProfile(store, "Good1").at("gas"), "6");
    EXPECT_EQ(profiles::readProfile(store, "Grenze").at("gas"), longest);
    EXPECT_EQ(profiles::readProfile(store, "E-Lok"), elok);
    EXPECT_FALSE(store.keyExists(profiles::profilePath("Lang")));
    EXPECT_FALSE(store.keyExists(profiles::profilePath("Zweite")));
}

struct RefusedFileRow {
    const char* name;
    // Makes the file at the path; false when this system cannot.
    std::function<bool(const std::string&)> make;
    const char* error;
    // Gives the test library a readable name for the row; otherwise it would print the bytes of
    // the object.
    friend void PrintTo(const RefusedFileRow& row, std::ostream* os) { *os << row.name; }
};

class RefusedImportFileTest : public ExchangeFormTest,
                              public ::testing::WithParamInterface<RefusedFileRow> {};

// Files no exchange file can be: read no further than the bound, never
// waited on, and nothing is stored.
TEST_P(RefusedImportFileTest, EndsTheImportWithAnErrorAndStoresNothing) {
    start();
    const auto before = store.dump();
    const std::string file = path("in.lvx");
    // A system that cannot make this kind of file skips the row, which is not counted as a
    // failure.
    if (!GetParam().make(file)) {
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    }
    dialogs.log.clear();
    importFrom(file);
    EXPECT_THAT(reports(), ElementsAre(HasSubstr(GetParam().error)));
    EXPECT_EQ(store.dump(), before);
}

// One record whose values are given by size.
bool writeHugeRecord(const std::string& p, const std::vector<std::size_t>& sizes) {
    std::ofstream out(p, std::ios::binary);
    out << "Huge\r\n";
    for (std::size_t i = 0; i < 14; ++i) {
        // Value i consists of sizes[i] fives; values beyond the end of sizes are a plain 0. With
        // {3, 50 MiB} the record reads 555, then 52,428,800 fives, then twelve zeros.
        out << (i < sizes.size() ? std::string(sizes[i], '5') : std::string("0")) << "\r\n";
    }
    return static_cast<bool>(out);
}

// A named pipe in the file system; Windows has none, so the row is skipped
// there.
bool makeFifo(const std::string& p) {
#ifdef _WIN32
    (void)p;
    return false;
#else
    // Creates the pipe without opening it. No process writes to it, so a plain open for reading
    // would wait without end; the import has to find out the kind of file first.
    return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedImportFileTest,
    ::testing::Values(RefusedFileRow{"GasLineOf50MiB",
                                     [](const std::string& p) {
                                         // 50 MiB in a single line, well over the bound of 8 MiB,
                                         // which is 8,388,608 bytes.
                                         return writeHugeRecord(p, {3, 50u << 20});
                                     },
                                     "is larger than 8 MiB"},
                      RefusedFileRow{"FourteenValuesOf1250kB",
                                     [](const std::string& p) {
                                         // 14 times 1,250,000 is 17,500,000 bytes. No single line
                                         // reaches 8 MiB here, so the bound must apply to the file
                                         // as a whole.
                                         return writeHugeRecord(
                                             p, std::vector<std::size_t>(14, 1250000));
                                     },
                                     "is larger than 8 MiB"},
                      RefusedFileRow{"LinkToDevZero",
                                     [](const std::string& p) {
                                         std::error_code ec;
                                         // The link itself is an ordinary entry, but its target
                                         // delivers zero bytes without end. The check must
                                         // therefore judge the target and not the link.
                                         fs::create_symlink("/dev/zero", p, ec);
                                         return !ec;
                                     },
                                     "it is not a regular file"},
                      RefusedFileRow{"Fifo", makeFifo, "it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFormTest, AFileIsReadUpToItsBoundAndNoFurther) {
    writeFile(path("bound.lvx"), std::string(100, 'x'));
    // The bound is inclusive: 100 bytes pass with a bound of 100 and are refused with 99.
    EXPECT_EQ(readWholeFile(path("bound.lvx"), 100), std::string(100, 'x'));
    try {
        readWholeFile(path("bound.lvx"), 99);
        // Reached only when the call above did not throw. An exception of another type is not
        // caught here and fails the test as well.
        ADD_FAILURE() << "a file over the bound was read";
    } catch (const ExchangeIoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("is larger than 99 bytes"));
    }
}

TEST_F(ExchangeFormTest, AStoreThatRefusesTheWriteStoresNoRecordOfTheFile) {
    test_support::RefusingStore refusing;
    ScriptedDialogs refusingDialogs;
    MainForm refusingForm{loop, device, keys, refusing, refusingDialogs};
    refusingForm.FormCreate();
    const auto before = refusing.dump();
    const auto items = refusingForm.ComboBox1.items();
    writeFile(path("two.lvx"), record("Erste") + record("Zweite"));
    // Switched on only after the start, so that the window could write its initial content and the
    // snapshot above shows a filled store.
    refusing.failing = true;
    refusingDialogs.log.clear();
    refusingDialogs.queue(DialogAnswer::file(path("two.lvx")));
    ASSERT_TRUE(refusingForm.BitBtn6.click());

    // Only the first record is named: the import ends at the first refusal and does not go on to
    // "Zweite". The click itself still counts as carried out, as the error is reported inside it.
    EXPECT_THAT(refusingDialogs.log,
                ElementsAre("filedialog open", "answer file",
                            "error \"access denied: SOFTWARE\\\\Levrix\\\\Erste\""));
    EXPECT_EQ(refusing.dump(), before);
    // No success message, and the list is not rebuilt.
    EXPECT_EQ(refusingForm.ComboBox1.items(), items);
}

// Counts how the store is written.
class CountingStore final : public SettingsStore {
  public:
    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override {
        // Opening an existing key is not counted; only the mode that may create one is.
        opensForWriting += mode == OpenMode::Create ? 1 : 0;
        return inner.openKey(path, mode);
    }
    bool keyExists(std::string_view path) const override { return inner.keyExists(path); }
    bool deleteKey(std::string_view path) override { return inner.deleteKey(path); }
    std::vector<StoredKey> dump() const override { return inner.dump(); }
    void writeKeys(const std::vector<StoredKey>& keys) override {
        // Counted before the call is passed on, so an attempt that throws is included.
        ++transactions;
        inner.writeKeys(keys);
    }

    // A member and not a base class: if it opens keys of its own while it works, those calls do
    // not pass through the counting openKey() above.
    MemorySettingsStore inner;
    int opensForWriting = 0;
    int transactions = 0;
};

// Scripted answers, and the progress the window would show.
class ProgressDialogs final : public Dialogs {
  public:
    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override {
        return inner.message(text, caption, buttons, icon);
    }
    std::optional<std::string> prompt(std::string_view p, std::string_view caption,
                                      std::string_view initial) override {
        return inner.prompt(p, caption, initial);
    }
    std::optional<std::string> saveFile() override { return inner.saveFile(); }
    std::optional<std::string> openFile() override { return inner.openFile(); }
    std::optional<std::string> chooseProgram(std::string_view current) override {
        return inner.chooseProgram(current);
    }
    void errorReport(std::string_view text) override { inner.errorReport(text); }
    // The one call that is recorded here and not handed to the scripted dialogs; each step is kept
    // as a pair of records done and records in total.
    void progress(std::size_t done, std::size_t total) override { steps.emplace_back(done, total); }

    ScriptedDialogs inner;
    std::vector<std::pair<std::size_t, std::size_t>> steps;
};

TEST_F(ExchangeFormTest, AnImportIsOneStoreWriteAndALongOneReportsProgress) {
    CountingStore counting;
    ProgressDialogs progress;
    MainForm countingForm{loop, device, keys, counting, progress};
    countingForm.FormCreate();
    const auto importFile = [&](const std::string& name, int records) {
        std::string file;
        for (int i = 0; i < records; ++i) {
            file += record("Lok " + std::to_string(i));
        }
        writeFile(path(name), file);
        // Reset before each import, because the start of the window and the import before it have
        // used the same counters.
        counting.opensForWriting = 0;
        counting.transactions = 0;
        progress.steps.clear();
        progress.inner.queue(DialogAnswer::file(path(name)));
        ASSERT_TRUE(countingForm.BitBtn6.click());
    };

    importFile("long.lvx", 2500);
    EXPECT_EQ(counting.transactions, 1);
    EXPECT_EQ(counting.opensForWriting, 0);
    using Step = std::pair<std::size_t, std::size_t>;
    // A report after each full thousand and one at the end: 1000, 2000, then 2500.
    EXPECT_THAT(progress.steps, ElementsAre(Step{1000, 2500}, Step{2000, 2500}, Step{2500, 2500}));
    // 2500 imported profiles and the five built-in ones.
    EXPECT_EQ(countingForm.ComboBox1.items().size(), 2505u);
    EXPECT_EQ(profiles::readProfile(counting, "Lok 2499").at("gas"), "5");

    importFile("short.lvx", 10);
    EXPECT_EQ(counting.transactions, 1);
    // Ten records stay below the first thousand, and then the closing report is left out too.
    EXPECT_THAT(progress.steps, IsEmpty());
}

// Only a dot in the last part of the path counts, so "a.b" and "Daten.x" as folders do not. Both
// slash and backslash separate the parts, whatever the system. An extension that is already there
// is kept, even a different one.
TEST(DefaultExtension, IsAddedOnlyToAFileNameWithoutOne) {
    EXPECT_EQ(withDefaultExtension("profiles", "lvx"), "profiles.lvx");
    EXPECT_EQ(withDefaultExtension("/tmp/a.b/profiles", "lvx"), "/tmp/a.b/profiles.lvx");
    EXPECT_EQ(withDefaultExtension("C:\\Daten.x\\profiles", "lvx"), "C:\\Daten.x\\profiles.lvx");
    // A dot at the very start does not begin an extension, so the name counts as having none.
    EXPECT_EQ(withDefaultExtension(".lvx", "lvx"), ".lvx.lvx");
    EXPECT_EQ(withDefaultExtension("profiles.txt", "lvx"), "profiles.txt");
    EXPECT_EQ(withDefaultExtension("dir/profiles.lvx", "lvx"), "dir/profiles.lvx");
}

// ---- simulator start and speaker ---------------------------------------------------------

struct LaunchRow {
    const char* name;
    // What the launcher reports as the recorded folder. No value means that there is no record,
    // which is not the same as a record with an empty text.
    std::optional<std::string> found;
    std::string file;
    std::string folder;
};

class LaunchTest : public ExchangeFormTest, public ::testing::WithParamInterface<LaunchRow> {};

TEST_P(LaunchTest, StartsTrainExeInTheFolderAsRecorded) {
    const LaunchRow& row = GetParam();
    launcher.folder = row.found;
    start();
    ASSERT_TRUE(form->BitBtn1.click());
    // The program path is the folder, a backslash and train.exe, joined without a look at how the
    // folder ends. The folder is passed on as recorded.
    EXPECT_THAT(launcher.starts, ElementsAre(std::pair(row.file, row.folder)));
    EXPECT_EQ(form->simulatorDir(), row.folder);
    EXPECT_THAT(dialogs.log, IsEmpty());
}

// A folder that ends in a backslash gives two in a row, and an empty folder gives "\train.exe".
// The last two rows agree because a new window has no earlier folder to fall back on.
INSTANTIATE_TEST_SUITE_P(Rows, LaunchTest,
                         ::testing::Values(LaunchRow{"Folder", "C:\\Games\\Train Simulator",
                                                     "C:\\Games\\Train Simulator\\train.exe",
                                                     "C:\\Games\\Train Simulator"},
                                           LaunchRow{"FolderEndingInBackslash", "C:\\TS\\",
                                                     "C:\\TS\\\\train.exe", "C:\\TS\\"},
                                           LaunchRow{"RecordWithoutFolder", std::string(),
                                                     "\\train.exe", ""},
                                           LaunchRow{"NoRecord", std::nullopt, "\\train.exe", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFormTest, StartCanBeClickedOnceAndAMissingRecordKeepsTheFolder) {
    launcher.folder = "D:\\TS";
    start();
    ASSERT_TRUE(form->BitBtn1.click());
    EXPECT_FALSE(form->BitBtn1.enabled());
    // The first click disabled the button, so this one is refused and no second start is recorded.
    EXPECT_FALSE(form->BitBtn1.click());
    EXPECT_EQ(launcher.starts.size(), 1u);

    launcher.folder.reset();
    // Called directly, as the disabled button would no longer get here. With no record the folder
    // found the first time stays in use.
    form->trainstart();
    EXPECT_EQ(form->simulatorDir(), "D:\\TS");
    using Start = std::pair<std::string, std::string>;
    EXPECT_EQ(launcher.starts.back(), Start("D:\\TS\\train.exe", "D:\\TS"));
}

TEST_F(ExchangeFormTest, AWindowWithoutLauncherStartsNothing) {
    // Built without the launcher argument. The click is still accepted and disables the button,
    // but no folder is looked up.
    MainForm plain{loop, device, keys, store, dialogs};
    plain.FormCreate();
    ASSERT_TRUE(plain.BitBtn1.click());
    EXPECT_FALSE(plain.BitBtn1.enabled());
    EXPECT_EQ(plain.simulatorDir(), "");
}

TEST_F(ExchangeFormTest, SpeakerCheckBoxSetsAudioOnOnceAndSendsIt) {
    std::vector<std::vector<std::uint8_t>> writes;
    device.onWrite = [&](std::span<const std::uint8_t> r) {
        // Copies the bytes, because a span only refers to memory owned by the caller.
        writes.emplace_back(r.begin(), r.end());
    };
    // The control must be open before the box is clicked, otherwise there is no device to receive
    // the command.
    form->initialiseMotrix1();
    ASSERT_TRUE(form->Motrix1().Opened());
    start();
    EXPECT_TRUE(form->CheckBox7.checked());
    const auto before = store.dump();
    // Leaves out what opening the control and starting the window have sent, so that only the
    // clicks count.
    writes.clear();

    const auto speakerWrites = [&] {
        std::vector<int> on;
        for (const auto& w : writes) {
            // Picks the speaker commands out of all reports: nine bytes long, the command in byte
            // 1, the on or off value in byte 7.
            if (w.size() == 9 && w[1] == notchbox::report::kSpeakerCommand) {
                on.push_back(w[7]);
            }
        }
        return on;
    };
    ASSERT_TRUE(form->CheckBox7.click());
    EXPECT_EQ(form->Motrix1().AudioOn(), notchbox::kComFalse);
    // The box was checked, so the first click turns the sound off. Exactly one command per click
    // is expected.
    EXPECT_THAT(speakerWrites(), ElementsAre(0));
    ASSERT_TRUE(form->CheckBox7.click());
    EXPECT_EQ(form->Motrix1().AudioOn(), notchbox::kComTrue);
    // The list was not cleared between the clicks, so it holds the 0 of the first and the 1 of the
    // second.
    EXPECT_THAT(speakerWrites(), ElementsAre(0, 1));
    // The speaker setting goes to the device only; clicking the box writes nothing to the store.
    EXPECT_EQ(store.dump(), before);
}

}  // namespace
}  // namespace levrix
