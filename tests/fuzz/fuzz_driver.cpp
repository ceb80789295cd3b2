// Runs a fuzz target over files, so the seed corpus and any crash file a
// fuzzer found are regression tests in every build (libFuzzer builds link
// their own main instead).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int runFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& entry : std::filesystem::directory_iterator(p)) {
                if (entry.is_regular_file()) {
                    if (runFile(entry.path()) != 0) {
                        return 1;
                    }
                    ++files;
                }
            }
        } else if (runFile(p) != 0) {
            return 1;
        } else {
            ++files;
        }
    }
    if (files == 0) {
        std::cerr << "no input files\n";
        return 1;
    }
    std::cout << files << " inputs ran\n";
    return 0;
}
