#include "notchbox/com/message_window_loop.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace notchbox::com {

namespace {

constexpr wchar_t kClassName[] = L"NotchboxMotrixTimerWindow";

std::runtime_error systemError(const char* call) {
    return std::runtime_error(std::string(call) + " failed with error " +
                              std::to_string(GetLastError()));
}

}  // namespace

class MessageWindowLoop::WindowTimer final : public levrix::Timer {
  public:
    WindowTimer(MessageWindowLoop& loop, UINT_PTR id) : loop_(loop), id_(id) {}
    ~WindowTimer() override {
        stop();
        loop_.timers_.erase(id_);
    }
    void setInterval(levrix::Millis ms) override {
        interval_ = ms;
        if (active_) {
            start();
        }
    }
    levrix::Millis interval() const override { return interval_; }
    void start() override {
        if (loop_.quitting_ || loop_.window_ == nullptr) {
            return;
        }
        // SetTimer on a running id restarts its interval from now.
        const auto ms = static_cast<UINT>(std::max<levrix::Millis>(
            USER_TIMER_MINIMUM, std::min<levrix::Millis>(interval_, USER_TIMER_MAXIMUM)));
        active_ = SetTimer(loop_.window_, id_, ms, nullptr) != 0;
    }
    void stop() override {
        if (active_) {
            KillTimer(loop_.window_, id_);
            active_ = false;
        }
    }
    bool isActive() const override { return active_; }

  private:
    MessageWindowLoop& loop_;
    UINT_PTR id_;
    levrix::Millis interval_ = 0;
    bool active_ = false;
};

MessageWindowLoop::MessageWindowLoop(HINSTANCE module) : start_(GetTickCount64()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MessageWindowLoop::windowProc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw systemError("RegisterClassExW");
    }
    window_ =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window_ == nullptr) {
        throw systemError("CreateWindowExW");
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindowLoop::~MessageWindowLoop() {
    // Timers still alive die with the window; their ticks can no longer come.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

void MessageWindowLoop::unregisterClass(HINSTANCE module) {
    UnregisterClassW(kClassName, module);
}

levrix::Millis MessageWindowLoop::now() const {
    return static_cast<levrix::Millis>(GetTickCount64() - start_);
}

std::unique_ptr<levrix::Timer> MessageWindowLoop::createTimer(std::function<void()> onTick) {
    const UINT_PTR id = nextId_++;
    timers_[id] = std::make_shared<std::function<void()>>(std::move(onTick));
    return std::make_unique<WindowTimer>(*this, id);
}

void MessageWindowLoop::delay(levrix::Millis ms) {
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(std::max<levrix::Millis>(ms, 0));
    while (!quitting_) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The host's loop must still see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG t = GetTickCount64();
        if (t >= deadline || quitting_) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - t), QS_ALLINPUT);
    }
}

void MessageWindowLoop::sleep(levrix::Millis ms) {
    if (ms > 0) {
        Sleep(static_cast<DWORD>(ms));
    }
}

void MessageWindowLoop::quit() {
    quitting_ = true;
    for (const auto& entry : timers_) {
        KillTimer(window_, entry.first);
    }
}

void MessageWindowLoop::tick(UINT_PTR id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    const auto onTick = it->second;
    IUnknown* const owner = owner_;
    if (owner == nullptr) {
        (*onTick)();
        return;
    }
    owner->AddRef();
    try {
        (*onTick)();
    } catch (...) {
        owner->Release();
        throw;
    }
    // May destroy the owner and this loop with it: nothing of this is touched after.
    owner->Release();
}

LRESULT CALLBACK MessageWindowLoop::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        auto* loop = reinterpret_cast<MessageWindowLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (loop != nullptr) {
            // Nothing may unwind through the host's message dispatch.
            try {
                loop->tick(static_cast<UINT_PTR>(wParam));
            } catch (const std::exception& e) {
                OutputDebugStringA(e.what());
            } catch (...) {
                OutputDebugStringA("Notchbox: unknown error in a timer tick");
            }
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace notchbox::com
