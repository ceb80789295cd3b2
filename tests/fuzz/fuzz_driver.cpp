// Runs a fuzz target over files, so the seed corpus and any crash file a
// fuzzer found are regression tests in every build (libFuzzer builds link
// their own main instead).
//
// Every input runs twice: once in the order of the names, and again after
// all the others, in the reverse order. A target that keeps its world between inputs must give
// each input the same outcome both times (tests/fuzz/fuzz_check.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Input {
    std::filesystem::path file;
    std::vector<char> bytes;
    std::uint64_t outcome = 0;
};

std::uint64_t run(const Input& input) {
    levrix::fuzz::outcome = 0;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()),
                           input.bytes.size());
    return levrix::fuzz::outcome;
}

bool read(const std::filesystem::path& file, std::vector<Input>& inputs) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        return false;
    }
    inputs.push_back({file, std::vector<char>((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>())});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& entry : std::filesystem::directory_iterator(p)) {
                if (entry.is_regular_file() && !read(entry.path(), inputs)) {
                    return 1;
                }
            }
        } else if (!read(p, inputs)) {
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.file < b.file; });
    if (inputs.empty()) {
        std::cerr << "no input files\n";
        return 1;
    }
    for (Input& input : inputs) {
        input.outcome = run(input);
    }
    int changed = 0;
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it) {
        if (run(*it) != it->outcome) {
            std::cerr << it->file << ": another outcome after the other inputs\n";
            ++changed;
        }
    }
    if (changed != 0) {
        return 1;
    }
    std::cout << inputs.size() << " inputs ran twice\n";
    return 0;
}
