// A report descriptor comes from the device: it either gives report lengths
// the control can use or is refused.

#include <cstdint>
#include <span>

#include "control/bindings/report_descriptor.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto layout = notchbox::parseReportDescriptor(std::span(data, size), &error);
    if (!layout) {
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
