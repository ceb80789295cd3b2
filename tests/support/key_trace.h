#pragma once

// Reading a key trace as TraceKeySink writes it: one line per stroke,
// "T down S" or "T up S".

#include <set>
#include <sstream>
#include <string>

namespace levrix::testing {

// The number of presses in the trace.
inline int traceDowns(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        n += line.find(" down ") != std::string::npos ? 1 : 0;
    }
    return n;
}

// The scan codes pressed and not released by the end of the trace.
inline std::set<int> heldAtTheEnd(const std::string& trace) {
    std::istringstream lines(trace);
    std::set<int> held;
    long t = 0;
    std::string what;
    int scan = 0;
    while (lines >> t >> what >> scan) {
        if (what == "down") {
            held.insert(scan);
        } else {
            held.erase(scan);
        }
    }
    return held;
}

}  // namespace levrix::testing
