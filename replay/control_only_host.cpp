#include "replay/control_only_host.h"

namespace levrix::replay {

ControlOnlyHost::ControlOnlyHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace)
    : trace_(trace),
      motrix_(std::make_unique<notchbox::Motrix>(loop, hid,
                                                 static_cast<notchbox::ControlSite&>(*this))) {
    motrix_->setEventSink(static_cast<notchbox::MotrixEvents*>(this));
}

void ControlOnlyHost::start() {
    try {
        motrix_->InitNew();
    } catch (const notchbox::ControlError& e) {
        trace_.line("error " + traceText(e.description()));
    }
}

void ControlOnlyHost::operatorCommand(const Command& c) {
    throw ScenarioError(c.line, "\"" + c.name() +
                                    "\" is an operator command; with --control-only there is "
                                    "no application to receive it");
}

void ControlOnlyHost::ButtonChange(std::int16_t index, std::int16_t state) {
    event("ButtonChange " + std::to_string(index) + " " + std::to_string(state));
}

}  // namespace levrix::replay
