#pragma once

#include <memory>

#include "control/motrix.h"
#include "replay/runner.h"

namespace levrix::replay {

// The control alone, in a running host: every event is printed.
class ControlOnlyHost final : public Host,
                              private notchbox::MotrixEvents,
                              private notchbox::ControlSite {
  public:
    ControlOnlyHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace);

    void start() override;
    notchbox::Motrix& control() override { return *motrix_; }
    void operatorCommand(const Command& c) override;

  private:
    bool AmbientUserMode() const override { return true; }
    void event(const std::string& what) { trace_.line("event " + what); }

    void ButtonChange(std::int16_t index, std::int16_t state) override;
    void ReverserChange(std::int16_t v) override { event("ReverserChange " + std::to_string(v)); }
    void ThrottleChange(std::int16_t v) override { event("ThrottleChange " + std::to_string(v)); }
    void AutoBrakeChange(std::int16_t v) override { event("AutoBrakeChange " + std::to_string(v)); }
    void IndBrakeChange(std::int16_t v) override { event("IndBrakeChange " + std::to_string(v)); }
    void BailOffChange(std::int16_t v) override { event("BailOffChange " + std::to_string(v)); }
    void Switch1Change(std::int16_t v) override { event("Switch1Change " + std::to_string(v)); }
    void Switch2Change(std::int16_t v) override { event("Switch2Change " + std::to_string(v)); }
    void Unplugged() override { event("Unplugged"); }

    Trace& trace_;
    std::unique_ptr<notchbox::Motrix> motrix_;
};

}  // namespace levrix::replay
