#pragma once

// A private Xvfb for one test: started on a free display, auto-repeat turned
// off, always killed at the end (also when the test process dies).

#include <sys/types.h>

#include <string>

namespace levrix::testing_x {

// The full path of program on PATH, or empty.
std::string findProgram(const std::string& program);

class XvfbServer {
  public:
    // Starts Xvfb; on failure error() says why and display() is empty.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

    // Runs `xset r off` against the server; returns false with error() set on
    // failure.
    bool turnAutoRepeatOff();

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace levrix::testing_x
