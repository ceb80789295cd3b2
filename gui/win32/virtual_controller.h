#pragma once

// A window that stands in for the train-cab controller on Windows:
// LEVRIX.exe --device virtual. Like the Linux program's, it owns a scripted
// device with one controller of the build's model and hands the program its
// QxeHid port. The five levers are track bars (0..255), the two switches
// track bars of three positions, the 44 buttons check boxes that hold the
// button while ticked; the LED digits and the speaker show what the control
// last wrote, and two buttons unplug and plug the controller.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "control/bindings/scripted_device.h"

namespace levrix::gui {

class Win32VirtualController {
  public:
    static constexpr const wchar_t* kClassName = L"LevrixVirtualController";
    // Raw switch bytes for positions 1, 2 and 3.
    static constexpr std::array<std::uint8_t, 3> kSwitchBytes = {0, 128, 255};

    // Creates the window, hidden. Throws std::runtime_error when it cannot.
    Win32VirtualController();
    ~Win32VirtualController();
    Win32VirtualController(const Win32VirtualController&) = delete;
    Win32VirtualController& operator=(const Win32VirtualController&) = delete;

    notchbox::QxeHid& device() { return device_; }
    HWND handle() const { return window_; }
    void show();

    // The controller was plugged in again (the program's deviceArrived()).
    std::function<void()> onPlugged;

    void unplug();
    void plug();

  private:
    static LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void outputReport(std::span<const std::uint8_t> report);
    void showOutputs();

    notchbox::ScriptedDevice device_;
    int controller_ = 0;
    bool plugged_ = true;
    bool speakerOn_ = false;
    std::array<std::uint8_t, 3> segments_{};
    HWND window_ = nullptr;
    HWND outputs_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace levrix::gui
