// The ActiveX control's event loop (one window timer of a message-only
// window, pumped by the host's own message loop) against the watch rules
// every loop shares. Its timers are the shared TimerQueue's; the timer-rule
// suite passes for it alone under Wine, but its real-time bounds are not met
// reliably while the rest of the Windows tests load Wine (a window timer's
// WM_TIMER comes only when the queue is empty), so it is not run here.

#include "notchbox/com/message_window_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "tests/runtime/event_ready_source.h"
#include "tests/runtime/ready_watch_conformance.h"

namespace levrix::conformance {

struct MessageWindowWatchMaker {
    notchbox::com::MessageWindowLoop windowLoop{GetModuleHandleW(nullptr)};
    EventLoop& loop() { return windowLoop; }
    std::unique_ptr<ReadySource> source() { return std::make_unique<EventReadySource>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(MessageWindow, ReadyWatchConformance,
                               ::testing::Types<MessageWindowWatchMaker>);

}  // namespace levrix::conformance
