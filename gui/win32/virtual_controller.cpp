#include "gui/win32/virtual_controller.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "control/controller_ids.h"
#include "control/motrix.h"

namespace levrix::gui {

namespace {

struct LeverRow {
    const wchar_t* label;
    int offset;
};
constexpr std::array<LeverRow, 5> kLevers = {{
    {L"Reverser", notchbox::report::kReverser},
    {L"Throttle", notchbox::report::kThrottle},
    {L"Automatic brake", notchbox::report::kAutoBrake},
    {L"Independent brake", notchbox::report::kIndBrake},
    {L"Bail-off", notchbox::report::kBailOff},
}};
constexpr std::array<int, 2> kSwitchOffsets = {notchbox::report::kSwitch1,
                                               notchbox::report::kSwitch2};

// Control ids: levers 100.., switches 200.., buttons 301..344.
constexpr int kLeverId = 100;
constexpr int kSwitchId = 200;
constexpr int kButtonId = 300;
constexpr int kUnplugId = 400;
constexpr int kPlugId = 401;
constexpr int kButtonCount = 44;
constexpr int kButtonColumns = 11;

// The digit a seven-segment pattern shows (bits 0..6 = segments a..g), or a
// blank for none, '?' for another pattern.
wchar_t digitOf(std::uint8_t segments) {
    constexpr std::array<std::uint8_t, 10> kDigits = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                      0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const auto pattern = static_cast<std::uint8_t>(segments & 0x7F);
    if (pattern == 0) {
        return L' ';
    }
    if (pattern == 0x40) {
        return L'-';
    }
    for (std::size_t d = 0; d < kDigits.size(); ++d) {
        if (kDigits[d] == pattern) {
            return static_cast<wchar_t>(L'0' + d);
        }
    }
    return L'?';
}

}  // namespace

Win32VirtualController::Win32VirtualController() {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.usageCode = notchbox::ControllerUsageCode;
    controller_ = device_.addDevice(hardware);
    device_.onWrite = [this](std::span<const std::uint8_t> report) { outputReport(report); };

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"LEVRIX virtual controller",
                              WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX, 0, 0, 500, 420, nullptr,
                              nullptr, instance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create the virtual controller's window");
    }
    build();
}

Win32VirtualController::~Win32VirtualController() {
    device_.onWrite = nullptr;
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
}

void Win32VirtualController::build() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    const auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
                          int h, int id) {
        const HWND c =
            CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return c;
    };
    int y = 8;
    for (std::size_t i = 0; i < kLevers.size(); ++i) {
        make(L"Static", kLevers[i].label, SS_LEFT, 8, y + 4, 110, 16, -1);
        const HWND bar = make(TRACKBAR_CLASSW, L"", TBS_HORZ | WS_TABSTOP, 120, y, 360, 26,
                              kLeverId + static_cast<int>(i));
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
        SendMessageW(bar, TBM_SETPAGESIZE, 0, 16);
        y += 30;
    }
    for (std::size_t i = 0; i < kSwitchOffsets.size(); ++i) {
        const std::wstring label = L"Switch " + std::to_wstring(i + 1);
        make(L"Static", label.c_str(), SS_LEFT, 8, y + 4, 110, 16, -1);
        const HWND bar = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP, 120, y,
                              120, 26, kSwitchId + static_cast<int>(i));
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(1, 3));
        SendMessageW(bar, TBM_SETPOS, TRUE, 1);
        y += 30;
    }
    for (int b = 1; b <= kButtonCount; ++b) {
        const int row = (b - 1) / kButtonColumns;
        const int column = (b - 1) % kButtonColumns;
        make(L"Button", std::to_wstring(b).c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, 8 + column * 44,
             y + row * 22, 42, 20, kButtonId + b);
    }
    y += 4 * 22 + 8;
    outputs_ = make(L"Static", L"", SS_LEFT, 8, y + 4, 300, 16, -1);
    make(L"Button", L"Unplug", BS_PUSHBUTTON | WS_TABSTOP, 320, y, 76, 24, kUnplugId);
    make(L"Button", L"Plug in", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 404, y, 76, 24, kPlugId);
    RECT frame{0, 0, 490, y + 36};
    AdjustWindowRectEx(&frame, WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX, FALSE, 0);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    showOutputs();
}

