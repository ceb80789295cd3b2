/*
 * Checks what a caller can observe of a store through its handles, writeKeys and dump, without
 * knowing how the store keeps its data. A test arranges keys with put or a handle of its own, then
 * looks at the result through a fresh handle or a whole dump. Two rules run through the suite: a
 * handle works on the key as it was opened plus its own pending changes, and those changes reach
 * the store when it closes. GoogleTest builds a new fixture, and with it a new maker, for each
 * test, so tests share no keys.
 */
#pragma once

// The behaviour every settings store shares, as a typed test suite. A test
// executable instantiates it with a maker type that has
//   levrix::SettingsStore& store();
// giving an empty store. Include this header in one source file per
// executable.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/profiles/settings_store.h"

namespace levrix::conformance {

template <typename Maker>
class SettingsStoreConformance : public ::testing::Test {
  protected:
    SettingsStore& store() { return maker_.store(); }

    // Closes its handle at once, so the value is in the store before put returns. Missing parents
    // are made on the way, and the other values of an existing key stay.
    void put(std::string_view path, std::string_view name, std::string_view text) {
        auto key = store().openKey(path, OpenMode::Create);
        key->writeString(name, text);
        key->close();
    }

    // Opens a fresh handle for the read, so the answer shows what has reached the store and not
    // what another open handle still holds back. A missing key and a missing value both give
    // nullopt; a test that must tell them apart has to ask keyExists.
    std::optional<std::string> get(std::string_view path, std::string_view name) {
        auto key = store().openKey(path, OpenMode::Existing);
        if (!key) {
            return std::nullopt;
        }
        return key->readString(name);
    }

    // Keeps the order of dump, so comparing the result checks the sorting as well as the set of
    // keys.
    std::vector<std::string> dumpedPaths() {
        std::vector<std::string> paths;
        for (const auto& key : store().dump()) {
            paths.push_back(key.path);
        }
        return paths;
    }

  private:
    Maker maker_;
};

TYPED_TEST_SUITE_P(SettingsStoreConformance);

TYPED_TEST_P(SettingsStoreConformance, MissingKeyIsNotCreatedWithoutCreate) {
    EXPECT_EQ(this->store().openKey("SOFTWARE\\Levrix", OpenMode::Existing), nullptr);
    EXPECT_FALSE(this->store().keyExists("SOFTWARE\\Levrix"));
    EXPECT_FALSE(this->store().deleteKey("SOFTWARE\\Levrix"));
    EXPECT_TRUE(this->store().dump().empty());
}

TYPED_TEST_P(SettingsStoreConformance, CreateMakesMissingParentsAndKeepsEmptyKeys) {
    auto key = this->store().openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Create);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->valueNames().empty());
    key->close();

    EXPECT_TRUE(this->store().keyExists("SOFTWARE"));
    EXPECT_TRUE(this->store().keyExists("SOFTWARE\\Levrix"));
    EXPECT_TRUE(this->store().keyExists("SOFTWARE\\Levrix\\E-Lok"));
    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}}, {"SOFTWARE\\Levrix", {}}, {"SOFTWARE\\Levrix\\E-Lok", {}}};
    EXPECT_EQ(this->store().dump(), expected);
}

TYPED_TEST_P(SettingsStoreConformance, TextsRoundTripUnchanged) {
    // The texts hold what a quoted, line-based format must escape or leave alone: quotes, a
    // backslash at the very end, brackets, semicolons, equals signs and outer blanks. A tab is
    // allowed in a text, although a key path with one is refused further down.
    const std::vector<std::string> texts = {
        "2.7",
        "",
        "Español",
        "say \"hi\"",
        "C:\\Games\\TS\\",
        "\\\"",
        "\"",
        "tab\there",
        "ÄÖÜß € Œ",
        " [x] ;y=z ",
        "\xF0\x9F\x9A\x82",  // a four-byte sequence
    };
    {
        auto key = this->store().openKey("SOFTWARE\\Levrix\\Texts", OpenMode::Create);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            key->writeString("v" + std::to_string(i), texts[i]);
        }
        // Value names need the same exact round trip as texts. A backslash does not split a value
        // name, as it does a path.
        key->writeString("quote\"and\\backslash", "name");
        key->close();
    }
    auto key = this->store().openKey("SOFTWARE\\Levrix\\Texts", OpenMode::Existing);
    ASSERT_NE(key, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(key->readString("v" + std::to_string(i)), texts[i]);
    }
    EXPECT_EQ(key->readString("quote\"and\\backslash"), "name");
    EXPECT_EQ(key->readString("missing"), std::nullopt);
    EXPECT_FALSE(key->valueExists("missing"));
    EXPECT_TRUE(key->valueExists("v1"));  // empty text is still a value
}

