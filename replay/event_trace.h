/*
 * Turns the control's event callbacks into text: each callback joins its name and its numbers, if
 * it has some, with spaces and hands them to event(), which puts the word "event" in front and
 * passes the line to the trace.
 */
#pragma once

#include <cstdint>
#include <string>

#include "control/motrix.h"
#include "replay/trace.h"

namespace levrix::replay {

// Prints each of the control's events as a trace line: "T event NAME ARGS".
class EventTrace final : public notchbox::MotrixEvents {
  public:
    explicit EventTrace(Trace& trace) : trace_(trace) {}

    // A call with index 3 and state 1 gives "event ButtonChange 3 1".
    void ButtonChange(std::int16_t index, std::int16_t state) override {
        event("ButtonChange " + std::to_string(index) + " " + std::to_string(state));
    }
    void ReverserChange(std::int16_t v) override { event("ReverserChange " + std::to_string(v)); }
    void ThrottleChange(std::int16_t v) override { event("ThrottleChange " + std::to_string(v)); }
    void AutoBrakeChange(std::int16_t v) override { event("AutoBrakeChange " + std::to_string(v)); }
    void IndBrakeChange(std::int16_t v) override { event("IndBrakeChange " + std::to_string(v)); }
    void BailOffChange(std::int16_t v) override { event("BailOffChange " + std::to_string(v)); }
    void Switch1Change(std::int16_t v) override { event("Switch1Change " + std::to_string(v)); }
    void Switch2Change(std::int16_t v) override { event("Switch2Change " + std::to_string(v)); }
    void Unplugged() override { event("Unplugged"); }

  private:
    void event(const std::string& what) { trace_.line("event " + what); }

    // Held by reference: the trace has to outlive this object.
    Trace& trace_;
};

}  // namespace levrix::replay
