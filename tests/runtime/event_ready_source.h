#pragma once

// A manual-reset event as something a Windows loop watches: signalled until
// reset, as the HID binding's read event.

#include <windows.h>

#include <stdexcept>

#include "tests/runtime/ready_watch_conformance.h"

namespace levrix::conformance {

class EventReadySource final : public ReadySource {
  public:
    EventReadySource() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (event_ == nullptr) {
            throw std::runtime_error("CreateEventW failed");
        }
    }
    ~EventReadySource() override { CloseHandle(event_); }
    EventReadySource(const EventReadySource&) = delete;
    EventReadySource& operator=(const EventReadySource&) = delete;
    Waitable waitable() const override { return reinterpret_cast<Waitable>(event_); }
    void raise() override { SetEvent(event_); }
    void clear() override { ResetEvent(event_); }

  private:
    HANDLE event_;
};

}  // namespace levrix::conformance
