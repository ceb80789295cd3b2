// An exchange file comes from anywhere: every byte sequence decodes, splits
// into records, and each record writes back to lines that read as the same
// record.

#include <cstdint>
#include <string_view>

#include "app/profiles/exchange_file.h"
#include "runtime/text_encoding.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text =
        levrix::windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& record : levrix::readExchangeRecords(text)) {
        std::string written;
        try {
            written = levrix::writeExchangeRecord(record);
        } catch (const levrix::ExchangeFileError&) {
            continue;  // a value the file format cannot carry is refused
        }
        const auto back = levrix::readExchangeRecords(written);
        FUZZ_CHECK(back.size() == 1);
        FUZZ_CHECK(back[0].name == record.name);
        FUZZ_CHECK(back[0].values == record.values);
    }
    return 0;
}
