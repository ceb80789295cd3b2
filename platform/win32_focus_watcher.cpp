#include "platform/win32_focus_watcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32_text.h"
#include "runtime/ascii.h"

namespace levrix {

// A set hook and the watcher it tells. The hook's procedure is a plain
// function, called only on the thread that set the hook (the loop's, taking
// its messages): it finds its watcher in the list of set hooks, which only
// that thread touches.
struct Win32FocusWatcher::Hook {
    HWINEVENTHOOK handle = nullptr;
    Win32FocusWatcher* watcher = nullptr;

    static std::vector<Hook*>& set() {
        static std::vector<Hook*> hooks;
        return hooks;
    }

    static void CALLBACK proc(HWINEVENTHOOK hook, DWORD event, HWND, LONG, LONG, DWORD, DWORD) {
        if (event != EVENT_SYSTEM_FOREGROUND) {
            return;
        }
        for (Hook* h : set()) {
            if (h->handle == hook) {
                h->watcher->check();
                return;
            }
        }
    }

    explicit Hook(Win32FocusWatcher* w) : watcher(w) {
        // Out of context: no library is loaded into other processes, and the
        // events come to this thread's message loop. LEVRIX's own process is
        // not skipped.
        handle = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &proc,
                                 0, 0, WINEVENT_OUTOFCONTEXT);
        if (handle != nullptr) {
            set().push_back(this);
        }
    }

    ~Hook() {
        if (handle != nullptr) {
            UnhookWinEvent(handle);
            auto& hooks = set();
            hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
        }
    }
};

std::string programFileNameOf(void* window) {
    const HWND w = static_cast<HWND>(window);
    DWORD pid = 0;
    if (w == nullptr || GetWindowThreadProcessId(w, &pid) == 0 || pid == 0) {
        return {};
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    DWORD size = 0;
    BOOL ok = FALSE;
    // A path longer than MAX_PATH (a long-path-aware system) fails with a
    // short buffer; the longest a path can be is 32767 characters.
    for (; !ok && path.size() <= 32768; path.resize(path.size() * 4)) {
        size = static_cast<DWORD>(path.size());
        ok = QueryFullProcessImageNameW(process, 0, path.data(), &size);
        if (!ok && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
    }
    CloseHandle(process);
    if (!ok) {
        return {};
    }
    path.resize(size);
    const std::size_t slash = path.find_last_of(L"\\/");
    return narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

bool Win32FocusWatcher::runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Win32FocusWatcher::Win32FocusWatcher(EventLoop& loop, Millis pollMs)
    : loop_(loop), pollMs_(pollMs) {}

Win32FocusWatcher::~Win32FocusWatcher() {
    stop();
}

void Win32FocusWatcher::watch(std::string programName, std::function<void(bool)> onChange) {
    if (!hook_) {
        hook_ = std::make_unique<Hook>(this);
    }
    // Where the system sets no hook, the timer alone follows the foreground.
    const Millis period = hook_->handle != nullptr ? pollMs_ : kFallbackPollMs;
    if (period > 0) {
        if (!poll_) {
            poll_ = loop_.createTimer([this] { check(); });
        }
        poll_->setInterval(period);
    }
    programName_ = std::move(programName);
    onChange_ = std::move(onChange);
    watching_ = true;
    if (poll_) {
        poll_->start();
    }
    // The state now, told even when it is the same as the last watch's.
    checkAgain_ = false;
    focused_ = lookAtForeground();
    tell(focused_);
    if (checkAgain_) {
        check();
    }
}

void Win32FocusWatcher::stop() {
    watching_ = false;
    onChange_ = nullptr;
    checkAgain_ = false;
    // Stopped, not destroyed: stop() may come from within the timer's tick.
    if (poll_) {
        poll_->stop();
    }
    hook_.reset();
}

bool Win32FocusWatcher::polling() const {
    return poll_ != nullptr && poll_->isActive();
}

void Win32FocusWatcher::tell(bool focused) {
    // A copy: the handler may stop this watch or start another.
    const std::function<void(bool)> onChange = onChange_;
    struct Telling {
        bool& flag;
        bool was;
        ~Telling() { flag = was; }
    } telling{telling_, std::exchange(telling_, true)};
    onChange(focused);
}

bool Win32FocusWatcher::lookAtForeground() {
    const HWND window = GetForegroundWindow();
    lookedAt_ = window;
    return equalsIgnoringAsciiCase(programFileNameOf(window), programName_);
}

bool Win32FocusWatcher::focusedNow() {
    if (!watching_) {
        return focused_;
    }
    if (GetForegroundWindow() != lookedAt_) {
        // Moved since the last look, and not told yet.
        focused_ = lookAtForeground();
    }
    return focused_;
}

void Win32FocusWatcher::check() {
    if (!watching_) {
        return;
    }
    if (telling_) {
        // A handler that takes messages (a dialog) must not be entered again.
        checkAgain_ = true;
        return;
    }
    do {
        checkAgain_ = false;
        const bool now = lookAtForeground();
        if (now == focused_) {
            continue;
        }
        focused_ = now;
        tell(now);
    } while (checkAgain_ && watching_);
}

}  // namespace levrix
