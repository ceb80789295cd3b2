// Scenario lines are typed by people: every line splits into words or is
// refused with its line number.

#include <cstdint>
#include <string>

#include "replay/scenario.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& word : levrix::replay::splitWords(line, 7)) {
            FUZZ_CHECK(word.size() <= line.size());
        }
    } catch (const levrix::replay::ScenarioError& e) {
        FUZZ_CHECK(e.line() == 7);
    }
    return 0;
}
