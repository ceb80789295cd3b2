// The registry store in scratch keys below HKEY_CURRENT_USER: the behaviour
// every store shares, and what only the registry has.

#include "platform/registry_settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/profiles/settings_store_conformance.h"
#include "tests/win32/scratch_key.h"

namespace levrix {
namespace {
using testing::ScratchKey;
}  // namespace
}  // namespace levrix

namespace levrix::conformance {

struct RegistryStoreMaker {
    // Declared before the store, because members are built in this order: the path must exist when
    // the store is made, and the scratch key outlives the store.
    ScratchKey scratch;
    RegistrySettingsStore registry{scratch.path()};
    SettingsStore& store() { return registry; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Registry, SettingsStoreConformance,
                               ::testing::Types<RegistryStoreMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Puts bytes into the registry past the store and its checks, creating missing keys on the way.
// The size is in bytes, and a string's terminator is stored only if the size covers it. A failed
// assertion leaves this helper, not the calling test.
void setRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
            DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data, size),
              ERROR_SUCCESS);
}

// A value as the registry holds it: its kind and its bytes.
struct RawValue {
    // REG_NONE with no data is also what readRaw returns for a value it cannot find.
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RawValue&) const = default;
};

// Asks for the size first, then fetches the bytes. RRF_NOEXPAND keeps a REG_EXPAND_SZ value as
// stored.
RawValue readRaw(const std::wstring& key, const wchar_t* name) {
    RawValue v;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                     nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    v.data.resize(size);
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                 v.data.data(), &size);
    // The second call sets the size it really filled, which may be less than the first one
    // announced.
    v.data.resize(size);
    return v;
}

// A failure comes back as its code in angle brackets, so a mismatch shows the cause: "<2>" for a
// missing value. The buffer holds 255 characters and the terminator; longer text fails as well.
std::wstring readRawString(const std::wstring& key, const wchar_t* name) {
    wchar_t text[256] = {};
    DWORD size = sizeof(text);
    const LSTATUS s =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size);
    return s == ERROR_SUCCESS ? std::wstring(text) : L"<" + std::to_wstring(s) + L">";
}

TEST(RegistryStore, TextIsUtf16InTheRegistryAndUtf8InTheStore) {
    ScratchKey scratch;
    RegistrySettingsStore store(scratch.path());
    auto key = store.openKey("SOFTWARE\\Levrix\\Espa\xC3\xB1ol", OpenMode::Create);
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // \x9F escape.
    key->writeString(
        "Gr\xC3\xB6\xC3\x9F"
        "e",
        "\xE2\x82\xAC 5");  // Größe = € 5
    key->close();
    EXPECT_EQ(readRawString(scratch.below(L"SOFTWARE\\Levrix\\Espa\u00F1ol"), L"Gr\u00F6\u00DFe"),
              L"\u20AC 5");

    // The other direction: UTF-16 put in directly must come out of the store as UTF-8. sizeof
    // counts the terminator too.
    const wchar_t text[] = L"\u0141\u00F3d\u017A";  // Łódź
    setRaw(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"stadt", REG_SZ, text, sizeof(text));
    auto read = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->readString("stadt"),
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA");
    read->close();
}

// A value LEVRIX cannot use, beside one it can.
struct UnusableRow {
    const char* name;
    std::wstring valueName;  // empty: the key's unnamed default value
    DWORD type;
    // Stored exactly as given, so a row that wants a terminator has it in its data.
    std::vector<BYTE> data;
    const char* label;   // how the report names the value
    const char* reason;  // what the report says is wrong with it
};

// GoogleTest finds this by argument lookup; without it a failure would print the struct's raw
// bytes.
void PrintTo(const UnusableRow& row, std::ostream* os) {
    *os << row.name;
}

// Goes by the view's length, so NUL characters inside the text and at its end are copied too.
std::vector<BYTE> bytes(std::wstring_view text) {
    const auto* p = reinterpret_cast<const BYTE*>(text.data());
    return {p, p + text.size() * sizeof(wchar_t)};
}

class UnusableValue : public ::testing::TestWithParam<UnusableRow> {};

