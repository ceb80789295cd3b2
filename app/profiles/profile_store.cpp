/*
 * Sets up, reads and deletes the settings below the application key, and checks the texts that go
 * into them. ensureMinimumContent() fills a store from the two tables below through writeValues().
 * readCalibration() relies on that having happened, because a missing calibration key is an error
 * there, whereas readProfile() and readProfileNames() turn a missing key into empty results. No
 * state is kept between calls: each routine works on a handle it opens itself, and its changes
 * reach the store together when that handle is closed. The parsing and checking functions at the
 * end touch no store.
 */
#include "app/profiles/profile_store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace levrix::profiles {

namespace {

// The texts pair by position with the first ten entries of kProfileValueNames, so a change of
// order in either place must be made in both. The other four values of a profile are added by
// builtInDefaults().
struct BuiltIn {
    std::string_view name;
    // bremse, gas, lokbremse, reverser, xlok, yhebel, zhaken1, zhaken3,
    // zhaken5, zhaken7
    std::array<std::string_view, 10> texts;
};

// The names must match kBuiltInProfiles exactly: ensureMinimumContent() looks its rows up by those
// names, and a name without a row here would get a key with no values. Position decides the
// meaning, so the "E-Lok" row stores "2.7" as bremse, "5" as gas and "1" as zhaken3.
constexpr std::array<BuiltIn, 5> kBuiltIns = {{
    {"E-Lok", {"2.7", "5", "3.2", "0", "0", "0", "0", "1", "0", "0"}},
    {"Diesel-Lok", {"2.7", "12.3", "3.2", "0", "1", "1", "0", "1", "1", "0"}},
    {"Dampf-Lok", {"2.7", "5", "0", "3.5", "2", "3", "0", "1", "0", "0"}},
    {"U- (S) Bahn", {"7.2", "0", "0", "0", "0", "4", "0", "1", "0", "0"}},
    {"WOS", {"2.7", "41", "0", "0", "0", "5", "1", "1", "0", "0"}},
}};

struct CalibrationBound {
    std::string_view name;
    // A pointer to member, so that one loop in readCalibration() can fill eight different fields.
    std::int32_t LeverState::*field;
    std::string_view defaultText;
};

// In the order the loader reads them: the four "max", then the four "min".
constexpr std::array<CalibrationBound, 8> kBounds = {{
    {"c1max", &LeverState::indBrakeMax, "203"},
    {"c2max", &LeverState::autoBrakeMax, "201"},
    {"c3max", &LeverState::throttleMax, "206"},
    {"c4max", &LeverState::reverserMax, "227"},
    {"c1min", &LeverState::indBrakeMin, "37"},
    {"c2min", &LeverState::autoBrakeMin, "79"},
    {"c3min", &LeverState::throttleMin, "35"},
    {"c4min", &LeverState::reverserMin, "57"},
}};

// Accepts ASCII digits only, whatever the locale, and unlike std::isdigit it is defined for
// negative char values too.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A missing value becomes empty text, which parseInteger() refuses, so missing and malformed
// values end in the same StoreError naming the value and its key.
std::int32_t readBound(const SettingsKey& key, std::string_view name) {
    const std::string text = key.readString(name).value_or("");
    const auto value = parseInteger(text);
    if (!value) {
        throw StoreError("\"" + text + "\" is not a valid integer: value \"" + std::string(name) +
                         "\" of " + key.path());
    }
    return *value;
}

}  // namespace

std::string profilePath(std::string_view name) {
    std::string path(kAppKey);
    path += '\\';
    path += name;
    return path;
}

std::string calibrationPath() {
    return profilePath(kCalibrationName);
}

bool isBuiltInProfile(std::string_view name) {
    return std::find(kBuiltInProfiles.begin(), kBuiltInProfiles.end(), name) !=
           kBuiltInProfiles.end();
}

std::vector<StoredValue> builtInDefaults(std::string_view name, int zeroPoint) {
    std::vector<StoredValue> values;
    for (const auto& b : kBuiltIns) {
        if (b.name != name) {
            continue;
        }
        // i indexes both lists, which is why "nullwert" and the reserved values, last in the
        // canonical order, are appended after the loop.
        for (std::size_t i = 0; i < b.texts.size(); ++i) {
            values.push_back({std::string(kProfileValueNames[i]), std::string(b.texts[i])});
        }
        values.push_back({"nullwert", std::to_string(zeroPoint)});
        for (const char* reserved : {"dummy1", "dummy2", "dummy3"}) {
            values.push_back({reserved, std::string(kReservedText)});
        }
    }
    return values;
}