TYPED_TEST_P(SettingsStoreConformance, NamesMatchWithoutRegardToCaseAndKeepFirstSpelling) {
    this->put("SOFTWARE\\Levrix\\E-Lok", "Gas", "5");
    EXPECT_EQ(this->get("software\\LEVRIX\\e-lok", "gas"), "5");

    // The second put replaces the text but not the names: 5 becomes 6, while Gas and E-Lok stay as
    // first written.
    this->put("software\\levrix\\E-LOK", "GAS", "6");
    auto key = this->store().openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->valueNames(), std::vector<std::string>{"Gas"});
    EXPECT_EQ(key->readString("gAs"), "6");
    key->close();

    auto parent = this->store().openKey("SOFTWARE\\LEVRIX", OpenMode::Existing);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->subkeyNames(), std::vector<std::string>{"E-Lok"});
    parent->close();

    // Letters beyond ASCII, as profile names from the operator may hold.
    this->put("SOFTWARE\\Levrix\\Bahn Ä Š", "Größe", "1");
    // Ignoring case has to cover Ä, Š and ö too; a comparison that folds only A to Z would miss
    // this key. The ß is the same in both spellings, so nothing is asked here about folding it to
    // SS.
    EXPECT_EQ(this->get("software\\levrix\\BAHN ä š", "GRÖßE"), "1");
    EXPECT_EQ(this->dumpedPaths(),
              (std::vector<std::string>{"SOFTWARE", "SOFTWARE\\Levrix",
                                        "SOFTWARE\\Levrix\\Bahn Ä Š", "SOFTWARE\\Levrix\\E-Lok"}));
}

TYPED_TEST_P(SettingsStoreConformance, DeleteValue) {
    this->put("A", "keep", "1");
    this->put("A", "drop", "2");
    auto key = this->store().openKey("A", OpenMode::Existing);
    EXPECT_TRUE(key->deleteValue("DROP"));
    // The handle already counts its own pending delete, so the second try finds nothing even
    // before the close.
    EXPECT_FALSE(key->deleteValue("drop"));
    EXPECT_FALSE(key->valueExists("drop"));
    key->close();
    EXPECT_EQ(this->get("A", "drop"), std::nullopt);
    EXPECT_EQ(this->get("A", "keep"), "1");
}

TYPED_TEST_P(SettingsStoreConformance, DeleteKeyRemovesEverythingBelowItOnly) {
    this->put("A", "top", "1");
    this->put("A\\B", "b", "2");
    this->put("A\\B\\C", "c", "3");
    this->put("A\\B\\C\\D", "d", "4");
    // A\B2 and A\BB start with the text A\B but are its siblings. A delete that compared bare
    // prefixes, without the backslash after B, would take them too.
    this->put("A\\B2", "b2", "5");
    this->put("A\\BB", "bb", "6");

    EXPECT_TRUE(this->store().deleteKey("a\\b"));
    EXPECT_FALSE(this->store().deleteKey("A\\B"));
    EXPECT_FALSE(this->store().keyExists("A\\B\\C\\D"));
    EXPECT_EQ(this->dumpedPaths(), (std::vector<std::string>{"A", "A\\B2", "A\\BB"}));
    EXPECT_EQ(this->get("A", "top"), "1");
    EXPECT_EQ(this->get("A\\B2", "b2"), "5");

    // The same through a handle on the parent.
    auto parent = this->store().openKey("A", OpenMode::Existing);
    EXPECT_TRUE(parent->deleteSubkey("bb"));
    EXPECT_FALSE(parent->deleteSubkey("BB"));
    EXPECT_EQ(parent->subkeyNames(), std::vector<std::string>{"B2"});
    parent->close();
    EXPECT_EQ(this->dumpedPaths(), (std::vector<std::string>{"A", "A\\B2"}));
}

