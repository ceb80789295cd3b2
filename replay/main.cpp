// levrix-replay: runs LEVRIX headless in virtual time from a scenario file
// and prints everything the program does to the outside world.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/ui/scripted_dialogs.h"
#include "replay/runner.h"

namespace {

constexpr const char* kUsage =
    "usage: levrix-replay [--settings FILE] [--events] [--control-only] SCENARIO\n";

// text for the terminal: control characters (C0, DEL, and C1 as UTF-8
// encodes them) shown as \xNN, so that a scenario cannot send escape
// sequences or NUL bytes to the terminal through an error message.
std::string printable(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            escape(b);
        } else if (b == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(b);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    levrix::replay::Options options;
    std::string scenario;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--events") {
            options.events = true;
        } else if (a == "--control-only") {
            options.controlOnly = true;
        } else if (a == "--settings" && i + 1 < argc) {
            options.settingsFile = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if ((a.empty() || a[0] != '-' || a == "-") && scenario.empty()) {
            scenario = a;
        } else {
            std::cerr << "levrix-replay: unexpected argument \"" << printable(a) << "\"\n"
                      << kUsage;
            return 2;
        }
    }
    if (scenario.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream file;
    std::istream* in = &std::cin;
    if (scenario != "-") {
        std::error_code ec;
        if (std::filesystem::is_directory(scenario, ec)) {
            std::cerr << "levrix-replay: cannot read " << printable(scenario)
                      << ": it is a folder, not a scenario file\n";
            return 2;
        }
        file.open(scenario);
        if (!file) {
            std::cerr << "levrix-replay: cannot open " << printable(scenario) << "\n";
            return 2;
        }
        in = &file;
    }
    try {
        levrix::replay::Runner runner(options, std::cout);
        levrix::replay::ScenarioReader reader(*in);
        runner.run(reader);
    } catch (const levrix::replay::ScenarioError& e) {
        std::cout.flush();
        std::cerr << printable(scenario) << ":" << e.line() << ": " << printable(e.what()) << "\n";
        return 2;
    } catch (const levrix::NoDialogAnswer& e) {
        // The trace so far stays printed; the run ends at the dialog.
        std::cout.flush();
        std::cerr << printable(scenario) << ":" << printable(e.what()) << "\n";
        return 3;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "levrix-replay: " << printable(e.what()) << "\n";
        return 2;
    }
    return 0;
}