// Reads leave it out, as if it were missing, and use the rest of the key; it
// is reported once, by name and key; and nothing replaces it, neither a
// handle nor writeKeys.
TEST_P(UnusableValue, IsLeftOutReportedOnceAndNeverReplaced) {
    const UnusableRow& row = GetParam();
    ScratchKey scratch;
    const std::wstring key = scratch.below(L"SOFTWARE\\Levrix\\E-Lok");
    const wchar_t good[] = L"2.7";
    // A usable neighbour, to show that one bad value does not spoil the key.
    setRaw(key, L"bremse", REG_SZ, good, sizeof(good));
    setRaw(key, row.valueName.c_str(), row.type, row.data.data(),
           static_cast<DWORD>(row.data.size()));
    // Read back rather than taken from the row: RegGetValueW may add a terminator to a string
    // stored without one, so the final comparison sets one readRaw result against another.
    const RawValue before = readRaw(key, row.valueName.c_str());
    ASSERT_EQ(before.type, row.type);

    RegistrySettingsStore store(scratch.path());
    auto read = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->readString("bremse"), "2.7");
    // Holds for the rows with another value name too, as their key has no "gas" at all.
    EXPECT_EQ(read->readString("gas"), std::nullopt);
    EXPECT_THAT(read->valueNames(), ElementsAre("bremse"));
    read->close();

    // Both readString and valueNames have been through the key by now, yet one report is expected.
    // Taking the reports empties the list, so the later check sees new ones alone.
    const std::vector<std::string> reports = store.takeSkipReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0],
                HasSubstr(std::string("the registry value ") + row.label + " of \"" +
                          "HKEY_CURRENT_USER\\" + scratch.path() + "\\SOFTWARE\\Levrix\\E-Lok\" "));
    EXPECT_THAT(reports[0], HasSubstr(row.reason));
    EXPECT_THAT(reports[0], HasSubstr("LEVRIX neither uses nor replaces it"));

    // Reported once per store, whichever read meets it again.
    store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing)->close();
    // The dump has the parent keys as well, without values; they came into being when setRaw
    // created the full path.
    EXPECT_THAT(store.dump(),
                ElementsAre(StoredKey{"SOFTWARE", {}}, StoredKey{"SOFTWARE\\Levrix", {}},
                            StoredKey{"SOFTWARE\\Levrix\\E-Lok", {{"bremse", "2.7"}}}));
    EXPECT_TRUE(store.takeSkipReports().empty());

    // The writes below aim at "gas", so the rows with another value name have nothing to be
    // refused here.
    if (row.valueName == L"gas") {
        const auto refused = [&](const std::function<void()>& attempt) {
            try {
                attempt();
                ADD_FAILURE() << "the value was written over";
            } catch (const StoreError& e) {
                // Named as the write spelled it, which the registry matches
                // without regard to case.
                std::string message = e.what();
                for (const char* spelled : {"\"GAS\"", "\"Gas\""}) {
                    if (const auto at = message.find(spelled); at != std::string::npos) {
                        // Five characters are the three letters and both quotes, so "GAS" in
                        // quotes becomes the row's label.
                        message.replace(at, 5, "\"gas\"");
                    }
                }
                EXPECT_THAT(message, HasSubstr(row.label));
                EXPECT_THAT(message, HasSubstr(row.reason));
            }
        };
        refused([&] {
            auto handle = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
            // A valid change in the same handle as the refused one; it must not get through
            // either, so bremse is still 2.7 afterwards.
            handle->writeString("bremse", "3.0");
            handle->writeString("gas", "6");
            handle->close();
        });
        // Matched without regard to case, as the registry does.
        refused([&] {
            // The harmless new key comes first in the list: a store that wrote entry by entry
            // would have left it behind before meeting the bad one.
            store.writeKeys({{"SOFTWARE\\Levrix\\Neu", {{"x", "1"}}},
                             {"SOFTWARE\\Levrix\\E-Lok", {{"GAS", "6"}}}});
        });
        // Refused before anything was written.
        EXPECT_EQ(readRawString(key, L"bremse"), L"2.7");
        EXPECT_FALSE(store.keyExists("SOFTWARE\\Levrix\\Neu"));
    }
    EXPECT_EQ(readRaw(key, row.valueName.c_str()), before);
}

// A named object, because the Dword row takes its bytes by address: 05 00 00 00.
const DWORD kFive = 5;

