// The registry store in scratch keys below HKEY_CURRENT_USER: the behaviour
// every store shares, and what only the registry has.

#include "platform/registry_settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "tests/app/profiles/settings_store_conformance.h"

namespace levrix {
namespace {

// A key of its own per test, deleted with everything below it at the end.
class ScratchKey {
  public:
    ScratchKey() {
        static std::atomic<int> counter{0};
        path_ = "Software\\LevrixTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++);
        wide_ = std::wstring(path_.begin(), path_.end());
        RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str());
    }
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& path() const { return path_; }
    // The full path of a key below the scratch key.
    std::wstring below(const std::wstring& sub) const { return wide_ + L"\\" + sub; }

  private:
    std::string path_;
    std::wstring wide_;
};

}  // namespace
}  // namespace levrix

namespace levrix::conformance {

struct RegistryStoreMaker {
    ScratchKey scratch;
    RegistrySettingsStore registry{scratch.path()};
    SettingsStore& store() { return registry; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Registry, SettingsStoreConformance,
                               ::testing::Types<RegistryStoreMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

using ::testing::HasSubstr;

void setRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
            DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data, size),
              ERROR_SUCCESS);
}

std::wstring readRawString(const std::wstring& key, const wchar_t* name) {
    wchar_t text[256] = {};
    DWORD size = sizeof(text);
    const LSTATUS s =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size);
    return s == ERROR_SUCCESS ? std::wstring(text) : L"<" + std::to_wstring(s) + L">";
}

DWORD readRawDword(const std::wstring& key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

TEST(RegistryStore, TextIsUtf16InTheRegistryAndUtf8InTheStore) {
    ScratchKey scratch;
    RegistrySettingsStore store(scratch.path());
    auto key = store.openKey("SOFTWARE\\Levrix\\Espa\xC3\xB1ol", OpenMode::Create);
    key->writeString(
        "Gr\xC3\xB6\xC3\x9F"
        "e",
        "\xE2\x82\xAC 5");  // Größe = € 5
    key->close();
    EXPECT_EQ(readRawString(scratch.below(L"SOFTWARE\\Levrix\\Espa\u00F1ol"), L"Gr\u00F6\u00DFe"),
              L"\u20AC 5");

    const wchar_t text[] = L"\u0141\u00F3d\u017A";  // Łódź
    setRaw(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"stadt", REG_SZ, text, sizeof(text));
    auto read = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->readString("stadt"),
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA");
    read->close();
}

// A value LEVRIX did not write as text is reported by name and kind, and
// never replaced: not by a handle, not by writeKeys.
TEST(RegistryStore, AValueOfAnotherKindIsReportedAndLeftAsItIs) {
    ScratchKey scratch;
    RegistrySettingsStore store(scratch.path());
    auto early = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Create);
    early->writeString("bremse", "2.7");
    early->close();
    auto handle = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);

    const DWORD five = 5;
    setRaw(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"gas", REG_DWORD, &five, sizeof(five));

    for (const auto& attempt : {
             std::function<void()>(
                 [&] { store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing); }),
             std::function<void()>([&] { store.dump(); }),
             std::function<void()>([&] {
                 store.writeKeys({{"SOFTWARE\\Levrix\\Neu", {{"x", "1"}}},
                                  {"SOFTWARE\\Levrix\\E-Lok", {{"GAS", "6"}}}});
             }),
             std::function<void()>([&] {
                 handle->writeString("bremse", "3.0");
                 handle->writeString("gas", "6");
                 handle->close();
             }),
         }) {
        try {
            attempt();
            ADD_FAILURE() << "no error for the REG_DWORD value";
        } catch (const StoreError& e) {
            // Named as the write spelled it, which the registry matches
            // without regard to case.
            std::string message = e.what();
            for (char& c : message) {
                c = c == 'G' ? 'g' : c == 'A' ? 'a' : c == 'S' ? 's' : c;
            }
            EXPECT_THAT(message, HasSubstr("\"gas\""));
            EXPECT_THAT(e.what(), HasSubstr("REG_DWORD"));
        }
    }
    EXPECT_EQ(readRawDword(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"gas"), 5u);
    // Refused before anything was written.
    EXPECT_EQ(readRawString(scratch.below(L"SOFTWARE\\Levrix\\E-Lok"), L"bremse"), L"2.7");
    EXPECT_FALSE(store.keyExists("SOFTWARE\\Levrix\\Neu"));
}

TEST(RegistryStore, AStringTheStoreRefusesIsReportedWithItsKey) {
    ScratchKey scratch;
    RegistrySettingsStore store(scratch.path());
    const wchar_t text[] = L"two\r\nlines";
    setRaw(scratch.below(L"K"), L"note", REG_SZ, text, sizeof(text));
    try {
        store.openKey("K", OpenMode::Existing);
        ADD_FAILURE() << "a text with a line break was read";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("HKEY_CURRENT_USER\\" + scratch.path() + "\\K"));
    }
}

}  // namespace
}  // namespace levrix