TYPED_TEST_P(SettingsStoreConformance, CreateSubkeyThroughAHandle) {
    auto key = this->store().openKey("SOFTWARE\\Levrix", OpenMode::Create);
    key->createSubkey("E-Lok");
    // A relative path may have several levels. Both x and the y below it are made, but subkeyNames
    // lists direct children only, so y does not appear.
    key->createSubkey("x\\y");
    EXPECT_EQ(key->subkeyNames(), (std::vector<std::string>{"E-Lok", "x"}));
    key->close();
    EXPECT_TRUE(this->store().keyExists("SOFTWARE\\Levrix\\E-Lok"));
    EXPECT_TRUE(this->store().keyExists("SOFTWARE\\Levrix\\X\\Y"));
}

TYPED_TEST_P(SettingsStoreConformance, ChangesReachTheStoreWhenTheHandleCloses) {
    this->put("K", "old", "0");
    this->put("K", "gone", "0");
    auto first = this->store().openKey("K", OpenMode::Existing);
    auto second = this->store().openKey("K", OpenMode::Existing);
    first->writeString("a", "1");
    first->deleteValue("gone");
    second->writeString("b", "2");
    // get opens a third handle, which must not see the pending write of the first.
    EXPECT_EQ(this->get("K", "a"), std::nullopt);

    first->close();
    EXPECT_EQ(this->get("K", "a"), "1");
    // A handle sees the key as opened plus its own changes.
    EXPECT_EQ(second->readString("a"), std::nullopt);
    EXPECT_EQ(second->readString("gone"), "0");

    // Closing merges only what this handle changed. Writing back its whole view instead would
    // bring gone back and lose a, which the first handle stored in between.
    second->close();
    const std::vector<StoredKey> expected = {{"K", {{"a", "1"}, {"b", "2"}, {"old", "0"}}}};
    EXPECT_EQ(this->store().dump(), expected);
}

TYPED_TEST_P(SettingsStoreConformance, WriteToAKeyDeletedMeanwhileIsNotLost) {
    this->put("A\\B", "x", "1");
    auto key = this->store().openKey("A\\B", OpenMode::Existing);
    ASSERT_TRUE(this->store().deleteKey("A"));
    // The close makes A and A\B again but stores only the handle's own change: y arrives, while x,
    // deleted with the key, does not come back.
    key->writeString("y", "2");
    key->close();
    const std::vector<StoredKey> expected = {{"A", {}}, {"A\\B", {{"y", "2"}}}};
    EXPECT_EQ(this->store().dump(), expected);
}

