#pragma once

// A window on an X display that takes the keyboard focus and records the key
// events it receives with the server's timestamps: where a simulator would
// see LEVRIX's keys.

// Xlib defines None, Bool and True as macros: include it after gtest.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace levrix::testing_x {

struct KeyEvent {
    bool down;
    unsigned keycode;
    Time time;
};

class ReceivingWindow {
  public:
    // Opens the display and maps a window that takes the focus; display()
    // is nullptr when the display cannot be opened.
    explicit ReceivingWindow(const std::string& display);
    ~ReceivingWindow();
    ReceivingWindow(const ReceivingWindow&) = delete;
    ReceivingWindow& operator=(const ReceivingWindow&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }

    // No window manager: the window takes the focus itself (again, after
    // another program's window took it).
    void takeFocus();
    bool hasFocus() const;

    // The key events that arrive until count have come or timeout passes.
    std::vector<KeyEvent> keys(std::size_t count, std::chrono::milliseconds timeout);

    // Keycodes the server holds down now, on any window.
    std::vector<unsigned> keysDown() const;

  private:
    Display* display_;
    Window window_ = 0;
};

}  // namespace levrix::testing_x
