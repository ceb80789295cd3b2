// The ActiveX control's event loop (window timers of a message-only window,
// pumped by the host's own message loop) against the timer rules and the
// watch rules every loop shares.

#include "notchbox/com/message_window_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "tests/runtime/event_loop_conformance.h"
#include "tests/runtime/event_ready_source.h"
#include "tests/runtime/ready_watch_conformance.h"

namespace levrix::conformance {

struct MessageWindowLoopMaker {
    notchbox::com::MessageWindowLoop windowLoop{GetModuleHandleW(nullptr)};
    EventLoop& loop() { return windowLoop; }
    static constexpr bool kExactTime = false;
    static constexpr bool kParks = true;
};

INSTANTIATE_TYPED_TEST_SUITE_P(MessageWindow, EventLoopConformance,
                               ::testing::Types<MessageWindowLoopMaker>);


struct MessageWindowWatchMaker {
    notchbox::com::MessageWindowLoop windowLoop{GetModuleHandleW(nullptr)};
    EventLoop& loop() { return windowLoop; }
    std::unique_ptr<ReadySource> source() { return std::make_unique<EventReadySource>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(MessageWindow, ReadyWatchConformance,
                               ::testing::Types<MessageWindowWatchMaker>);

}  // namespace levrix::conformance