// The string rows give explicit lengths, since a wstring made from the literal alone would end at
// the first NUL: L"5\0x\0" with 4 keeps both. JustTooLong is one character over the limit. In
// NameNotUnicode the unpaired surrogate appears in the report as U+FFFD, the bytes EF BF BD. The
// name function supplies the test name's suffix, so row names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableValue,
    ::testing::Values(
        UnusableRow{"Dword",
                    L"gas",
                    REG_DWORD,
                    {reinterpret_cast<const BYTE*>(&kFive),
                     reinterpret_cast<const BYTE*>(&kFive) + sizeof kFive},
                    "\"gas\"",
                    "is REG_DWORD, not a string"},
        UnusableRow{"Binary",
                    L"gas",
                    REG_BINARY,
                    {0x35, 0x00, 0xFF},
                    "\"gas\"",
                    "is REG_BINARY, not a string"},
        UnusableRow{"ExpandableString", L"gas", REG_EXPAND_SZ, bytes(std::wstring(L"%X%\0", 4)),
                    "\"gas\"", "is REG_EXPAND_SZ, not a string"},
        UnusableRow{"NulInside", L"gas", REG_SZ, bytes(std::wstring(L"5\0x\0", 4)), "\"gas\"",
                    "NUL character"},
        UnusableRow{"LoneSurrogate", L"gas", REG_SZ, bytes(std::wstring(L"5\xD800\0", 3)),
                    "\"gas\"", "is not Unicode text"},
        UnusableRow{"LineBreak", L"gas", REG_SZ, bytes(std::wstring(L"two\r\nlines\0", 11)),
                    "\"gas\"", "line break"},
        // A megabyte of text: a control that lays it out takes minutes.
        UnusableRow{"OneMegabyte", L"gas", REG_SZ, bytes(std::wstring(1 << 20, L'5')), "\"gas\"",
                    "is longer than 4096 characters"},
        UnusableRow{"JustTooLong", L"gas", REG_SZ, bytes(std::wstring(4097, L'5')), "\"gas\"",
                    "is longer than 4096 characters"},
        UnusableRow{"DefaultValue", L"", REG_SZ, bytes(std::wstring(L"x\0", 2)), "(Default)",
                    "has no name"},
        UnusableRow{"NameNotUnicode", std::wstring(L"g\xDC00s"), REG_SZ,
                    bytes(std::wstring(L"5\0", 2)), "\"g\xEF\xBF\xBDs\"",
                    "has a name that is not Unicode text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest text the store keeps is read and written as any other; one
// character more is refused on writing, before anything is written.
TEST(RegistryStore, TextUpTo4096CharactersIsKeptAndLongerIsRefused) {
    ScratchKey scratch;
    RegistrySettingsStore store(scratch.path());
    const std::string longest(4096, '7');
    auto key = store.openKey("K", OpenMode::Create);
    key->writeString("lang", longest);
    key->close();
    auto read = store.openKey("K", OpenMode::Existing);
    EXPECT_EQ(read->readString("lang"), longest);
    read->close();
    // Exactly 4096 characters is within the limit, so reading it back reports nothing.
    EXPECT_TRUE(store.takeSkipReports().empty());

    auto longer = store.openKey("K", OpenMode::Existing);
    // Acceptable by itself; its absence later shows that the refusal covers the whole handle.
    longer->writeString("other", "1");
    longer->writeString("lang", longest + "7");
    try {
        // The writeString calls stand outside the try: the error is expected from close, where the
        // collected changes are checked.
        longer->close();
        ADD_FAILURE() << "a text of 4097 characters was written";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"lang\" is longer than 4096 characters"));
    }
    EXPECT_THROW(store.writeKeys({{"K", {{"lang", longest + "7"}}}}), StoreError);
    EXPECT_EQ(readRawString(scratch.below(L"K"), L"other"), L"<2>");  // not found
    // Still the first text, 4096 characters and a terminator, 8194 bytes: neither refused write
    // cut it short or replaced it.
    EXPECT_EQ(readRaw(scratch.below(L"K"), L"lang").data.size(), (4096 + 1) * sizeof(wchar_t));
}

// A profile whose key name is not Unicode text is left out of the listing
// and reported; the other profiles are listed.
TEST(RegistryStore, ASubkeyNamedBeyondUnicodeIsLeftOutAndReported) {
    ScratchKey scratch;
    const wchar_t text[] = L"5";
    setRaw(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"gas", REG_SZ, text, sizeof(text));
    // An unpaired surrogate ends the key name. Setting a value is enough to create the key.
    setRaw(scratch.below(std::wstring(L"SOFTWARE\\Levrix\\A\xD800")), L"gas", REG_SZ, text,
           sizeof(text));
    RegistrySettingsStore store(scratch.path());
    auto app = store.openKey("SOFTWARE\\Levrix", OpenMode::Existing);
    ASSERT_NE(app, nullptr);
    EXPECT_THAT(app->subkeyNames(), ElementsAre("E-Lok"));
    app->close();
    const std::vector<std::string> reports = store.takeSkipReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("the registry key \"HKEY_CURRENT_USER\\" + scratch.path() +
                                      "\\SOFTWARE\\Levrix\\A\xEF\xBF\xBD\" has a name that is "
                                      "not Unicode text"));
    // The badly named key is missing from the dump as well as from subkeyNames.
    EXPECT_EQ(store.dump().size(), 3u);  // SOFTWARE, Levrix, E-Lok
}

}  // namespace
}  // namespace levrix
