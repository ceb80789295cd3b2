/*
 * Turns a pipe into a source tests can switch: raise() writes a byte at one end, and clear()
 * empties the end the loop watches.
 */
#pragma once

// A pipe as something a POSIX loop watches: ready while a byte waits in it.

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/runtime/ready_watch_conformance.h"

namespace levrix::conformance {

class PipeReadySource final : public ReadySource {
  public:
    PipeReadySource() {
        // Without O_NONBLOCK the last read in clear() would block on the empty pipe.
        if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    ~PipeReadySource() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // A copy would close the same descriptors a second time.
    PipeReadySource(const PipeReadySource&) = delete;
    PipeReadySource& operator=(const PipeReadySource&) = delete;

    Waitable waitable() const override { return fds_[0]; }
    void raise() override {
        const char byte = 1;
        if (::write(fds_[1], &byte, 1) != 1) {
            throw std::runtime_error("write to the pipe failed");
        }
    }
    void clear() override {
        char bytes[64];
        while (::read(fds_[0], bytes, sizeof bytes) > 0) {
        }
    }

  private:
    int fds_[2] = {-1, -1};
};

}  // namespace levrix::conformance
