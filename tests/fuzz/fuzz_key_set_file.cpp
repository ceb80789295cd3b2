// A key-set file comes from anywhere: every byte sequence is read without a
// fault, a file read without error writes back to a file that reads as the
// same sets, and every stroke the value parser accepts writes back to a value
// that reads as the same stroke.

#include <cstdint>
#include <string_view>
#include <variant>

#include "app/keys/key_set_file.h"
#include "app/keys/key_set_text.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace levrix::keys;

    const KeySetFileContent read = readKeySetFile(text);
    FUZZ_CHECK(read.errors.empty() || read.sets.empty());
    if (read.errors.empty()) {
        const KeySetFileContent back = readKeySetFile(writeKeySetFile(read.sets));
        FUZZ_CHECK(back.errors.empty());
        FUZZ_CHECK(back.sets == read.sets);
    }

    // The whole input as one slot's value, for each kind of slot.
    if (size <= 256) {
        for (const SlotKind kind : {SlotKind::Stroke, SlotKind::Held, SlotKind::Button}) {
            const auto parsed = parseStroke(text, kind);
            if (const auto* stroke = std::get_if<KeyStroke>(&parsed)) {
                const auto again = parseStroke(formatStroke(*stroke), kind);
                FUZZ_CHECK(std::holds_alternative<KeyStroke>(again));
                FUZZ_CHECK(std::get<KeyStroke>(again) == *stroke);
            }
        }
    }
    return 0;
}
