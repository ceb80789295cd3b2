// Text conversion at the file boundary: Windows-1252 always decodes, and
// whatever UTF-8 the encoder accepts decodes back to itself.

#include <cstdint>
#include <string_view>

#include "runtime/text_encoding.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto encoded = levrix::utf8ToWindows1252(bytes);
    if (encoded.ok()) {
        FUZZ_CHECK(levrix::windows1252ToUtf8(encoded.bytes) == bytes);
    }
    const std::string decoded = levrix::windows1252ToUtf8(bytes);
    const auto reencoded = levrix::utf8ToWindows1252(decoded);
    FUZZ_CHECK(reencoded.ok() && reencoded.bytes == bytes);
    return 0;
}
