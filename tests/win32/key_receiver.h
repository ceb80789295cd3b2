#pragma once

// A top-level window that takes the keyboard focus and records the key
// messages that reach it, as a simulator's window would get them: the scan
// byte and the extended bit from lParam, and the message time.

#include <windows.h>

#include <string>
#include <vector>

namespace levrix::testing_win32 {

struct KeyMessage {
    bool down;
    unsigned scan;  // lParam bits 16-23
    bool extended;  // lParam bit 24
    unsigned vk;    // wParam
    LONG time;      // GetMessageTime(), milliseconds
    // The DirectInput key code a simulator derives: the scan byte, plus 128
    // for an extended key.
    unsigned directInputCode() const { return scan | (extended ? 0x80u : 0u); }
    bool operator==(const KeyMessage& o) const {
        return down == o.down && scan == o.scan && extended == o.extended;
    }
};

// "down 200 scan=0xc8 ext=0", the DirectInput code first.
std::string describe(const KeyMessage& key);

class KeyReceiver {
  public:
    // Creates, shows and focuses the window; throws std::runtime_error when
    // it cannot.
    explicit KeyReceiver(const wchar_t* title);
    ~KeyReceiver();
    KeyReceiver(const KeyReceiver&) = delete;
    KeyReceiver& operator=(const KeyReceiver&) = delete;

    HWND hwnd() const { return hwnd_; }
    bool hasFocus() const { return GetFocus() == hwnd_; }
    // Every key message dispatched to the window so far.
    const std::vector<KeyMessage>& keys() const { return keys_; }

  private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    HWND hwnd_ = nullptr;
    std::vector<KeyMessage> keys_;
};

}  // namespace levrix::testing_win32
