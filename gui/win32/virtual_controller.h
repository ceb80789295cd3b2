#pragma once

// A window that stands in for the train-cab controller on Windows:
// LEVRIX.exe --device virtual. Like the Linux program's, it draws the
// virtual controller's model and hands its actions to it; the model hands
// the program its QxeHid port. The five levers are track bars (0..255), the
// two switches track bars of three positions, the 44 buttons check boxes
// that hold the button while ticked; the LED digits are drawn as the Linux
// program draws them, beside the speaker and the plug state, and two
// buttons unplug and plug the controller.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>

#include "control/bindings/virtual_controller_model.h"

namespace levrix::gui {

class Win32VirtualController {
  public:
    static constexpr const wchar_t* kClassName = L"LevrixVirtualController";
    static constexpr const wchar_t* kDigitsClassName = L"LevrixLedDigits";

    // Creates the window, hidden. Throws std::runtime_error when it cannot.
    Win32VirtualController();
    ~Win32VirtualController();
    Win32VirtualController(const Win32VirtualController&) = delete;
    Win32VirtualController& operator=(const Win32VirtualController&) = delete;

    notchbox::QxeHid& device() { return model_.device(); }
    HWND handle() const { return window_; }
    void show();

    // The controller was plugged in again (the program's deviceArrived()).
    std::function<void()> onPlugged;

    void unplug();
    void plug();

  private:
    static LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK digitsProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    // Redraws what the model says changed.
    void redraw(notchbox::VirtualControllerModel::Part part);
    void paintDigits(HDC dc, const RECT& face) const;

    notchbox::VirtualControllerModel model_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace levrix::gui
