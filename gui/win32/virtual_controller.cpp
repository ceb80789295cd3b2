/*
 * Shows a VirtualControllerModel as a window of trackbars, check boxes, push buttons and a painted
 * digit display. Operator input comes through windowProc to handle(), which turns the control id
 * back into a number and calls the model; the model names the changed part through onChanged, and
 * redraw() copies that part's state into the controls. The constructor must create the window
 * before build() adds the children, and onChanged is connected last. The destructor disconnects it
 * first.
 */
#include "gui/win32/virtual_controller.h"

#include <commctrl.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "gui/led_digits.h"

namespace levrix::gui {

namespace {

using notchbox::VirtualControllerModel;

// Control ids: levers 100.., switches 200.., buttons 301..344.
constexpr int kLeverId = 100;
// Switch numbers start at 1 but these ids at the base itself: switch 1 has id 200, hence the - 1
// and + 1 where the two are converted.
constexpr int kSwitchId = 200;
// Button numbers are added as they are, so button 1 has id 301 and the base itself belongs to no
// control.
constexpr int kButtonId = 300;
constexpr int kUnplugId = 400;
constexpr int kPlugId = 401;
constexpr int kDigitsId = 402;
constexpr int kSpeakerId = 403;
constexpr int kPlugStateId = 404;
constexpr int kButtonColumns = 11;
// Used both to create the window and to work out its outer size; the two must agree or the client
// area comes out wrong. There is no sizing border, so the fixed positions in build() hold.
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX;

COLORREF colourRef(Rgb c) {
    return RGB(c.red, c.green, c.blue);
}

// Copies one char to one wchar_t, which is right for ASCII only; multi-byte text would come out as
// wrong characters.
std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

Win32VirtualController::Win32VirtualController() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system colour must be the colour's index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    WNDCLASSEXW digits{};
    digits.cbSize = sizeof digits;
    digits.lpfnWndProc = digitsProc;
    digits.hInstance = instance;
    digits.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    digits.lpszClassName = kDigitsClassName;
    RegisterClassExW(&digits);
    // The last argument hands this object to windowProc, which picks it up in WM_NCCREATE. The
    // size is provisional; build() sets the real one once the rows are placed.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"LEVRIX virtual controller",
                              kFrameStyle, 0, 0, 500, 420, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create the virtual controller's window");
    }
    build();
    model_.onChanged = [this](VirtualControllerModel::Part part) { redraw(part); };
}

