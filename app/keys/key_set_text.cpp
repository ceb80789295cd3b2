/*
 * Converts key strokes between text and KeyStroke, for single slots and for whole sets.
 * parseStroke takes off a "hold:" prefix, cuts the rest at commas and gives each part to
 * parseChord, which cuts at "+" and looks up the key names. The first problem ends the parse and
 * comes back as the string in the variant. formatStroke goes the other way. keySetFromTexts skips
 * a bad value and keeps the rest, unlike readKeySetFile, which then gives no set.
 */
#include "app/keys/key_set_text.h"

#include "app/keys/key_names.h"
#include "runtime/ascii.h"

namespace levrix::keys {

namespace {

constexpr std::string_view kHoldPrefix = "hold:";

// Gives at least one part, and empty parts are kept: "" gives one, "Shift+" gives "Shift" and "".
// parseChord relies on this to report a missing name. The parts are views into s and must not
// outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        parts.push_back(trimBlanks(s.substr(0, at)));
        if (at == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(at + 1);
    }
}

// One chord, or why not.
std::variant<KeyChord, std::string> parseChord(std::string_view text) {
    const std::vector<std::string_view> names = split(text, '+');
    // Tested before the loop, so chord.count cannot pass kMaxKeys while keys are added. They keep
    // their written order, which matters because the last one is the key that is struck.
    if (names.size() > KeyChord::kMaxKeys) {
        return std::string("more than 4 keys in \"") + std::string(text) + "\"";
    }
    KeyChord chord;
    for (const std::string_view name : names) {
        if (name.empty()) {
            return std::string("a key name is missing in \"") + std::string(text) + "\"";
        }
        const std::optional<ScanCode> code = scanCodeOf(name);
        if (!code) {
            return std::string("no key is named \"") + std::string(name) + "\"";
        }
        chord.keys[chord.count++] = *code;
    }
    return chord;
}

}  // namespace

std::variant<KeyStroke, std::string> parseStroke(std::string_view text, SlotKind kind) {
    std::string_view rest = trimBlanks(text);
    KeyStroke stroke;
    if (rest.size() >= kHoldPrefix.size() &&
        equalsIgnoringAsciiCase(rest.substr(0, kHoldPrefix.size()), kHoldPrefix)) {
        // Slots of kind Held refuse the prefix too; it is for buttons alone.
        if (kind != SlotKind::Button) {
            return std::string("only a button can be held (\"hold:\")");
        }
        stroke.held = true;
        rest = trimBlanks(rest.substr(kHoldPrefix.size()));
        // Without this test a bare "hold:" would pass the next one as an empty value, with held
        // set.
        if (rest.empty()) {
            return std::string("\"hold:\" names no key");
        }
    }
    // Must come before split, which would turn the empty text into one empty part and so into a
    // missing key name.
    if (rest.empty()) {
        return stroke;
    }
    const std::vector<std::string_view> parts = split(rest, ',');
    if (parts.size() > KeyStroke::kMaxChords) {
        return std::string("more than 8 strokes");
    }
    // One comma is enough to fail here: "hold:Ctrl+Up,Tab" has two parts. A slot of kind Held has
    // the same limit without the prefix.
    if (parts.size() > 1 && (stroke.held || kind == SlotKind::Held)) {
        return std::string("a held key is one key or chord, not a sequence");
    }
    for (const std::string_view part : parts) {
        auto chord = parseChord(part);
        if (auto* why = std::get_if<std::string>(&chord)) {
            return std::move(*why);
        }
        stroke.chords[stroke.count++] = std::get<KeyChord>(chord);
    }
    return stroke;
}

// A held stroke of Ctrl and Up gives "hold:Ctrl+Up"; a stroke without chords that is not held
// gives "". A held stroke needs a chord, as parseStroke refuses "hold:" alone.
std::string formatStroke(const KeyStroke& stroke) {
    std::string text = stroke.held ? std::string(kHoldPrefix) : std::string();
    for (std::size_t i = 0; i < stroke.count; ++i) {
        if (i > 0) {
            text += ',';
        }
        const KeyChord& chord = stroke.chords[i];
        for (std::size_t k = 0; k < chord.count; ++k) {
            if (k > 0) {
                text += '+';
            }
            text += keyName(chord.keys[k]);
        }
    }
    return text;
}

// Values are applied in the order given, with no test for a slot that comes twice. A problem keeps
// the slot name and text as stored, so that describe can show them unchanged.
KeySet keySetFromTexts(std::string name, const std::vector<SlotText>& values,
                       std::vector<KeySetProblem>& problems) {
    KeySet set(std::move(name));
    for (const SlotText& v : values) {
        const std::optional<std::size_t> slot = slotByName(v.slot);
        if (!slot) {
            problems.push_back({v.slot, v.text, "there is no such slot"});
            continue;
        }
        auto parsed = parseStroke(v.text, slotKind(*slot));
        if (auto* why = std::get_if<std::string>(&parsed)) {
            problems.push_back({v.slot, v.text, std::move(*why)});
            continue;
        }
        set.set(*slot, std::get<KeyStroke>(parsed));
    }
    return set;
}

// The result has kSlotCount entries, empty ones included, so an entry's index is its slot number.
// writeKeySetFile drops the empty ones itself.
std::vector<SlotText> keySetTexts(const KeySet& set) {
    std::vector<SlotText> texts;
    texts.reserve(kSlotCount);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        texts.push_back({std::string(slotName(i)), formatStroke(set[i])});
    }
    return texts;
}

std::string describe(const std::string& setName, const KeySetProblem& problem) {
    return "key set \"" + setName + "\", slot \"" + problem.slot + "\": cannot use \"" +
           problem.text + "\": " + problem.reason;
}

}  // namespace levrix::keys
