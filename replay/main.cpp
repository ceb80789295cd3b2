// levrix-replay: runs LEVRIX headless in virtual time from a scenario file
// and prints everything the program does to the outside world.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/ui/scripted_dialogs.h"
#include "replay/runner.h"
#include "runtime/text_encoding.h"

namespace {

// Turns the command line into Options and one scenario source, then hands both to a Runner that
// writes its trace to standard output. Error messages go to standard error, so they never mix into
// the trace. The exit status tells how the run ended: 0 for a completed run or a help request, 3
// when a dialog had no scripted answer, 2 for the other reported failures.
constexpr const char* kUsage =
    "usage: levrix-replay [--settings FILE] [--events] [--control-only] SCENARIO\n";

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
            // The increment consumes the file name, so the loop does not read it as a scenario. A
            // trailing --settings fails the bound check and ends as an unexpected argument.
            options.settingsFile = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if ((a.empty() || a[0] != '-' || a == "-") && scenario.empty()) {
            scenario = a;
        } else {
            std::cerr << "levrix-replay: unexpected argument \"" << levrix::printableText(a)
                      << "\"\n"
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
        // Asked before opening, because on POSIX systems a folder can open as a stream and fail
        // only when read. With the error_code, a failed query gives false and the open below
        // reports the problem.
        if (std::filesystem::is_directory(scenario, ec)) {
            std::cerr << "levrix-replay: cannot read " << levrix::printableText(scenario)
                      << ": it is a folder, not a scenario file\n";
            return 2;
        }
        file.open(scenario);
        if (!file) {
            std::cerr << "levrix-replay: cannot open " << levrix::printableText(scenario) << "\n";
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
        std::cerr << levrix::printableText(scenario) << ":" << e.line() << ": "
                  << levrix::printableText(e.what()) << "\n";
        return 2;
    } catch (const levrix::NoDialogAnswer& e) {
        // The trace so far stays printed; the run ends at the dialog.
        std::cout.flush();
        // For operator commands the text already begins with the line number, added by
        // Runner::execute(), so this prints FILE:LINE: reason.
        std::cerr << levrix::printableText(scenario) << ":" << levrix::printableText(e.what())
                  << "\n";
        return 3;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "levrix-replay: " << levrix::printableText(e.what()) << "\n";
        return 2;
    }
    return 0;
}
