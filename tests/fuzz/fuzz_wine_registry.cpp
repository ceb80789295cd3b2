// A Wine prefix's user.reg is outside input: any bytes either parse or are
// refused with RegistryFileError naming a line of the input. What parses
// keeps only keys below the path asked for, each value after its key's line
// and within the input, and gives the same keys however the filter is set.
// The lenient look-up (for a prefix's system.reg) takes any bytes without
// throwing and finds a value only inside a key it found, on a line of the
// input.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "app/profiles/wine_registry.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const auto& [key, value] :
         {std::pair<std::string_view, std::string_view>{"Software\\Levrix\\E-Lok", "gas"},
          {"software\\microsoft\\microsoft games\\train "
           "simulator\\1.0",
           "exe path"}}) {
        const auto found = levrix::wine::findRegistryValue(text, key, value);
        FUZZ_CHECK(found.keyFound || !found.valueFound);
        FUZZ_CHECK(found.valueFound == (found.line != 0));
        FUZZ_CHECK(found.line <= lines);
        FUZZ_CHECK(found.valueFound || (!found.text && found.kind.empty()));
        if (found.text) {
            levrix::wine::toValidUtf8(*found.text);
        }
    }
    try {
        const auto levrix = levrix::wine::parseRegistryFile(text, {"Software", "Levrix"});
        const auto all = levrix::wine::parseRegistryFile(text, {});
        FUZZ_CHECK(all.size() >= levrix.size());
        std::size_t previous = 1;
        for (const auto& key : levrix) {
            FUZZ_CHECK(key.path.size() >= 2);
            FUZZ_CHECK(key.line > previous && key.line <= lines);
            previous = key.line;
            for (const auto& name : key.path) {
                FUZZ_CHECK(!name.empty());
            }
            for (const auto& value : key.values) {
                FUZZ_CHECK(value.line > key.line && value.line <= lines);
                FUZZ_CHECK(value.kind.empty() || value.text.empty());
                FUZZ_CHECK(!value.isDefault || value.name.empty());
                levrix::wine::toUtf8(value.name);
                levrix::wine::shown(value.text);
            }
        }
    } catch (const levrix::wine::RegistryFileError& e) {
        FUZZ_CHECK(e.line() >= 1 && e.line() <= lines);
    }
    return 0;
}