TYPED_TEST_P(SettingsStoreConformance, ListingsAndDumpAreOrderedWithoutRegardToCase) {
    // Written out of order and in mixed case on purpose.
    this->put("SOFTWARE\\Levrix\\WOS", "zeta", "1");
    this->put("SOFTWARE\\Levrix_Y", "x", "1");
    // This is the first spelling of the key, so e-Lok is what the listings show after the three
    // puts that follow in other cases.
    this->put("software\\Levrix\\e-Lok", "b", "2");
    this->put("SOFTWARE\\Levrix\\e-lok", "A", "1");
    this->put("SOFTWARE\\Levrix\\E-LOK", "C", "3");
    this->put("SOFTWARE\\Levrix\\E-Lok", "a2", "4");
    this->put("SOFTWARE\\Levrix-X", "x", "1");
    this->put("SOFTWARE\\Levrix\\Dampf-Lok", "x", "1");
    this->put("SOFTWARE\\levrix", "Sprache", "english");

    auto key = this->store().openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    // Comparing bytes would give A, C, a2, b, since capitals come before small letters there.
    EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"A", "a2", "b", "C"}));
    key->close();
    auto parent = this->store().openKey("SOFTWARE\\Levrix", OpenMode::Existing);
    EXPECT_EQ(parent->subkeyNames(), (std::vector<std::string>{"Dampf-Lok", "e-Lok", "WOS"}));
    parent->close();

    // Whole paths compared as text: "-" sorts before "\" and "_" after it, so
    // a parent's subkeys need not follow it directly.
    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}},
        {"SOFTWARE\\Levrix", {{"Sprache", "english"}}},
        {"SOFTWARE\\Levrix-X", {{"x", "1"}}},
        {"SOFTWARE\\Levrix\\Dampf-Lok", {{"x", "1"}}},
        {"SOFTWARE\\Levrix\\e-Lok", {{"A", "1"}, {"a2", "4"}, {"b", "2"}, {"C", "3"}}},
        {"SOFTWARE\\Levrix\\WOS", {{"zeta", "1"}}},
        {"SOFTWARE\\Levrix_Y", {{"x", "1"}}},
    };
    EXPECT_EQ(this->store().dump(), expected);
}

TYPED_TEST_P(SettingsStoreConformance, InvalidPathsAreRefusedWithoutTouchingTheStore) {
    // An empty part is refused wherever it stands: at the start, in the middle or at the end. The
    // last path needs its explicit length of 12 bytes, because a plain literal would end at the
    // NUL and leave the valid SOFTWARE\a.
    const std::vector<std::string> badPaths = {
        "",
        "\\SOFTWARE",
        "SOFTWARE\\",
        "SOFTWARE\\\\Levrix",
        "SOFTWARE\\Lev\trix",
        "SOFTWARE\\Lev\x7Frix",
        "SOFTWARE\\Lev\xC2\x85rix",  // U+0085, a control character
        "SOFTWARE\\Espa\xF1ol",      // Windows-1252, not UTF-8
        std::string("SOFTWARE\\a\0b", 12),
    };
    for (const auto& path : badPaths) {
        SCOPED_TRACE(::testing::PrintToString(path));
        EXPECT_THROW(this->store().openKey(path, OpenMode::Create), StoreError);
        // A bad path is an error even for a mere question: keyExists must throw and not answer
        // false.
        EXPECT_THROW(this->store().keyExists(path), StoreError);
        EXPECT_THROW(this->store().deleteKey(path), StoreError);
    }
    EXPECT_TRUE(this->store().dump().empty());
}

TYPED_TEST_P(SettingsStoreConformance, InvalidValueNamesAndTextsAreRefused) {
    struct Row {
        std::string name;
        std::string text;
    };
    // Names may not be empty or hold control characters, and names and texts alike must be UTF-8.
    // In a text, a line feed, a carriage return or a NUL is refused; the length 4 makes the NUL
    // part of the string.
    const std::vector<Row> rows = {
        {"", "x"},
        {"a\nb", "x"},
        {"a\x01", "x"},
        {"\xFF", "x"},
        {"ok", "line\nbreak"},
        {"ok", "carriage\rreturn"},
        {"ok", std::string("nul\0", 4)},
        {"ok", "Espa\xF1ol"},
    };
    auto key = this->store().openKey("K", OpenMode::Create);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.name) + " = " +
                     ::testing::PrintToString(row.text));
        EXPECT_THROW(key->writeString(row.name, row.text), StoreError);
    }
    // A refused write must leave nothing pending and the handle usable: the close still stores K,
    // just without values.
    EXPECT_TRUE(key->valueNames().empty());
    key->close();
    const std::vector<StoredKey> expected = {{"K", {}}};
    EXPECT_EQ(this->store().dump(), expected);
}

