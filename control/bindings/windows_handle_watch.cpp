/*
 * Carries a handle's signal from a thread pool callback to the loop's thread as a posted message,
 * then runs the handler there. Each arming is a one-shot wait that disarm() must free; on_ holds
 * what the owner wants, running_ blocks arming during the handler, and alive_ tells ready()
 * whether the handler destroyed the watch.
 */
#include "control/bindings/windows_handle_watch.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace notchbox {

WindowsHandleWatch::WindowsHandleWatch(Loop loop, WPARAM id, HANDLE handle,
                                       std::function<void()> onReady)
    : loop_(std::move(loop)), handle_(handle), onReady_(std::move(onReady)) {
    post_.window = loop_.window;
    post_.message = loop_.message;
    post_.id = id;
    // Last, since the callback may read post_ on a pool thread at once.
    arm();
}

WindowsHandleWatch::~WindowsHandleWatch() {
    *alive_ = false;
    disarm();
}

// During the handler this only records the wish; ready() arms afterwards if on_ is still true.
void WindowsHandleWatch::setEnabled(bool on) {
    on_ = on;
    if (on && !running_) {
        arm();
    } else {
        disarm();
    }
}

VOID CALLBACK WindowsHandleWatch::signalled(PVOID context, BOOLEAN /*timedOut*/) {
    const auto* post = static_cast<const Post*>(context);
    PostMessageW(post->window, post->message, post->id, 0);
}

void WindowsHandleWatch::arm() {
    if (wait_ != nullptr || (loop_.quitting && loop_.quitting())) {
        return;
    }
    if (!RegisterWaitForSingleObject(&wait_, handle_, &WindowsHandleWatch::signalled, &post_,
                                     INFINITE, WT_EXECUTEONLYONCE)) {
        wait_ = nullptr;
        throw std::runtime_error("RegisterWaitForSingleObject failed with error " +
                                 std::to_string(GetLastError()));
    }
}

void WindowsHandleWatch::disarm() {
    if (wait_ != nullptr) {
        // Waits for a callback that is running: post_ must outlive it.
        UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
        wait_ = nullptr;
    }
}

void WindowsHandleWatch::ready() {
    disarm();  // fired once; the wait is freed here
    if (!on_ || running_ || (loop_.quitting && loop_.quitting())) {
        return;
    }
    // The message may be stale. This check would consume an auto-reset event's signal, so the
    // handle should be one that stays signalled.
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) {
        arm();  // taken meanwhile
        return;
    }
    running_ = true;
    // Copies: the handler may destroy this watch, and its function with it.
    const std::shared_ptr<bool> alive = alive_;
    const std::function<void()> onReady = onReady_;
    try {
        loop_.run(onReady);
    } catch (...) {
        // After destruction no member may be touched, running_ included.
        if (*alive) {
            running_ = false;
        }
        throw;
    }
    if (!*alive) {
        return;
    }
    running_ = false;
    if (on_) {
        arm();
    }
}

}  // namespace notchbox