Win32VirtualController::~Win32VirtualController() {
    // Disconnected first, so that no change in the model can start a redraw while the window is
    // going away.
    model_.onChanged = nullptr;
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    // Deleted after the window, because the child controls use the font until they are destroyed
    // and do not own it.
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
    for (std::size_t i = 0; i < VirtualControllerModel::kLevers.size(); ++i) {
        const std::string label = VirtualControllerModel::kLevers[i].label;
        // The labels are not looked up again, so they share the id -1.
        make(L"Static", widen(label).c_str(), SS_LEFT, 8, y + 4, 110, 16, -1);
        const HWND bar = make(TRACKBAR_CLASSW, L"", TBS_HORZ | WS_TABSTOP, 120, y, 360, 26,
                              kLeverId + static_cast<int>(i));
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
        SendMessageW(bar, TBM_SETPAGESIZE, 0, VirtualControllerModel::kLeverPageStep);
        y += 30;
    }
    for (int s = 1; s <= VirtualControllerModel::kSwitchCount; ++s) {
        const std::wstring label = L"Switch " + std::to_wstring(s);
        make(L"Static", label.c_str(), SS_LEFT, 8, y + 4, 110, 16, -1);
        const HWND bar = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP, 120, y,
                              120, 26, kSwitchId + s - 1);
        // Positions run from 1 here as in the model, so the trackbar's value passes between them
        // without a shift.
        SendMessageW(bar, TBM_SETRANGE, FALSE,
                     MAKELPARAM(1, VirtualControllerModel::kSwitchBytes.size()));
        y += 30;
    }
    // Fills the grid row by row, 11 to a row: button 12 gives row 11 / 11 = 1 and column 11 % 11 =
    // 0, so it stands at x = 8, 22 pixels below button 1.
    for (int b = 1; b <= notchbox::kButtonCount; ++b) {
        const int row = (b - 1) / kButtonColumns;
        const int column = (b - 1) % kButtonColumns;
        make(L"Button", std::to_wstring(b).c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, 8 + column * 44,
             y + row * 22, 42, 20, kButtonId + b);
    }
    // Rounds up to whole rows: 44 buttons give 54 / 11 = 4 rows, so y moves by 4 * 22 + 8 = 96; a
    // 45th button would add a fifth row.
    y += (notchbox::kButtonCount + kButtonColumns - 1) / kButtonColumns * 22 + 8;
    // Made without the helper above because digitsProc needs this object as the creation
    // parameter, where the helper passes null.
    CreateWindowExW(0, kDigitsClassName, L"", WS_CHILD | WS_VISIBLE, 8, y, kDigitsWidth,
                    kDigitsHeight, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDigitsId)), instance, this);
    make(L"Static", L"", SS_LEFT, 156, y + 8, 150, 16, kSpeakerId);
    make(L"Static", L"", SS_LEFT, 156, y + 32, 150, 16, kPlugStateId);
    make(L"Button", L"Unplug", BS_PUSHBUTTON | WS_TABSTOP, 320, y, 76, 24, kUnplugId);
    make(L"Button", L"Plug in", BS_PUSHBUTTON | WS_TABSTOP, 404, y, 76, 24, kPlugId);
    // This is the client area wanted. AdjustWindowRectEx grows it by the border and caption, which
    // makes left and top negative, so the outer size is taken as differences.
    RECT frame{0, 0, 490, y + kDigitsHeight + 8};
    AdjustWindowRectEx(&frame, kFrameStyle, FALSE, 0);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // onChanged is not connected yet, so the model's starting state is drawn here part by part.
    for (const auto part :
         {VirtualControllerModel::Part::Levers, VirtualControllerModel::Part::Switches,
          VirtualControllerModel::Part::Buttons, VirtualControllerModel::Part::Digits,
          VirtualControllerModel::Part::Speaker, VirtualControllerModel::Part::Plug}) {
        redraw(part);
    }
}

