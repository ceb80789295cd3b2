#pragma once

// Key sink that writes every key stroke as a trace line, `T down S` or
// `T up S`: T the event loop's time in milliseconds, S the scan code in
// decimal as the program sends it (no translation). Used by levrix-replay,
// `--keys print` and the behaviour tests.

#include <ostream>

#include "platform/tracking_key_sink.h"
#include "runtime/event_loop.h"

namespace levrix {

class TraceKeySink final : public TrackingKeySink {
  public:
    // loop and out must outlive the sink: its destructor writes the releases
    // of the keys still held.
    TraceKeySink(const EventLoop& loop, std::ostream& out) : loop_(loop), out_(out) {}
    ~TraceKeySink() override;
    TraceKeySink(const TraceKeySink&) = delete;
    TraceKeySink& operator=(const TraceKeySink&) = delete;

  private:
    void sendPress(ScanCode scan) override { write("down", scan); }
    void sendRelease(ScanCode scan) override { write("up", scan); }
    void write(const char* what, ScanCode scan);

    const EventLoop& loop_;
    std::ostream& out_;
};

}  // namespace levrix