std::vector<StoredValue> calibrationDefaults() {
    std::vector<StoredValue> values;
    for (const auto& b : kBounds) {
        values.push_back({std::string(b.name), std::string(b.defaultText)});
    }
    values.push_back({"c5max", std::to_string(kBailOffMaxDefault)});
    values.push_back({"c5min", std::to_string(kBailOffMinDefault)});
    // Pairs next to each other, as the calibration writes them.
    std::stable_sort(values.begin(), values.end(), [](const StoredValue& a, const StoredValue& b) {
        // Compares only the "c1" to "c5" prefix. The stable sort keeps the order of insertion
        // within a pair, so c1max, c2max ... c1min, c2min becomes c1max, c1min, c2max, c2min and
        // so on, each max before its min.
        return a.name.substr(0, 2) < b.name.substr(0, 2);
    });
    return values;
}

void writeValues(SettingsStore& store, std::string_view path,
                 const std::vector<StoredValue>& values) {
    auto key = store.openKey(path, OpenMode::Create);
    for (const auto& v : values) {
        key->writeString(v.name, v.text);
    }
    // Closed explicitly because a handle that is merely destroyed cannot report a failed write.
    key->close();
}

void ensureMinimumContent(SettingsStore& store, int zeroPoint) {
    for (const std::string_view name : kBuiltInProfiles) {
        const std::string path = profilePath(name);
        // Only the key's presence counts: a profile that exists but lacks some values is not
        // filled up.
        if (!store.keyExists(path)) {
            writeValues(store, path, builtInDefaults(name, zeroPoint));
        }
    }
    if (!store.keyExists(calibrationPath())) {
        writeValues(store, calibrationPath(), calibrationDefaults());
    }
    if (store.keyExists(profilePath(kNewName))) {
        // The key is known to exist, as its subkey was just found; Create also means that there is
        // no null handle to handle.
        auto app = store.openKey(kAppKey, OpenMode::Create);
        app->deleteSubkey(kNewName);
        app->close();
    }
}

// Counts characters only when the bytes exceed the limit. A text of 5000 bytes made of two-byte
// letters has 2500 characters and still loads.
bool tooLongToLoad(std::string_view text) {
    if (text.size() <= kMaxLoadedTextLength) {
        return false;  // never more characters than bytes
    }
    std::size_t characters = 0;
    for (const char c : text) {
        // Every byte but a continuation byte starts a character.
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters > kMaxLoadedTextLength;
}

std::vector<std::string> readProfileNames(SettingsStore& store) {
    auto app = store.openKey(kAppKey, OpenMode::Existing);
    if (!app) {
        return {};
    }
    std::vector<std::string> names = app->subkeyNames();
    app->close();
    // Compared as the store matches names, so a calibration key spelled in another case is not
    // listed as a profile either.
    std::erase_if(names, [](const std::string& n) { return sameName(n, kCalibrationName); });
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return nameLess(a, b); });
    return names;
}

ProfileTexts readProfile(SettingsStore& store, std::string_view name) {
    ProfileTexts texts;
    // All 14 names are entered before the key is opened, so a caller finds every one of them even
    // when the profile does not exist.
    for (const auto n : kProfileValueNames) {
        texts.emplace(std::string(n), std::string());
    }
    auto key = store.openKey(profilePath(name), OpenMode::Existing);
    if (!key) {
        return texts;
    }
    for (auto& [n, text] : texts) {
        text = key->readString(n).value_or("");
    }
    key->close();
    return texts;
}

void readCalibration(SettingsStore& store, LeverState& s) {
    auto key = store.openKey(calibrationPath(), OpenMode::Existing);
    if (!key) {
        throw StoreError("the calibration is missing: there is no key " + calibrationPath());
    }
    for (const auto& b : kBounds) {
        s.*b.field = readBound(*key, b.name);
    }
    // c5max alone decides. If it is present and c5min is not, readBound() throws instead of
    // falling back to the default.
    if (key->valueExists("c5max")) {
        s.bailOffMin = readBound(*key, "c5min");
        s.bailOffMax = readBound(*key, "c5max");
    } else {
        s.bailOffMin = kBailOffMinDefault;
        s.bailOffMax = kBailOffMaxDefault;
    }
    key->close();
}

