/*
 * Gives a test its own folder below the system's temporary directory, into which it can write a
 * user.reg. The process id and a counter make up the folder's name, so test programs running side
 * by side do not share one.
 */
#pragma once

// A Wine prefix folder for one test, removed at its end, and the fixture
// prefix made with Wine (tests/app/profiles/wine).

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace levrix::testing {

inline const std::filesystem::path kWineFixturePrefix = LEVRIX_WINE_FIXTURE;

class TempPrefix {
  public:
    TempPrefix() {
        static std::atomic<int> counter{0};
        dir = std::filesystem::temp_directory_path() /
              ("levrix-wine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
    }
    ~TempPrefix() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    void writeUserReg(std::string_view text) const {
        std::ofstream out(dir / "user.reg", std::ios::binary);
        out << text;
    }
    std::string fixtureText() const {
        std::ifstream in(kWineFixturePrefix / "user.reg", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir;
};

}  // namespace levrix::testing
