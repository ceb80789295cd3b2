// The settings file is outside input (users may edit it): any text either
// parses or is refused with StoreError, and what parses writes back to a text
// that parses to the same tree.

#include <cstdint>
#include <string_view>

#include "platform/file_settings_store.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto tree = levrix::parseSettingsFile(text, "fuzz.reg");
        const std::string written = levrix::formatSettingsFile(tree);
        const auto again = levrix::parseSettingsFile(written, "fuzz.reg");
        FUZZ_CHECK(levrix::formatSettingsFile(again) == written);
    } catch (const levrix::StoreError&) {
        // refused with a message: fine
    }
    return 0;
}
