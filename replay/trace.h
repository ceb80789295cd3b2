#pragma once

// The trace: one line per thing the program did to the outside world, each
// starting with the virtual time at which it is printed.

#include <ostream>
#include <string>
#include <string_view>

#include "runtime/event_loop.h"

namespace levrix::replay {

// A text in double quotes, with " and \ escaped by a backslash.
std::string traceText(std::string_view text);

class Trace {
  public:
    Trace(std::ostream& out, const EventLoop& loop) : out_(out), loop_(loop) {}
    // Prints "T what".
    void line(std::string_view what) { out_ << loop_.now() << ' ' << what << '\n'; }
    std::ostream& stream() { return out_; }

  private:
    std::ostream& out_;
    const EventLoop& loop_;
};

}  // namespace levrix::replay
