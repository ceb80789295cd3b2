#pragma once

// Which program owns the foreground window, for the focus guard on Windows.
//
// Windows raises EVENT_SYSTEM_FOREGROUND whenever the foreground window
// changes; an out-of-context hook (SetWinEventHook) has it delivered to the
// thread that set the hook, while that thread takes its messages: LEVRIX's
// loop, also inside a dialog's loop. The hook does not skip LEVRIX's own
// process: the focus moving to LEVRIX's window is a move away from the
// simulator. On each event the watcher looks at the foreground window now
// (not at the event's window, which may be stale by then): its process's image
// file name, compared with the watched name without regard to ASCII case.
//
// Wine 8 raises no foreground event at all (later Wine does), nor any other
// event, message or shell hook that tells of a move between two other
// programs' windows. Under Wine the watcher therefore also looks at the
// foreground window on a timer while it watches: a wakeup each period, which
// Windows itself never needs.
//
// Lives and is destroyed on the loop's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/focus_watcher.h"
#include "runtime/event_loop.h"

namespace levrix {

// The image file name ("train.exe") of the process that owns window (an
// HWND); empty when there is no window or the process cannot be asked.
std::string programFileNameOf(void* window);

class Win32FocusWatcher final : public FocusWatcher {
  public:
    // How often the foreground is looked at where the system raises no
    // foreground events.
    static constexpr Millis kFallbackPollMs = 100;
    // Whether this system is Wine, whose foreground events cannot be relied on.
    static bool runningUnderWine();

    // pollMs: the fallback's period; 0 relies on the foreground events alone.
    // The default polls under Wine only.
    explicit Win32FocusWatcher(EventLoop& loop, Millis pollMs = defaultPollMs());
    ~Win32FocusWatcher() override;
    Win32FocusWatcher(const Win32FocusWatcher&) = delete;
    Win32FocusWatcher& operator=(const Win32FocusWatcher&) = delete;

    FocusSupport support() const override { return FocusSupport::Available; }
    // Where Windows sets no hook, the watcher looks at the foreground on the
    // timer alone (every kFallbackPollMs).
    void watch(std::string programName, std::function<void(bool)> onChange) override;
    void stop() override;
    // GetForegroundWindow; the owning program is asked for only when the
    // foreground window is another than at the last look.
    bool focusedNow() override;

    // Whether the fallback's timer runs (for tests).
    bool polling() const;

    static Millis defaultPollMs() { return runningUnderWine() ? kFallbackPollMs : 0; }

  private:
    struct Hook;
    // Looks at the foreground now and tells a change.
    void check();
    // Whether the foreground window now belongs to the program watched; the
    // window is kept as the last look's.
    bool lookAtForeground();
    // Calls onChange, marked as running.
    void tell(bool focused);

    EventLoop& loop_;
    Millis pollMs_;
    std::string programName_;
    std::function<void(bool)> onChange_;
    std::unique_ptr<Hook> hook_;
    std::unique_ptr<Timer> poll_;
    bool watching_ = false;
    bool focused_ = false;
    // The foreground window (an HWND) at the last look, which focused_ is
    // about.
    void* lookedAt_ = nullptr;
    // onChange is running: a change seen meanwhile is told after it returns.
    bool telling_ = false;
    bool checkAgain_ = false;
};

}  // namespace levrix
