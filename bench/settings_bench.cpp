// Time per profile of the settings file and the exchange import, for 1,000,
// 10,000 and 100,000 profiles: the figures in docs/settings.md. Not a test;
// run by hand on an optimised build:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEVRIX_BUILD_TESTS=OFF
//   cmake --build build/bench --target settings_bench && build/bench/bench/settings_bench
//
// The settings file of 100,000 profiles (about 22 MB) is larger than the
// 16 MiB the store accepts, and their exchange file (about 7 MB) is near the
// 8 MiB an import takes; the benchmark raises the store's limit so that the
// growth can be seen past what a person would keep.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/profiles/exchange_import.h"
#include "app/profiles/exchange_io.h"
#include "app/profiles/profile_store.h"
#include "platform/file_settings_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Above the 16 MiB of the real store, so that 100,000 profiles fit.
constexpr std::size_t kBenchFileLimit = 256u << 20;

double microsPerProfile(Clock::duration took, int profiles) {
    return std::chrono::duration<double, std::micro>(took).count() / profiles;
}

// An exchange file of n profiles with the E-Lok defaults.
std::string exchangeFile(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "Profil " + std::to_string(i) + "\r\n";
        for (const auto& v : levrix::profiles::builtInDefaults("E-Lok", 120)) {
            out += v.text + "\r\n";
        }
    }
    return out;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "levrix-settings-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::printf("%10s %14s %14s %14s %12s\n", "profiles", "import us/p", "read us/p", "write us/p",
                "file bytes");
    for (const int n : {1000, 10000, 100000}) {
        const fs::path lvx = dir / "profiles.lvx";
        const fs::path reg = dir / "settings.reg";
        fs::remove(reg);
        std::ofstream(lvx, std::ios::binary) << exchangeFile(n);

        // Import into an empty file store: read, check, one write.
        const auto t0 = Clock::now();
        {
            levrix::FileSettingsStore store(reg, std::chrono::seconds(10), kBenchFileLimit);
            const auto report = levrix::importExchangeFile(store, lvx.string());
            if (report.stored != static_cast<std::size_t>(n)) {
                throw std::runtime_error("import stored too few profiles");
            }
        }
        const auto t1 = Clock::now();
        // Read: a fresh store lists the profiles and reads one.
        levrix::FileSettingsStore store(reg, std::chrono::seconds(10), kBenchFileLimit);
        const auto names = levrix::profiles::readProfileNames(store);
        const auto one = levrix::profiles::readProfile(store, "Profil 0");
        const auto t2 = Clock::now();
        // Write: save one value of one profile, which rewrites the file.
        levrix::profiles::writeValues(store, levrix::profiles::profilePath("Profil 1"),
                                      {{"gas", "6"}});
        const auto t3 = Clock::now();
        if (names.size() != static_cast<std::size_t>(n) || one.at("gas") != "5") {
            throw std::runtime_error("the store does not hold what was imported");
        }
        std::printf("%10d %14.2f %14.2f %14.2f %12ju\n", n, microsPerProfile(t1 - t0, n),
                    microsPerProfile(t2 - t1, n), microsPerProfile(t3 - t2, n),
                    static_cast<std::uintmax_t>(fs::file_size(reg)));
    }
    fs::remove_all(dir);
    return 0;
}