void Win32VirtualController::show() {
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

void Win32VirtualController::showOutputs() {
    std::wstring text = L"LED \"";
    for (const std::uint8_t s : segments_) {
        text.push_back(digitOf(s));
    }
    text += L"\"   speaker ";
    text += speakerOn_ ? L"on" : L"off";
    text += plugged_ ? L"   plugged in" : L"   unplugged";
    SetWindowTextW(outputs_, text.c_str());
}

void Win32VirtualController::outputReport(std::span<const std::uint8_t> report) {
    // A device that is gone or not opened shows nothing of what is written.
    if (!plugged_ || !device_.isOpen(controller_) || report.size() < 2) {
        return;
    }
    if (report[1] == notchbox::report::kLedCommand &&
        report.size() >= static_cast<std::size_t>(notchbox::report::kLedLength)) {
        // Bytes 2, 3, 4 carry units, tens, hundreds.
        segments_ = {report[4], report[3], report[2]};
    } else if (report[1] == notchbox::report::kSpeakerCommand &&
               report.size() >= static_cast<std::size_t>(notchbox::report::kSpeakerLength)) {
        speakerOn_ = report[7] != 0;
    }
    showOutputs();
}

void Win32VirtualController::unplug() {
    if (!plugged_) {
        return;
    }
    plugged_ = false;
    device_.unplug(controller_);
    EnableWindow(GetDlgItem(window_, kUnplugId), FALSE);
    EnableWindow(GetDlgItem(window_, kPlugId), TRUE);
    showOutputs();
}

void Win32VirtualController::plug() {
    if (plugged_) {
        return;
    }
    plugged_ = true;
    device_.plug(controller_);
    EnableWindow(GetDlgItem(window_, kUnplugId), TRUE);
    EnableWindow(GetDlgItem(window_, kPlugId), FALSE);
    showOutputs();
    if (onPlugged) {
        onPlugged();
    }
}

LRESULT CALLBACK Win32VirtualController::windowProc(HWND w, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32VirtualController*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(w, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    return self->handle(w, message, wParam, lParam);
}

LRESULT Win32VirtualController::handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_HSCROLL: {
            const auto bar = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(bar);
            const auto value = static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0));
            if (id >= kLeverId && id < kLeverId + static_cast<int>(kLevers.size())) {
                device_.setStateByte(controller_,
                                     kLevers[static_cast<std::size_t>(id - kLeverId)].offset,
                                     static_cast<std::uint8_t>(value));
            } else if (id >= kSwitchId && id < kSwitchId + 2 && value >= 1 && value <= 3) {
                device_.setStateByte(controller_,
                                     kSwitchOffsets[static_cast<std::size_t>(id - kSwitchId)],
                                     kSwitchBytes[static_cast<std::size_t>(value - 1)]);
            }
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == kUnplugId) {
                unplug();
            } else if (id == kPlugId) {
                plug();
            } else if (id > kButtonId && id <= kButtonId + kButtonCount) {
                const int button = id - kButtonId;
                const bool down =
                    SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0) == BST_CHECKED;
                const int offset = notchbox::report::kButtons + (button - 1) / 8;
                const auto mask = static_cast<std::uint8_t>(1u << ((button - 1) % 8));
                const std::uint8_t old =
                    device_.state(controller_).at(static_cast<std::size_t>(offset));
                device_.setStateByte(controller_, offset,
                                     down ? std::uint8_t(old | mask) : std::uint8_t(old & ~mask));
            }
            return 0;
        }
        default:
            return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace levrix::gui
