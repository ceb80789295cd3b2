/*
 * Records the key messages dispatched to a plain top-level window. The constructor passes its own
 * address to CreateWindowExW; the window procedure keeps that address with the window at
 * WM_NCCREATE and looks it up for later messages, so keys land in the right object's list. The
 * creating thread must run a message loop, or no posted key arrives.
 */
#include "key_receiver.h"

#include <cstdio>
#include <stdexcept>

namespace levrix::testing_win32 {

std::string describe(const KeyMessage& key) {
    // Scan 0x48 with the extended bit gives "down 200 scan=0x48 ext=1"; a plain 0xc8 gives 200
    // too, so scan and ext tell the two apart.
    char text[64];
    std::snprintf(text, sizeof text, "%s %u scan=0x%02x ext=%d", key.down ? "down" : "up",
                  key.directInputCode(), key.scan, key.extended ? 1 : 0);
    return text;
}

KeyReceiver::KeyReceiver(const wchar_t* title) {
    // Initialised once per process, so a second receiver reuses the class instead of registering
    // it again.
    static const wchar_t* const className = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &KeyReceiver::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"LevrixKeyReceiver";
        RegisterClassW(&wc);
        return wc.lpszClassName;
    }();
    hwnd_ = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 50, 50, 320, 200, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        throw std::runtime_error("CreateWindowExW failed: " + std::to_string(GetLastError()));
    }
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
}

KeyReceiver::~KeyReceiver() {
    // Must run on the thread that created the window; proc is still called in here, while keys_ is
    // alive.
    DestroyWindow(hwnd_);
}

LRESULT CALLBACK KeyReceiver::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<KeyReceiver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (self) {
                self->keys_.push_back(KeyMessage{msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN,
                                                 static_cast<unsigned>((lp >> 16) & 0xFF),
                                                 ((lp >> 24) & 1) != 0, static_cast<unsigned>(wp),
                                                 GetMessageTime()});
            }
            // Not passed to DefWindowProcW, so F10 or Alt+F4 is recorded without opening a menu or
            // closing the window.
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace levrix::testing_win32
