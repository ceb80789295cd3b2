#pragma once

// Key strokes as every part of the application sends them: press, release,
// a pulse (press, 50 ms, release) and a chord (modifier and key together),
// with Delay, the wait that keeps handling events while the key is down.
//
// Once the program is ending (EventLoop::quit) no key goes down any more and
// no pulse or chord starts; releases still go out, so nothing pressed before
// the end can stay down after the window releases everything. The same holds
// while the output is suspended (the controller is away, or the simulator's
// window does not have the focus): the simulator must not get keys for input
// that can no longer be followed by its release, nor another window keys
// meant for the simulator.

#include <cstdint>
#include <functional>
#include <utility>

#include "app/keys/key_set.h"
#include "app/levers/key_sink.h"
#include "runtime/event_loop.h"

namespace levrix {

class KeyOutput {
  public:
    static constexpr std::int32_t kPulseMillis = 50;

    KeyOutput(KeySink& sink, EventLoop& loop) : sink_(sink), loop_(loop) {}

    // True when the key went down.
    bool press(ScanCode scan);
    void release(ScanCode scan);
    // press(scan), Delay(50), release(scan); true when its key went down.
    bool pulse(ScanCode scan);
    // press(modifier), press(key), Delay(50), release(key), release(modifier).
    void chord(ScanCode modifier, ScanCode key);
    // A key set's stroke: nothing while no key may go down (false), else
    // strike().
    bool send(const keys::KeyStroke& stroke);
    // The stroke's chords one after another, 50 ms apart, each as press of
    // its keys (a held key other than Shift, Ctrl or Alt 50 ms ahead of the
    // next), Delay(50), release in reverse order. A pulse of one key is
    // press, Delay(50), release, a chord of a modifier and a key what chord()
    // sends. A key held back (press() false) ends it; false then, true when
    // every key went down (also for a stroke of nothing).
    bool strike(const keys::KeyStroke& stroke);
    // The chord's keys down in order / up in reverse order, with no wait (a
    // held button's repeat and release, the bail-off key).
    void pressChord(const keys::KeyChord& chord);
    void releaseChord(const keys::KeyChord& chord);
    // Waits ms milliseconds while due events run nested; returns at once for
    // 0 or a negative time, and early when the program is ending.
    void Delay(std::int32_t ms);
    // Releases every key still held down.
    void releaseAll() { sink_.releaseAll(); }

    bool ending() const { return loop_.quitting(); }

    // Why the output is held back. Each reason is set and cleared on its own;
    // the output is suspended while any is set.
    enum class Hold : unsigned { Controller = 1U, Focus = 2U };
    // While suspended, presses, pulses and chords send nothing; releases
    // still go out, except while held for the focus: the hold begins with
    // releaseAll(), so no key is down then, and a key-up would go to another
    // program's window.
    void suspend(Hold why) { holds_ |= static_cast<unsigned>(why); }
    void resume(Hold why) { holds_ &= ~static_cast<unsigned>(why); }
    bool suspended() const { return holds_ != 0; }
    bool suspended(Hold why) const { return (holds_ & static_cast<unsigned>(why)) != 0; }
    // No key may go down now: the program is ending or the output is
    // suspended. Key sequences stop when this turns true.
    bool silenced() const { return ending() || suspended(); }

    // Asked right before each key goes down, while set; false keeps that
    // key up. Whoever sets it puts the output on hold itself when it answers
    // false (the focus guard: the simulator's window lost the focus, and its
    // notice has not come yet). Empty: every key goes down.
    void setPressCheck(std::function<bool()> check) { pressCheck_ = std::move(check); }

  private:
    KeySink& sink_;
    EventLoop& loop_;
    unsigned holds_ = 0;
    std::function<bool()> pressCheck_;
};

}  // namespace levrix
