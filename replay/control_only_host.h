#pragma once

#include <memory>

#include "control/motrix.h"
#include "replay/event_trace.h"
#include "replay/runner.h"

namespace levrix::replay {

// The control alone, in a running host: every event is printed.
class ControlOnlyHost final : public Host, private notchbox::ControlSite {
  public:
    ControlOnlyHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace);

    void start() override;
    notchbox::Motrix& control() override { return *motrix_; }
    void operatorCommand(const Command& c) override;

  private:
    bool AmbientUserMode() const override { return true; }

    Trace& trace_;
    EventTrace eventTrace_;
    std::unique_ptr<notchbox::Motrix> motrix_;
};

}  // namespace levrix::replay
