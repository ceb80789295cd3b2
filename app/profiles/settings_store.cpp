/*
 * Defines how names are matched, ordered and validated, and supplies the default writeKeys() built
 * on those rules. Matching and ordering both go through foldName(), so two names are the same
 * exactly when neither sorts before the other. Paths and value names pass through nameProblem(),
 * whose finding the callers turn into a StoreError with the offending text made printable by
 * shown().
 */
#include "app/profiles/settings_store.h"

#include "runtime/text_encoding.h"

#include <cstdint>

namespace levrix {
namespace {

// Lower case of the letters matched without regard to case: ASCII, Latin-1
// and Latin Extended-A (which hold every letter of Windows-1252, the code
// page of the exchange files). Dotted and dotless i have no simple pair and
// are left alone.
char32_t foldLetter(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') {
        return cp + 0x20;
    }
    // U+00D7 is the multiplication sign, which sits among the capitals but is no letter.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 0x20;
    }
    // In Latin Extended-A a capital is directly followed by its small letter, but which of the two
    // is even changes along the block, hence the separate ranges. Here capitals are even: U+0100
    // becomes U+0101.
    if (cp >= 0x100 && cp <= 0x137 && cp != 0x130 && cp % 2 == 0) {
        return cp + 1;
    }
    // Capitals are odd from here, so U+0141 becomes U+0142; U+0138 and U+0149 have no partner and
    // fall between the ranges.
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) {
        return cp + 1;
    }
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) {
        return cp + 1;
    }
    // The small letter of this capital lies in Latin-1, not next to it.
    if (cp == 0x178) {
        return 0xFF;
    }
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) {
        return cp + 1;
    }
    return cp;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The text for an error message: control characters shown as \xNN.
std::string shown(std::string_view text) {
    std::string out = "\"";
    static const char* const hex = "0123456789ABCDEF";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied, which keeps UTF-8 letters readable.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// What is wrong with a name, or nullptr when nothing is.
const char* nameProblem(std::string_view name) {
    // Needed because the loop below would find nothing wrong with an empty name.
    if (name.empty()) {
        return "the name is empty";
    }
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Character c = decodeUtf8(name, i);
        if (!c.valid) {
            return "it is not UTF-8 text";
        }
        if (isControl(c.value)) {
            return "it contains a control character";
        }
        i += c.length;
    }
    return nullptr;
}

}  // namespace

std::string foldName(std::string_view name) {
    std::string out;
    // Both letters of each folded pair take the same number of UTF-8 bytes, so valid text keeps
    // its length.
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Character c = decodeUtf8(name, i);
        if (c.valid) {
            appendUtf8(out, foldLetter(c.value));
        } else {
            // Copied rather than replaced, so that names differing only in invalid bytes stay
            // different.
            out += name.substr(i, c.length);
        }
        i += c.length;
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return foldName(a) == foldName(b);
}

bool nameLess(std::string_view a, std::string_view b) {
    // std::string compares its chars as unsigned bytes.
    return foldName(a) < foldName(b);
}

bool keyPathLess(std::string_view a, std::string_view b) {
    // The backslash is compared like any other byte, so a sibling can come between a key and its
    // subkeys: "a", then "a-b", then "a\c", because '-' is 0x2D and the backslash 0x5C.
    return nameLess(a, b);
}

std::vector<std::string> splitKeyPath(std::string_view path) {
    if (path.empty()) {
        throw StoreError("invalid settings key path \"\": a key path needs at least one name");
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        // For "SOFTWARE\Levrix" end is 8 and start becomes 9; the next search finds nothing, so
        // the rest is the last name. After a trailing backslash start equals the size, which gives
        // an empty name and thus the error below.
        const std::size_t end = path.find('\\', start);
        const std::string_view name = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (const char* problem = nameProblem(name)) {
            const std::string why =
                name.empty() ? "it has an empty name (a leading, trailing or doubled "
                               "backslash)"
                             : std::string(problem) + " (in the name " + shown(name) + ")";
            throw StoreError("invalid settings key path " + shown(path) + ": " + why);
        }
        names.emplace_back(name);
        if (end == std::string_view::npos) {
            return names;
        }
        start = end + 1;
    }
}

void checkValueName(std::string_view name) {
    if (const char* problem = nameProblem(name)) {
        throw StoreError("invalid settings value name " + shown(name) + ": " + problem);
    }
}

void checkValueText(std::string_view name, std::string_view text) {
    if (!isValidUtf8(text)) {
        throw StoreError("the text for the settings value " + shown(name) + " is not UTF-8 text");
    }
    // The length 3 is given because the literal begins with a NUL, at which a view made from the
    // pointer alone would end.
    if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        throw StoreError("the text for the settings value " + shown(name) +
                         " contains a line break or a NUL character, which a settings value "
                         "cannot hold");
    }
}

void SettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    for (const StoredKey& key : keys) {
        // Called only for its exception; the names are not needed, as openKey() takes the whole
        // path.
        splitKeyPath(key.path);
        for (const StoredValue& value : key.values) {
            checkValueName(value.name);
            checkValueText(value.name, value.text);
        }
    }
    for (const StoredKey& key : keys) {
        // A key listed without values is still created by this call.
        auto handle = openKey(key.path, OpenMode::Create);
        for (const StoredValue& value : key.values) {
            handle->writeString(value.name, value.text);
        }
        handle->close();
    }
}

}  // namespace levrix
