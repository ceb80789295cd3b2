/*
 * Runs the control without a window: start() opens it through InitNew(), and a failed opening
 * becomes a trace line instead of ending the run. Operator lines have nothing to act on and are
 * refused.
 */
#include "replay/control_only_host.h"

namespace levrix::replay {

ControlOnlyHost::ControlOnlyHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace)
    : trace_(trace),
      eventTrace_(trace),
      motrix_(std::make_unique<notchbox::Motrix>(loop, hid,
                                                 static_cast<notchbox::ControlSite&>(*this))) {
    // Attached before start(), so events raised during InitNew() are traced.
    motrix_->setEventSink(&eventTrace_);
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

}  // namespace levrix::replay