// Appears without taking the activation, so typing still goes to the window the operator was
// using.
void Win32VirtualController::show() {
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

// Setting a trackbar's position or a check mark by message sends no WM_HSCROLL or WM_COMMAND to
// the parent, so drawing the model's state does not feed back into the model.
void Win32VirtualController::redraw(VirtualControllerModel::Part part) {
    const auto item = [this](int id) { return GetDlgItem(window_, id); };
    switch (part) {
        case VirtualControllerModel::Part::Levers:
            for (std::size_t i = 0; i < VirtualControllerModel::kLevers.size(); ++i) {
                SendMessageW(item(kLeverId + static_cast<int>(i)), TBM_SETPOS, TRUE,
                             model_.lever(i));
            }
            break;
        case VirtualControllerModel::Part::Switches:
            for (int s = 1; s <= VirtualControllerModel::kSwitchCount; ++s) {
                SendMessageW(item(kSwitchId + s - 1), TBM_SETPOS, TRUE, model_.switchPosition(s));
            }
            break;
        case VirtualControllerModel::Part::Buttons:
            for (int b = 1; b <= notchbox::kButtonCount; ++b) {
                SendMessageW(item(kButtonId + b), BM_SETCHECK,
                             model_.buttonDown(b) ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            break;
        case VirtualControllerModel::Part::Digits:
            // The text names the patterns for screen readers; the face shows them.
            SetWindowTextW(item(kDigitsId), widen(describeDigits(model_.digits())).c_str());
            // New window text does not repaint this class by itself, so the face has to be
            // invalidated as well.
            InvalidateRect(item(kDigitsId), nullptr, FALSE);
            break;
        case VirtualControllerModel::Part::Speaker:
            SetWindowTextW(item(kSpeakerId), model_.speakerOn() ? L"Speaker on" : L"Speaker off");
            break;
        case VirtualControllerModel::Part::Plug:
            SetWindowTextW(item(kPlugStateId), model_.plugged() ? L"Plugged in" : L"Unplugged");
            // The two buttons are enabled in opposition: whichever would change nothing is greyed.
            EnableWindow(item(kUnplugId), model_.plugged() ? TRUE : FALSE);
            EnableWindow(item(kPlugId), model_.plugged() ? FALSE : TRUE);
            break;
    }
}

void Win32VirtualController::paintDigits(HDC dc, const RECT& face) const {
    const HBRUSH background = CreateSolidBrush(colourRef(kDigitsFace));
    FillRect(dc, &face, background);
    DeleteObject(background);
    const HBRUSH lit = CreateSolidBrush(colourRef(kSegmentLit));
    const HBRUSH dark = CreateSolidBrush(colourRef(kSegmentDark));
    // Without a pen Polygon fills the shape and draws no border line around it.
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const HGDIOBJ oldBrush = SelectObject(dc, dark);
    for (const DrawnSegment& segment :
         drawDigits(model_.digits(), face.right - face.left, face.bottom - face.top)) {
        // Holds six points, the number passed to Polygon; a segment's outline must have exactly
        // that many.
        POINT outline[6];
        for (std::size_t i = 0; i < segment.outline.size(); ++i) {
            // The outline is relative to the face's corner, so the corner is added; coordinates
            // round to the nearest pixel, 10.6 to 11.
            outline[i].x = face.left + std::lround(segment.outline[i].x);
            outline[i].y = face.top + std::lround(segment.outline[i].y);
        }
        SelectObject(dc, segment.lit ? lit : dark);
        Polygon(dc, outline, 6);
    }
    // The DC gets its old objects back before the brushes are deleted, since a brush must not be
    // deleted while selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(lit);
    DeleteObject(dark);
}

void Win32VirtualController::unplug() {
    model_.unplug();
}

void Win32VirtualController::plug() {
    // Read before the model changes, so that onPlugged is called only when the controller was
    // unplugged before, and not for a repeated plug().
    const bool wasPlugged = model_.plugged();
    model_.plug();
    if (!wasPlugged && onPlugged) {
        onPlugged();
    }
}

LRESULT CALLBACK Win32VirtualController::windowProc(HWND w, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
    // Stores the object passed to CreateWindowExW. Messages that arrive before this one find no
    // object and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32VirtualController*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(w, message, wParam, lParam);
    }
    // The last message of the window. Clearing window_ keeps the destructor from destroying it a
    // second time; handle() below still gets a valid handle through w.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    return self->handle(w, message, wParam, lParam);
}

LRESULT CALLBACK Win32VirtualController::digitsProc(HWND w, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* self =
        reinterpret_cast<const Win32VirtualController*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint run even without an object: an update region left standing
            // would bring WM_PAINT again and again.
            const HDC dc = BeginPaint(w, &ps);
            RECT face;
            GetClientRect(w, &face);
            if (self != nullptr) {
                self->paintDigits(dc, face);
            }
            EndPaint(w, &ps);
            return 0;
        }
        // The sender supplies its own DC in wParam, so the face is drawn there without BeginPaint.
        case WM_PRINTCLIENT: {
            RECT face;
            GetClientRect(w, &face);
            if (self != nullptr) {
                self->paintDigits(reinterpret_cast<HDC>(wParam), face);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the face is painted whole
        case WM_NCDESTROY:
            SetWindowLongPtrW(w, GWLP_USERDATA, 0);
            return DefWindowProcW(w, message, wParam, lParam);
        default:
            return DefWindowProcW(w, message, wParam, lParam);
    }
}

LRESULT Win32VirtualController::handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_HSCROLL: {
            const auto bar = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(bar);
            // Asked of the trackbar itself, because wParam carries the position only for some of
            // the scroll requests, such as dragging the thumb.
            const auto value = static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0));
            if (id >= kLeverId &&
                id < kLeverId + static_cast<int>(VirtualControllerModel::kLevers.size())) {
                model_.setLever(static_cast<std::size_t>(id - kLeverId), value);
            } else if (id >= kSwitchId && id < kSwitchId + VirtualControllerModel::kSwitchCount) {
                model_.setSwitch(id - kSwitchId + 1, value);
            }
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == kUnplugId) {
                unplug();
            } else if (id == kPlugId) {
                plug();
            } else if (id > kButtonId && id <= kButtonId + notchbox::kButtonCount) {
                // An automatic check box has already flipped its mark when the click is reported,
                // so this reads the new state. Id 312, for example, passes it on as button 12.
                const bool down =
                    SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0) == BST_CHECKED;
                model_.setButton(id - kButtonId, down);
            }
            return 0;
        }
        default:
            return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace levrix::gui