TYPED_TEST_P(SettingsStoreConformance, ValuesWrittenBeforeAFailureStayWritten) {
    try {
        auto key = this->store().openKey("A", OpenMode::Create);
        key->writeString("first", "1");
        // The exception leaves the block without a call to close, so the handle's destruction
        // during unwinding has to store the value written before it.
        key->writeString("", "refused");
        FAIL() << "an empty value name was accepted";
    } catch (const StoreError&) {
    }
    EXPECT_EQ(this->get("A", "first"), "1");
}

TYPED_TEST_P(SettingsStoreConformance, ClosedHandleCannotBeUsed) {
    auto key = this->store().openKey("A", OpenMode::Create);
    key->close();
    key->close();  // a second close does nothing
    EXPECT_THROW(key->readString("x"), StoreError);
    EXPECT_THROW(key->writeString("x", "1"), StoreError);
    EXPECT_TRUE(this->store().keyExists("A"));
}

// writeKeys: one transaction that adds to the keys, or refuses all of them.
TYPED_TEST_P(SettingsStoreConformance, WriteKeysStoresEveryKeyOrNone) {
    this->put("SOFTWARE\\Levrix\\E-Lok", "dummy1", "leer");
    const auto before = this->store().dump();
    // The valid key comes before the bad one, so a store that writes as it goes would already hold
    // A when the NUL in B is refused.
    const std::vector<StoredKey> refused = {
        {"SOFTWARE\\Levrix\\A", {{"gas", "5"}}},
        {"SOFTWARE\\Levrix\\B", {{"gas", std::string("a\0b", 3)}}},
    };
    EXPECT_THROW(this->store().writeKeys(refused), StoreError);
    EXPECT_THROW(this->store().writeKeys({{"SOFTWARE\\\\X", {}}}), StoreError);
    EXPECT_EQ(this->store().dump(), before);

    // Adding keeps what is there: dummy1 survives beside gas and bremse. The third entry is the
    // first key in another spelling, so its GAS turns the 6 into 7.
    this->store().writeKeys({
        {"SOFTWARE\\Levrix\\E-Lok", {{"gas", "6"}, {"bremse", "2.7"}}},
        {"SOFTWARE\\Levrix\\Neu\\Tief", {{"x", "1"}}},
        {"software\\levrix\\e-lok", {{"GAS", "7"}}},  // later keys win
    });
    EXPECT_EQ(this->get("SOFTWARE\\Levrix\\E-Lok", "gas"), "7");
    EXPECT_EQ(this->get("SOFTWARE\\Levrix\\E-Lok", "dummy1"), "leer");
    EXPECT_EQ(this->get("SOFTWARE\\Levrix\\Neu\\Tief", "x"), "1");
    EXPECT_EQ(this->dumpedPaths(),
              (std::vector<std::string>{"SOFTWARE", "SOFTWARE\\Levrix", "SOFTWARE\\Levrix\\E-Lok",
                                        "SOFTWARE\\Levrix\\Neu", "SOFTWARE\\Levrix\\Neu\\Tief"}));
}

// A new TYPED_TEST_P has to be named here too; GoogleTest treats one that is defined but not
// listed as an error.
REGISTER_TYPED_TEST_SUITE_P(SettingsStoreConformance, MissingKeyIsNotCreatedWithoutCreate,
                            CreateMakesMissingParentsAndKeepsEmptyKeys, TextsRoundTripUnchanged,
                            NamesMatchWithoutRegardToCaseAndKeepFirstSpelling, DeleteValue,
                            DeleteKeyRemovesEverythingBelowItOnly, CreateSubkeyThroughAHandle,
                            ChangesReachTheStoreWhenTheHandleCloses,
                            WriteToAKeyDeletedMeanwhileIsNotLost,
                            ListingsAndDumpAreOrderedWithoutRegardToCase,
                            InvalidPathsAreRefusedWithoutTouchingTheStore,
                            InvalidValueNamesAndTextsAreRefused,
                            ValuesWrittenBeforeAFailureStayWritten, ClosedHandleCannotBeUsed,
                            WriteKeysStoresEveryKeyOrNone);

}  // namespace levrix::conformance
