#include "app/levers/lever_translation.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "app/levers/rounding.h"

namespace levrix {

namespace {

using keys::KeyStroke;
using keys::LeverSlot;

// Positions are held 5 units inside the calibrated bounds; the upper test
// comes first, so a degenerate calibration yields max - 5 at and above it.
std::int32_t clampLever(std::int32_t v, std::int32_t min, std::int32_t max) {
    if (v >= max - 5) {
        return max - 5;
    }
    if (v <= min + 5) {
        return min + 5;
    }
    return v;
}

std::size_t index(PulseTimer t) {
    return static_cast<std::size_t>(t);
}

// Resets a flag however the scope is left, also by an exception thrown by a
// handler that ran inside a wait.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

}  // namespace

// One pulse timer's parameters: its lever, bounds, factor, channel, reverse
// box and the idle flag it clears when a sequence starts.
struct LeverTranslation::Channel {
    std::int32_t LeverState::*pos;
    std::int32_t LeverState::*min;
    std::int32_t LeverState::*max;
    double LeverState::*factor;
    std::int32_t LeverState::*target;
    std::int32_t LeverState::*sent;
    bool (LeverWindow::*reversed)() const;
    bool LeverState::*busyFlag;
};

const LeverTranslation::Channel& LeverTranslation::channel(PulseTimer t) {
    static const std::array<Channel, 4> kChannels = {{
        {&LeverState::indBrakePos, &LeverState::indBrakeMin, &LeverState::indBrakeMax,
         &LeverState::throttleFactor, &LeverState::indTarget, &LeverState::indSent,
         &LeverWindow::throttleReversed, &LeverState::throttleIdle},
        {&LeverState::autoBrakePos, &LeverState::autoBrakeMin, &LeverState::autoBrakeMax,
         &LeverState::brakeFactor, &LeverState::autoTarget, &LeverState::autoSent,
         &LeverWindow::trainBrakeReversed, &LeverState::trainBrakeIdle},
        {&LeverState::throttlePos, &LeverState::throttleMin, &LeverState::throttleMax,
         &LeverState::throttleFactor, &LeverState::throttleTarget, &LeverState::throttleSent,
         &LeverWindow::throttleReversed, &LeverState::throttleIdle},
        {&LeverState::indBrakePos, &LeverState::indBrakeMin, &LeverState::indBrakeMax,
         &LeverState::locoBrakeFactor, &LeverState::indTarget, &LeverState::indSent,
         &LeverWindow::locoBrakeReversed, &LeverState::locoBrakeIdle},
    }};
    return kChannels.at(index(t));
}

LeverTranslation::LeverTranslation(LeverState& state, KeyOutput& keys, LeverWindow& window,
                                   LeverTimers timers, const KeyChoice& keySets)
    : s_(state), keys_(keys), window_(window), timers_(timers), keySets_(keySets) {}

const keys::KeySet& LeverTranslation::keySet() const {
    // The locomotive type chooses only button keys.
    return keySets_.current(window_.leverMode(), false);
}

Timer& LeverTranslation::timer(PulseTimer t) {
    switch (t) {
        case PulseTimer::Timer1:
            return timers_.timer1;
        case PulseTimer::Timer2:
            return timers_.timer2;
        case PulseTimer::Timer3:
            return timers_.timer3;
        case PulseTimer::Timer4:
            return timers_.timer4;
        case PulseTimer::Timer5:
            break;
    }
    return timers_.timer5;
}

// ---- lever handlers --------------------------------------------------------

void LeverTranslation::Motrix1ThrottleChange(std::int16_t newVal) {
    s_.throttlePos = clampLever(newVal, s_.throttleMin, s_.throttleMax);
    const LeverMode mode = window_.leverMode();
    if (mode == LeverMode::kombihebell || mode == LeverMode::kombihebelb ||
        mode == LeverMode::dampf) {
        window_.LEDANzeige(s_.throttlePos, s_.throttleMin + 5, s_.throttleMax - 5);
    }
}

void LeverTranslation::Motrix1IndBrakeChange(std::int16_t newVal) {
    s_.indBrakePos = clampLever(newVal, s_.indBrakeMin, s_.indBrakeMax);
    const LeverMode mode = window_.leverMode();
    // In these modes the independent brake lever drives the throttle keys.
    if (mode == LeverMode::gashebel || mode == LeverMode::world) {
        window_.LEDANzeige(s_.indBrakePos, s_.indBrakeMin + 5, s_.indBrakeMax - 5);
    }
}

void LeverTranslation::Motrix1AutoBrakeChange(std::int16_t newVal) {
    s_.autoBrakePos = clampLever(newVal, s_.autoBrakeMin, s_.autoBrakeMax);
}

void LeverTranslation::serialise(SerialEvents& events, std::int16_t value,
                                 void (LeverTranslation::*handle)(std::int16_t)) {
    events.pending.push_back(value);
    if (events.busy) {
        return;  // handled once the running call has updated its sent value
    }
    FlagScope busy(events.busy);
    struct Drop {
        std::deque<std::int16_t>& q;
        ~Drop() { q.clear(); }
    } drop{events.pending};
    while (!events.pending.empty()) {
        const std::int16_t v = events.pending.front();
        events.pending.pop_front();
        (this->*handle)(v);
    }
}

void LeverTranslation::Motrix1ReverserChange(std::int16_t newVal) {
    serialise(reverserEvents_, newVal, &LeverTranslation::handleReverser);
}

void LeverTranslation::handleReverser(std::int16_t v) {
    s_.reverserPos = v;
    // In steam mode the reverser is a continuous cut-off, stepped by Timer5.
    if (window_.leverMode() == LeverMode::dampf) {
        return;
    }
    if (v > s_.reverserMax - 25) {
        s_.reverserPos = s_.reverserMax;
        Fahrtrichtung();
    } else if (v < s_.reverserMin + 15) {
        s_.reverserPos = s_.reverserMin;
        Fahrtrichtung();
    } else {
        // The centre comes from the upper bound alone.
        const std::int32_t centre = s_.reverserMax / 2;
        if (centre - 25 < v && v < centre + 25) {
            s_.reverserPos = centre;
            Fahrtrichtung();
        }
        // Between the zones the last direction stays in force.
    }
}

void LeverTranslation::Motrix1BailOffChange(std::int16_t newVal) {
    serialise(bailOffEvents_, newVal, &LeverTranslation::handleBailOff);
}

void LeverTranslation::handleBailOff(std::int16_t v) {
    const bool low = v < s_.bailOffMin + 20;
    const bool high = !low && v > s_.bailOffMax - 20;
    if (!low && !high) {
        return;
    }
    bailOffHigh_ = high;
    switch (window_.leverMode()) {
        case LeverMode::ubahn:
            if (low) {
                s_.subwaySpeed = 130;
                window_.LEDANzeige(170, 130, 170);
            } else {
                s_.subwaySpeed = 170;
                window_.LEDANzeige(130, 130, 170);
            }
            ubahngeschw();
            return;
        case LeverMode::world:
            return;
        default: {
            // The key stays down while the lever rests in the high zone.
            const KeyStroke& stroke = keySet()[LeverSlot::bailOff];
            const keys::KeyChord chord = stroke.empty() ? keys::KeyChord{} : stroke.chords[0];
            // A chord of another key set, pressed before the set changed, is
            // let up too.
            if (bailOffDown_ && *bailOffDown_ != chord) {
                keys_.releaseChord(*bailOffDown_);
            }
            if (low) {
                keys_.releaseChord(chord);
                bailOffDown_.reset();
            } else {
                keys_.pressChord(chord);
                bailOffDown_ = chord;
            }
            keys_.Delay(KeyOutput::kPulseMillis);
            return;
        }
    }
}

// ---- direction and speed keys ----------------------------------------------

void LeverTranslation::Fahrtrichtung() {
    // Copies: a profile loaded inside the key's wait may change the set.
    const KeyStroke falling = keySet()[LeverSlot::reverserForward];
    const KeyStroke rising = keySet()[LeverSlot::reverserBack];
    // With the controller away no key goes out, so the simulator keeps the
    // direction last sent and the change is still owed. Held back for the
    // focus, it goes out when the focus returns (sendOwedSteps).
    if (keys_.suspended()) {
        if (keys_.suspended(KeyOutput::Hold::Focus)) {
            owedReverserPos_ = s_.reverserPos;
        }
        return;
    }
    if (s_.reverserPos != s_.reverserSent &&
        !keys_.send(s_.reverserPos < s_.reverserSent ? falling : rising) &&
        keys_.suspended(KeyOutput::Hold::Focus)) {
        // Held back as the key was about to go down: owed as well.
        owedReverserPos_ = s_.reverserPos;
        return;
    }
    s_.reverserSent = s_.reverserPos;
}

void LeverTranslation::sendOwedSteps() {
    if (keys_.suspended()) {
        return;
    }
    const LeverMode mode = window_.leverMode();
    if (owedReverserPos_) {
        const std::int32_t owed = *owedReverserPos_;
        owedReverserPos_.reset();
        // Steam mode steps the cut-off with Timer5 instead.
        if (mode != LeverMode::dampf && owed != s_.reverserSent) {
            const KeyStroke key = keySet()[owed < s_.reverserSent ? LeverSlot::reverserForward
                                                                  : LeverSlot::reverserBack];
            if (!keys_.send(key)) {
                // The focus left again before the key went down.
                owedReverserPos_ = owed;
                return;
            }
            s_.reverserSent = owed;
        }
    }
    if (owedSubwayStep_) {
        owedSubwayStep_ = false;
        if (mode == LeverMode::ubahn) {
            ubahngeschw();
        }
    }
    // Every key went up when the hold began; the bail-off key goes down
    // again while the lever rests in its high zone, where the mode uses it.
    if (bailOffHigh_ && mode != LeverMode::ubahn && mode != LeverMode::world) {
        const KeyStroke& stroke = keySet()[LeverSlot::bailOff];
        if (!stroke.empty()) {
            keys_.pressChord(stroke.chords[0]);
            bailOffDown_ = stroke.chords[0];
        }
    }
}

void LeverTranslation::ubahngeschw() {
    if (keys_.suspended()) {
        // As in Fahrtrichtung: the step is still owed.
        owedSubwayStep_ = owedSubwayStep_ || keys_.suspended(KeyOutput::Hold::Focus);
        return;
    }
    if (s_.subwaySpeed != s_.subwaySpeedSent) {
        const KeyStroke key = keySet()[s_.subwaySpeed < s_.subwaySpeedSent ? LeverSlot::subwayDown
                                                                           : LeverSlot::subwayUp];
        if (!keys_.send(key) && keys_.suspended(KeyOutput::Hold::Focus)) {
            owedSubwayStep_ = true;
            return;
        }
    }
    s_.subwaySpeedSent = s_.subwaySpeed;
}

// ---- pulse timers ----------------------------------------------------------

void LeverTranslation::Timer1Timer() {
    pulseTick(PulseTimer::Timer1);
}
void LeverTranslation::Timer2Timer() {
    pulseTick(PulseTimer::Timer2);
}
void LeverTranslation::Timer3Timer() {
    pulseTick(PulseTimer::Timer3);
}
void LeverTranslation::Timer4Timer() {
    pulseTick(PulseTimer::Timer4);
}

std::int32_t LeverTranslation::deadZoneValue() {
    const std::int32_t t = s_.throttlePos;
    if (!window_.deadZoneOn()) {
        return t;
    }
    const std::int32_t p = window_.deadZonePoint();
    std::int32_t& h = s_.deadZoneHold;
    if (!window_.throttleReversed()) {
        if (t <= p) {
            h = kDeadZoneHold;
            return t;
        }
        if (t >= p + h) {
            h = 0;
            return t;
        }
        return p;
    }
    if (t >= p) {
        h = kDeadZoneHold;
        return t;
    }
    if (t <= p - h) {
        h = 0;
        return t;
    }
    return p;
}

void LeverTranslation::updatePositionReadout() {
    static constexpr std::array<const char*, 3> kPrefix = {
        "Position: ", "position: ", "Posici\xC3\xB3n: "};
    const int language = window_.languageIndex();
    if (language < 0 || language >= static_cast<int>(kPrefix.size())) {
        return;  // no language selected: the text stays as it was
    }
    window_.setPositionReadout(kPrefix[static_cast<std::size_t>(language)] +
                               std::to_string(s_.throttlePos));
}

void LeverTranslation::pulseTick(PulseTimer t) {
    Timer& own = timer(t);
    own.stop();
    // A mode switch inside this tick's waits may have started the timer again;
    // its tick then waits for this one, which decides at its end.
    if (ticking_[index(t)]) {
        return;
    }
    FlagScope ticking(ticking_[index(t)]);
    const LeverState before = s_;
    const std::uint64_t wakesBefore = wakes_;

    const Channel& c = channel(t);
    const LeverMode mode = window_.leverMode();
    // The function this timer's lever drives in the current mode.
    LeverSlot up = LeverSlot::throttleUp;
    LeverSlot down = LeverSlot::throttleDown;
    double multiplier = 1;
    switch (t) {
        case PulseTimer::Timer1:
        case PulseTimer::Timer3:
            break;
        case PulseTimer::Timer2:
            up = LeverSlot::trainBrakeUp;
            down = LeverSlot::trainBrakeDown;
            if (mode == LeverMode::dampf) {
                multiplier = 2;
            }
            break;
        case PulseTimer::Timer4:
            up = mode == LeverMode::kombihebelb ? LeverSlot::serviceBrakeUp
                                                : LeverSlot::engineBrakeUp;
            down = mode == LeverMode::kombihebelb ? LeverSlot::serviceBrakeDown
                                                  : LeverSlot::engineBrakeDown;
            break;
        case PulseTimer::Timer5:
            return;
    }
    // Chosen once per tick, and copied: a profile loaded inside the tick's
    // waits may change the set.
    const KeyStroke rising = keySet()[up];
    const KeyStroke falling = keySet()[down];

    std::int32_t v = s_.*c.pos;
    if (t == PulseTimer::Timer3) {
        updatePositionReadout();
        v = deadZoneValue();
    }

    const double factor = s_.*c.factor;
    // A factor of 0 gives the lever no notch: no keys, the channel untouched.
    if (factor != 0) {
        const std::int32_t target = roundHalfEven(v * multiplier / factor);
        s_.*c.target = target;
        const std::int32_t sent = s_.*c.sent;
        // The notch the pulses that went out have driven the simulator to. A
        // pulse counts once its key went down, even when the controller is
        // lost before its release.
        std::int32_t reached = sent;
        if (target > sent && !keys_.suspended()) {
            s_.*c.busyFlag = false;
            window_.setLamp(LampColour::Red);
            for (std::int64_t n = std::int64_t(target) - sent; n > 0 && !keys_.silenced(); --n) {
                if (risingPulse(c, rising, falling)) {
                    ++reached;
                }
            }
        } else if (target < sent && !keys_.suspended()) {
            s_.*c.busyFlag = false;
            window_.setLamp(LampColour::Red);
            for (std::int64_t n = std::int64_t(sent) - target; n > 0 && !keys_.silenced(); --n) {
                if (fallingPulse(c, rising, falling)) {
                    --reached;
                }
            }
        }
        // While the controller is away the simulator stays where the pulses
        // left it; the next tick after the re-open sends only what is owed.
        s_.*c.sent = keys_.suspended() ? reached : target;
    }

    switch (t) {
        case PulseTimer::Timer1:
            s_.throttleIdle = s_.locoBrakeIdle = s_.cutoffIdle = true;
            break;
        case PulseTimer::Timer2:
            s_.trainBrakeIdle = true;
            break;
        case PulseTimer::Timer3:
            s_.throttleIdle = true;
            if (window_.leverMode() == LeverMode::dampf) {
                s_.locoBrakeIdle = true;
            } else {
                s_.cutoffIdle = true;
            }
            break;
        case PulseTimer::Timer4:
            s_.locoBrakeIdle = true;
            break;
        case PulseTimer::Timer5:
            break;
    }
    endTick(t, s_ == before && wakes_ == wakesBefore);
}

// The pulse that uses the rising key is doubled when the lever stands at the
// end of travel towards which that key moves; box and position are read anew
// for every pulse.
bool LeverTranslation::risingPulse(const Channel& c, const KeyStroke& rising,
                                   const KeyStroke& falling) {
    if ((window_.*c.reversed)()) {
        return keys_.send(falling);
    }
    return endPulse(rising, s_.*c.pos >= s_.*c.max - 5);
}

bool LeverTranslation::fallingPulse(const Channel& c, const KeyStroke& rising,
                                    const KeyStroke& falling) {
    if (!(window_.*c.reversed)()) {
        return keys_.send(falling);
    }
    return endPulse(rising, s_.*c.pos <= s_.*c.min + 5);
}

bool LeverTranslation::endPulse(const KeyStroke& stroke, bool atEnd) {
    if (stroke.empty()) {
        return true;
    }
    if (!keys_.strike(stroke)) {
        return false;
    }
    if (atEnd) {
        keys_.Delay(KeyOutput::kPulseMillis);
        keys_.strike(stroke);
    }
    return true;
}

void LeverTranslation::Timer5Timer() {
    Timer& own = timer(PulseTimer::Timer5);
    own.stop();
    if (ticking_[index(PulseTimer::Timer5)]) {
        return;
    }
    FlagScope ticking(ticking_[index(PulseTimer::Timer5)]);
    const LeverState before = s_;
    const std::uint64_t wakesBefore = wakes_;

    // The shared position itself is capped.
    if (s_.reverserPos > s_.reverserMax - 70) {
        s_.reverserPos = s_.reverserMax - 70;
    }
    if (s_.reverserFactor != 0) {
        const std::int32_t target = roundHalfEven(2.0 * s_.reverserPos / s_.reverserFactor);
        s_.cutoffTarget = target;
        const std::int32_t sent = s_.cutoffSent;
        std::int32_t reached = sent;
        if (target != sent && !keys_.suspended()) {
            s_.cutoffIdle = false;
            window_.setLamp(LampColour::Red);
            const KeyStroke key =
                keySet()[target > sent ? LeverSlot::cutoffUp : LeverSlot::cutoffDown];
            const std::int32_t step = target > sent ? 1 : -1;
            const std::int64_t steps =
                target > sent ? std::int64_t(target) - sent : std::int64_t(sent) - target;
            for (std::int64_t n = steps; n > 0 && !keys_.silenced(); --n) {
                if (keys_.send(key)) {
                    reached += step;
                }
            }
        }
        // As in pulseTick: what the controller's loss cut short stays owed.
        s_.cutoffSent = keys_.suspended() ? reached : target;
    }
    s_.cutoffIdle = true;
    endTick(PulseTimer::Timer5, s_ == before && wakes_ == wakesBefore);
}

bool LeverTranslation::groupIdle(bool flag, std::initializer_list<PulseTimer> timers) const {
    if (flag) {
        return true;
    }
    // A group the current mode does not run counts as idle, unless one of its
    // ticks is still sending.
    const LeverMode mode = window_.leverMode();
    for (const PulseTimer t : timers) {
        if (modeRunsTimer(mode, t) || ticking_[index(t)]) {
            return false;
        }
    }
    return true;
}

bool LeverTranslation::allIdle() const {
    return groupIdle(s_.throttleIdle, {PulseTimer::Timer1, PulseTimer::Timer3}) &&
           groupIdle(s_.trainBrakeIdle, {PulseTimer::Timer2}) &&
           groupIdle(s_.locoBrakeIdle, {PulseTimer::Timer4}) &&
           groupIdle(s_.cutoffIdle, {PulseTimer::Timer5});
}

void LeverTranslation::endTick(PulseTimer t, bool idle) {
    if (allIdle()) {
        window_.setLamp(LampColour::Lime);
    }
    if (modeRunsTimer(window_.leverMode(), t) && !keys_.ending()) {
        timer(t).start();
        if (idle && pauseWhenIdle_) {
            timer(t).pause();
        }
    }
    if (!idle) {
        // What this tick changed may be read by the others.
        wakePulseTimers();
    }
}

void LeverTranslation::wakePulseTimers() {
    ++wakes_;
    for (const PulseTimer t : {PulseTimer::Timer1, PulseTimer::Timer2, PulseTimer::Timer3,
                               PulseTimer::Timer4, PulseTimer::Timer5}) {
        timer(t).resume();
    }
}

}  // namespace levrix
