/*
 * Turns key sets into the text of a key-set file and back. Reading goes line by line: once the
 * header has matched, a "[NAME]" line opens a set, and each slot line below it is resolved to a
 * slot number, parsed by parseStroke and stored in the set opened last. Most errors do not stop
 * the reading, so one pass can report several; the sets are handed over only if none was found.
 * Writing relies on keySetTexts and leaves out empty values, which read back as slots that send
 * nothing.
 */
#include "app/keys/key_set_file.h"

#include <optional>
#include <variant>

#include "app/keys/key_set_text.h"
#include "runtime/ascii.h"
#include "runtime/text_encoding.h"

namespace levrix::keys {

namespace {

// Names and values from a file go through printableText before they stand in a message.
std::string quoted(std::string_view text) {
    // Appended, not prefixed: GCC 12 warns (-Wrestrict) about a literal
    // before a temporary string at -O3.
    std::string q = "\"";
    q += printableText(text);
    q += '"';
    return q;
}

}  // namespace

// The first test that fails gives the reason, so a name with several problems reports one. The
// length counts bytes, not characters: 255 pass, 256 do not, and a letter such as "ü" takes two.
std::string keySetNameProblem(std::string_view name) {
    if (name.empty()) {
        return "a key set needs a name";
    }
    if (name.size() > kMaxKeySetNameLength) {
        return std::string("a key set's name is at most ") + std::to_string(kMaxKeySetNameLength) +
               " bytes";
    }
    if (!isValidUtf8(name)) {
        return "a key set's name must be UTF-8 text";
    }
    for (const char c : name) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass as
        // below 0x20 without this cast, so "ü" would be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\') {
            return "a key set's name cannot hold a backslash or a control character";
        }
    }
    if (KeySet::builtInNamed(name) != nullptr) {
        return quoted(name) + " is the name of a built-in key set";
    }
    return {};
}

KeySetFileContent readKeySetFile(std::string_view content) {
    KeySetFileContent result;
    auto& errors = result.errors;
    if (content.size() > kMaxKeySetFileSize) {
        errors.push_back({0, "the file is larger than 1 MiB: no key-set file is that large"});
        return result;
    }
    std::vector<KeySet> sets;
    // Slots given in the set being read, against a second assignment.
    std::vector<bool> given;
    std::size_t lineNumber = 0;
    bool headerSeen = false;
    while (!content.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // Without a further line feed, end is npos and end + 1 wraps to 0: nothing would be
        // removed and the loop would not end. The last line therefore takes all that is left.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only the start of the file can hold the mark. Left in place, it would make a correct
        // header differ from kKeySetFileHeader.
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);  // a byte-order mark some editors write
        }
        // Checked per line, comments included, so that the error can name the line and the lines
        // after it are still read.
        if (!isValidUtf8(line)) {
            errors.push_back({lineNumber, "the line is not UTF-8 text"});
            continue;
        }
        const std::string_view text = trimBlanks(line);
        // Blank lines and comments may stand before the header; the first other line has to be it.
        if (!headerSeen) {
            if (text.empty() || text.front() == '#') {
                if (content.empty()) {
                    break;
                }
                continue;
            }
            headerSeen = true;
            if (text != kKeySetFileHeader) {
                errors.push_back({lineNumber,
                                  "this is not a LEVRIX key-set file of version 1 "
                                  "(its first line must be \"" +
                                      std::string(kKeySetFileHeader) + "\")"});
                // Reading stops here, because the lines of an unknown format would only add errors
                // that mean nothing.
                return result;
            }
            continue;
        }
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            if (text.back() != ']') {
                errors.push_back({lineNumber, "a set's name ends with \"]\""});
                continue;
            }
            // A lone "[" was refused above, since its last character is no "]", so the text has at
            // least two characters and size() - 2 cannot wrap. "[]" gives an empty name, which
            // keySetNameProblem refuses. Blanks inside the brackets stay part of the name.
            const std::string_view name = text.substr(1, text.size() - 2);
            if (std::string why = keySetNameProblem(name); !why.empty()) {
                errors.push_back({lineNumber, why});
            }
            // Case is ignored for ASCII letters: "[Zusi]" and "[ZUSI]" count as the same set.
            for (const KeySet& s : sets) {
                if (equalsIgnoringAsciiCase(s.name(), name)) {
                    errors.push_back(
                        {lineNumber, std::string("the set ") + quoted(name) + " stands twice"});
                    break;
                }
            }
            // The set is added even when its name was refused, so the slots below it are checked
            // against a set of their own and not reported as repeats in the one before. given
            // starts afresh with it.
            sets.emplace_back(std::string(name));
            given.assign(kSlotCount, false);
            continue;
        }
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) {
            // At most 80 bytes of the line are quoted, as a single line can be nearly as long as
            // the file.
            errors.push_back(
                {lineNumber, std::string("expected \"[NAME]\" or \"SLOT = VALUE\", found ") +
                                 quoted(text.substr(0, 80))});
            continue;
        }
        // Has to come before the uses of given and sets.back() below: both are empty until a set
        // has been opened.
        if (sets.empty()) {
            errors.push_back({lineNumber, "a slot before the first \"[NAME]\""});
            continue;
        }
        const std::string_view slotText = trimBlanks(text.substr(0, eq));
        const std::string_view value = trimBlanks(text.substr(eq + 1));
        const std::optional<std::size_t> slot = slotByName(slotText);
        if (!slot) {
            errors.push_back({lineNumber, std::string("there is no slot ") + quoted(slotText)});
            continue;
        }
        if (given[*slot]) {
            errors.push_back({lineNumber, std::string("the slot ") + quoted(slotText) +
                                              " stands twice in " + quoted(sets.back().name())});
            continue;
        }
        // Marked before the value is parsed, so a second assignment is reported even if the first
        // value was bad.
        given[*slot] = true;
        auto parsed = parseStroke(value, slotKind(*slot));
        if (auto* why = std::get_if<std::string>(&parsed)) {
            errors.push_back({lineNumber, std::string(slotName(*slot)) + std::string(" = ") +
                                              quoted(value) + ": " + printableText(*why)});
            continue;
        }
        sets.back().set(*slot, std::get<KeyStroke>(parsed));
    }
    // A file whose lines all failed the UTF-8 test has no header either, but it is not empty and
    // has its errors already.
    if (!headerSeen && errors.empty()) {
        errors.push_back({0, "the file is empty: it holds no key set"});
    }
    if (errors.empty()) {
        result.sets = std::move(sets);
    }
    return result;
}

// Names are written unchecked: they must pass keySetNameProblem and differ by more than ASCII case
// for readKeySetFile to accept the result. An empty list gives the header alone, which reads back
// as no sets and no error.
std::string writeKeySetFile(const std::vector<KeySet>& sets) {
    std::string out = std::string(kKeySetFileHeader) + "\n";
    for (const KeySet& set : sets) {
        out += "\n[" + set.name() + "]\n";
        for (const SlotText& t : keySetTexts(set)) {
            if (!t.text.empty()) {
                out += t.slot + " = " + t.text + "\n";
            }
        }
    }
    return out;
}

}  // namespace levrix::keys