bool deleteProfile(SettingsStore& store, std::string_view name) {
    auto app = store.openKey(kAppKey, OpenMode::Existing);
    if (!app) {
        return false;
    }
    // deleteSubkey() takes a relative path, so name must be a single name without a backslash, as
    // checkProfileName() demands of new ones. The result reflects the key as the handle sees it;
    // the store changes at close().
    const bool deleted = app->deleteSubkey(name);
    app->close();
    return deleted;
}

void deleteAddedProfiles(SettingsStore& store, const std::vector<std::string>& names) {
    auto app = store.openKey(kAppKey, OpenMode::Existing);
    if (!app) {
        return;
    }
    for (const std::string& name : names) {
        // The exact comparison works on names as the store spells them, which is how
        // readProfileNames() returns them.
        if (!isBuiltInProfile(name)) {
            app->deleteSubkey(name);
        }
    }
    app->close();
}

std::string readAppText(SettingsStore& store, std::string_view valueName) {
    auto app = store.openKey(kAppKey, OpenMode::Existing);
    if (!app) {
        return {};
    }
    std::string text = app->readString(valueName).value_or("");
    app->close();
    return text;
}

void writeAppText(SettingsStore& store, std::string_view valueName, std::string_view text) {
    // Writes this one value; the other values and the profiles below the key stay as they are.
    writeValues(store, kAppKey, {{std::string(valueName), std::string(text)}});
}

std::string readLanguageName(SettingsStore& store) {
    return readAppText(store, kLanguageValue);
}

void writeLanguageName(SettingsStore& store, std::string_view name) {
    writeAppText(store, kLanguageValue, name);
}

std::optional<std::int32_t> parseInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses empty text and a sign with nothing after it.
    if (i == text.size() ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isDigit)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
        // Lets 2147483648 through, one more than the maximum, because "-2147483648" is valid.
        // Leaving at the first larger value also keeps a long row of digits from overflowing the
        // 64-bit sum.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // Catches "2147483648" without a minus sign. The lower end needs no test, as the loop admits
    // no larger magnitude.
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Checks the syntax by hand before converting, because from_chars alone would accept "inf" and
// "nan" and would stop quietly at trailing text.
std::optional<double> parseFactor(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The sign stays outside the range given to from_chars, which does not accept a plus; a minus
    // is applied to the result.
    const std::size_t numberStart = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    // Digits are counted on both sides of the point, so "5." and ".5" both pass.
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return std::nullopt;  // a point or an exponent alone is no number
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    // Anything left over makes the text invalid: "2,7" stops at the comma, "2.7 " at the trailing
    // space.
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars reads exactly this syntax (without the sign), in the "C"
    // notation whatever the locale.
    double value = 0;
    const char* first = text.data() + numberStart;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // An out-of-range number such as "1e999" ends here, although its syntax is right.
    if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

FactorCheck checkFactor(std::string_view text) {
    const auto value = parseFactor(text);
    if (!value) {
        return FactorCheck::NotANumber;
    }
    // Negative numbers count as BelowHalf too. "-0" is valid, since negative zero compares equal
    // to 0.
    if (*value < 0.5 && *value != 0) {
        return FactorCheck::BelowHalf;
    }
    return FactorCheck::Valid;
}

// Bad characters are looked for first, so a name of tabs gives BadCharacter, not Blank. Empty text
// would come out as Blank.
NameProblem checkProfileName(std::string_view name) {
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || u < 0x20 || u == 0x7F) {
            return NameProblem::BadCharacter;
        }
    }
    // C1 control characters, U+0080 to U+009F, in UTF-8.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        // The lead byte 0xC2 covers U+0080 to U+00BF, so the second byte must be checked as well:
        // C2 85 is refused, while C2 A0, a no-break space, is allowed.
        if (static_cast<unsigned char>(name[i]) == 0xC2 &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            return NameProblem::BadCharacter;
        }
    }
    if (name.find_first_not_of(' ') == std::string_view::npos) {
        return NameProblem::Blank;
    }
    // The store ignores case, so "kalibrierung" would open the calibration key itself.
    if (sameName(name, kCalibrationName) || sameName(name, kNewName)) {
        return NameProblem::Reserved;
    }
    return NameProblem::None;
}

}  // namespace levrix::profiles
