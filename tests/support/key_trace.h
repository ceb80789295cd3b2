#pragma once

// Reading a key trace as TraceKeySink writes it: one line per stroke,
// "T down S" or "T up S"; or as a RecordingKeySink keeps it, one such line
// per entry.

#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The same for the first entries of a key log held as lines (a
// RecordingKeySink's log): the scan codes still down after them.
inline std::vector<std::string> heldAfter(const std::vector<std::string>& log,
                                          std::size_t entries) {
    std::map<std::string, bool> down;
    for (std::size_t i = 0; i < entries && i < log.size(); ++i) {
        const std::string& l = log[i];
        down[l.substr(l.rfind(' ') + 1)] = l.find(" down ") != std::string::npos;
    }
    std::vector<std::string> held;
    for (const auto& [scan, isDown] : down) {
        if (isDown) {
            held.push_back(scan);
        }
    }
    return held;
}

}  // namespace levrix::testing
