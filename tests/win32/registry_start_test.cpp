// The window started on the registry store when the registry holds a value
// LEVRIX cannot use: the window comes up whole, the value reported and left
// as it is, the rest of the store used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/profiles/profile_store.h"
#include "app/ui/controls.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "platform/registry_settings_store.h"
#include "tests/support/form_harness.h"
#include "tests/win32/scratch_key.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::PrintTo;
using testing::ScratchKey;

struct StartRow {
    const char* name;
    const wchar_t* key;  // below the store's base
    std::wstring valueName;
    DWORD type;
    std::wstring text;  // the value's bytes, as UTF-16 units
    const char* label;
    const char* reason;
    const char* gas;     // what the throttle factor field shows
    bool factorMessage;  // whether the empty factor is reported too
};

std::string ascii(std::wstring_view text) {
    return {text.begin(), text.end()};
}

class RegistryStart : public ::testing::TestWithParam<StartRow> {};

TEST_P(RegistryStart, AnUnusableValueIsReportedAndTheWindowComesUpWhole) {
    const StartRow& row = GetParam();
    ScratchKey scratch;
    // Another store object sets up and looks; the window's meets the value
    // first.
    RegistrySettingsStore seed(scratch.path());
    profiles::ensureMinimumContent(seed, profiles::kZeroPointDefault);
    profiles::writeLanguageName(seed, "english");
    const std::vector<StoredKey> before = seed.dump();
    const std::wstring key = scratch.below(row.key);
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), row.valueName.c_str(), row.type,
                        row.text.data(), static_cast<DWORD>(row.text.size() * sizeof(wchar_t))),
        ERROR_SUCCESS);

    RegistrySettingsStore store(scratch.path());
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    const ScriptedDialogs& dialogs = h.dialogs;
    form.FormCreate();

    std::vector<std::string> expected = {
        "error " + ui::quoted(std::string("the registry value ") + row.label + " of \"" +
                              "HKEY_CURRENT_USER\\" + scratch.path() + "\\" + ascii(row.key) +
                              "\" " + row.reason +
                              ": LEVRIX neither uses nor replaces it; remove or correct it "
                              "with the Registry Editor")};
    if (row.factorMessage) {
        expected.push_back("message \"Mindestens ein Wert ist fehlerhaft\" \"Info\" ok");
        expected.push_back("answer ok");
    }
    EXPECT_THAT(dialogs.log, ElementsAreArray(expected));

    // Every profile listed, the first one loaded but for the value left out,
    // the language read.
    EXPECT_THAT(form.ComboBox1.items(),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form.ComboBox1.text(), "Dampf-Lok");
    EXPECT_EQ(form.Edit1.text(), "2.7");
    EXPECT_EQ(form.Edit2.text(), row.gas);
    EXPECT_EQ(form.Edit3.text(), "3.5");
    EXPECT_TRUE(form.dampf.checked());
    EXPECT_TRUE(form.tdampf.checked());
    EXPECT_EQ(form.ComboBox2.itemIndex(), 1);
    EXPECT_EQ(form.leverState().throttleMax, 206);  // the calibration was read

    // Nothing written: the value is as it was, and so is the rest.
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), row.valueName.c_str(),
                           RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size),
              ERROR_SUCCESS);
    std::wstring after(size / sizeof(wchar_t), L'\0');
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), row.valueName.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                 &type, after.data(), &size);
    EXPECT_EQ(type, row.type);
    EXPECT_TRUE(after == row.text) << "the value was changed";
    // The rest as it was before the value was set (over a value of the same
    // name, which is gone).
    std::vector<StoredKey> rest = before;
    for (StoredKey& k : rest) {
        if (k.path == ascii(row.key)) {
            std::erase_if(k.values,
                          [&](const StoredValue& v) { return v.name == ascii(row.valueName); });
        }
    }
    EXPECT_EQ(seed.dump(), rest);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryStart,
    ::testing::Values(StartRow{"DwordFactor", L"SOFTWARE\\Levrix\\Dampf-Lok", L"gas", REG_DWORD,
                               std::wstring(L"\x0005\x0000", 2), "\"gas\"",
                               "is REG_DWORD, not a string", "", true},
                      StartRow{"BinaryReservedValue", L"SOFTWARE\\Levrix\\Dampf-Lok", L"dummy1",
                               REG_BINARY, std::wstring(L"\x0102\x0304", 2), "\"dummy1\"",
                               "is REG_BINARY, not a string", "5", false},
                      StartRow{"NulInsideTheFactor", L"SOFTWARE\\Levrix\\Dampf-Lok", L"gas", REG_SZ,
                               std::wstring(L"5\0x\0", 4), "\"gas\"",
                               "holds a NUL character inside its text", "", true},
                      StartRow{"LoneSurrogateInTheFactor", L"SOFTWARE\\Levrix\\Dampf-Lok", L"gas",
                               REG_SZ, std::wstring(L"5\xD800\0", 3), "\"gas\"",
                               "is not Unicode text", "", true},
                      StartRow{"OneMegabyteFactor", L"SOFTWARE\\Levrix\\Dampf-Lok", L"gas", REG_SZ,
                               std::wstring(1 << 20, L'5') + L'\0', "\"gas\"",
                               "is longer than 4096 characters", "", true},
                      StartRow{"DefaultValueOfTheApplicationKey", L"SOFTWARE\\Levrix", L"", REG_SZ,
                               std::wstring(L"x\0", 2), "(Default)",
                               "has no name, as no value of LEVRIX has", "5", false}),
    [](const auto& info) { return std::string(info.param.name); });

// TastenNurIn names a program file; written with a folder (by hand, with the
// Registry Editor), the file name is taken, and the value is left as it is.
TEST(RegistryStartGuard, AKeysOnlyIntoWithAFolderIsTakenForItsFileName) {
    ScratchKey scratch;
    RegistrySettingsStore seed(scratch.path());
    profiles::ensureMinimumContent(seed, profiles::kZeroPointDefault);
    const std::wstring key = scratch.below(L"SOFTWARE\\Levrix");
    const std::wstring stored = L"C:\\Games\\train.exe";
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"TastenNurIn", REG_SZ, stored.c_str(),
                        static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);

    RegistrySettingsStore store(scratch.path());
    testing::FormHarness h({.store = &store});
    std::vector<std::string> log;
    h.form->setLog([&log](std::string_view line) { log.emplace_back(line); });
    h.form->FormCreate();
    // No focus watcher here: the guard cannot act, and says for which name.
    EXPECT_THAT(log, ::testing::Contains("TastenNurIn C:\\Games\\train.exe: a program file name "
                                         "has no folder; taken as train.exe"));
    EXPECT_THAT(log, ::testing::Contains(::testing::StartsWith(
                         "keys go to every window, not only into train.exe:")));
    EXPECT_EQ(h.storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue),
              "C:\\Games\\train.exe");
}

}  // namespace
}  // namespace levrix
