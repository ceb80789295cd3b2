// An idle window waits for nothing: once the pulse timers have sent what the
// levers ask for, they pause with the control's poll and the held-button
// timer, and a lever that moves wakes them on their grid.

#include <gtest/gtest.h>

#include "control/motrix.h"
#include "lever_test_support.h"

namespace levrix {
namespace {

using testing::FormTest;

class IdleTimers : public FormTest, public ::testing::WithParamInterface<LeverMode> {};

TEST_P(IdleTimers, NothingWaitsOnceTheLeversAreServedAndAMoveWakesThePulses) {
    attachController();
    selectMode(GetParam());
    loop.runUntil(5000);
    std::uint64_t ran = loop.handlersRun();
    loop.runUntil(15000);
    EXPECT_EQ(loop.handlersRun(), ran) << "something still ticks in an idle window";

    const std::size_t keysBefore = keys.log.size();
    device.setStateByte(controller, notchbox::report::kThrottle, 200);
    device.setStateByte(controller, notchbox::report::kAutoBrake, 200);
    loop.runUntil(45000);
    EXPECT_GT(keys.log.size(), keysBefore) << "the moved levers sent no keys";
    ran = loop.handlersRun();
    loop.runUntil(55000);
    EXPECT_EQ(loop.handlersRun(), ran) << "the timers did not pause again";

}

INSTANTIATE_TEST_SUITE_P(Modes, IdleTimers,
                         ::testing::Values(LeverMode::gashebel, LeverMode::kombihebell,
                                           LeverMode::kombihebelb, LeverMode::dampf,
                                           LeverMode::ubahn, LeverMode::world));

}  // namespace
}  // namespace levrix
