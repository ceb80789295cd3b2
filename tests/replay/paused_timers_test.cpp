// Paused timers change no trace: a long random scenario gives, line for line,
// the same trace with the idle poll, the held-button timer and the idle pulse
// timers paused as with every timer ticking all the time.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "replay/runner.h"

namespace levrix::replay {
namespace {

// A scenario of the given number of steps: levers, switches, buttons pressed
// and held, raw reports, unplug and plug, restarts, and (with the window)
// everything of it the pulse timers read: mode, reverse boxes, dead zone,
// factors, language, profile loads; now and then the lever state, so that a
// tick that was skipped shows even where it would have sent no key. At
// random moments (often the same millisecond, often on or beside the 50 ms
// grid, sometimes after a long idle stretch).
std::string randomScenario(std::uint32_t seed, int steps, bool controlOnly) {
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    static constexpr std::array<const char*, 5> kLevers = {"reverser", "throttle", "autobrake",
                                                           "indbrake", "bailoff"};
    static constexpr std::array<const char*, 6> kModes = {"gashebel", "kombihebell", "kombihebelb",
                                                          "dampf",    "ubahn",       "world"};
    std::ostringstream s;
    long t = 0;
    bool plugged = true;
    for (int i = 0; i < steps; ++i) {
        const int gap = pick(0, 9);
        if (gap >= 3 && gap <= 6) {
            t += pick(1, 120);
        } else if (gap == 7) {
            t += 50 * pick(1, 6);  // onto the grid's phase of a moment ago
        } else if (gap == 8) {
            t += pick(600, 8000);  // long enough for every timer to go idle
        }
        s << "at " << t << '\n';
        const int what = pick(0, 99);
        if (what < 30) {
            s << "lever " << kLevers[static_cast<std::size_t>(pick(0, 4))] << ' ' << pick(0, 255)
              << '\n';
        } else if (what < 38) {
            s << "switch " << pick(1, 2) << ' ' << pick(0, 255) << '\n';
        } else if (what < 60) {
            s << "press " << pick(1, 44) << '\n';
        } else if (what < 78) {
            s << "release " << pick(1, 44) << '\n';
        } else if (what < 83) {
            s << "report";
            const int n = pick(1, 14);
            for (int b = 0; b < n; ++b) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", b == 0 ? 0 : pick(0, 255));
                s << ' ' << hex;
            }
            s << '\n';
        } else if (what < 87) {
            s << (plugged ? "unplug" : "plug") << '\n';
            plugged = !plugged;
        } else if (what < 90) {
            s << "restart\n";
        } else if (!controlOnly) {
            static constexpr std::array<const char*, 3> kReverseBoxes = {"CheckBox6", "CheckBox1",
                                                                         "CheckBox4"};
            static constexpr std::array<const char*, 4> kFactors = {"Edit1", "Edit2", "Edit3",
                                                                    "edit4"};
            static constexpr std::array<const char*, 3> kLanguages = {"Deutsch", "english",
                                                                      "Espa\xC3\xB1ol"};
            static constexpr std::array<const char*, 2> kProfiles = {"E-Lok", "Dampf-Lok"};
            switch (pick(0, 7)) {
                case 0:
                case 1:
                    s << "click " << kModes[static_cast<std::size_t>(pick(0, 5))] << '\n';
                    break;
                case 2:
                    s << "click " << kReverseBoxes[static_cast<std::size_t>(pick(0, 2))] << '\n';
                    break;
                case 3:
                    s << (pick(0, 1) == 0 ? std::string("click nullbereich")
                                          : "slide ScrollBar1 " + std::to_string(pick(80, 160)))
                      << '\n';
                    break;
                case 4:
                    s << "type " << kFactors[static_cast<std::size_t>(pick(0, 3))] << " \""
                      << pick(0, 9) << ',' << pick(0, 9) << "\"\n";
                    break;
                case 5:
                    s << "select ComboBox2 " << kLanguages[static_cast<std::size_t>(pick(0, 2))]
                      << '\n';
                    break;
                case 6:
                    s << "select ComboBox1 " << kProfiles[static_cast<std::size_t>(pick(0, 1))]
                      << '\n';
                    break;
                default:
                    s << "show lever\n";
                    break;
            }
        }
    }
    return s.str();
}

std::string trace(const std::string& scenario, bool controlOnly, bool timersAlwaysRun) {
    Options options;
    options.events = true;
    options.controlOnly = controlOnly;
    options.timersAlwaysRun = timersAlwaysRun;
    std::istringstream in(scenario);
    std::ostringstream out;
    ScenarioReader reader(in);
    Runner runner(options, out);
    runner.run(reader);
    return out.str();
}

// The first line where the traces part, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream ia(a);
    std::istringstream ib(b);
    std::string la;
    std::string lb;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(ia, la));
        const bool moreB = static_cast<bool>(std::getline(ib, lb));
        if (!moreA && !moreB) {
            return "none";
        }
        if (!moreA || !moreB || la != lb) {
            return "line " + std::to_string(line) + ": paused \"" + (moreA ? la : "<end>") +
                   "\", always running \"" + (moreB ? lb : "<end>") + "\"";
        }
    }
}

struct Case {
    const char* name;
    std::uint32_t seed;
    bool controlOnly;
};

class PausedTimers : public ::testing::TestWithParam<Case> {};

TEST_P(PausedTimers, LongRandomScenarioGivesTheSameTraceAsAlwaysRunningTimers) {
    const Case& c = GetParam();
    const std::string scenario = randomScenario(c.seed, 3000, c.controlOnly);
    const std::string paused = trace(scenario, c.controlOnly, false);
    const std::string running = trace(scenario, c.controlOnly, true);
    // The scenario must have made the program act, or equal traces say nothing.
    for (const char* expected :
         {" down ", " event ButtonChange ", " event Unplugged", " restart "}) {
        if (c.controlOnly && std::string(expected) == " down ") {
            continue;
        }
        EXPECT_NE(paused.find(expected), std::string::npos)
            << "no \"" << expected << "\" in the trace";
    }
    EXPECT_TRUE(paused == running) << "first difference: " << firstDifference(paused, running);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PausedTimers,
                         ::testing::Values(Case{"App_Seed1", 1, false}, Case{"App_Seed2", 2, false},
                                           Case{"App_Seed3", 3, false},
                                           Case{"ControlOnly_Seed4", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix::replay
