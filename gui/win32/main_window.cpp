/*
 * Builds the program's main window from the layout table as native Win32 controls and keeps them
 * in step with the form model in both directions. A change in the model reaches refresh() through
 * onStateChanged and is copied to the control; an operator's action arrives at handle() as a
 * message, goes to the model through command() or scroll(), and the control is then redrawn from
 * what the model made of it. The updating_ flag separates the two paths, so that a control changed
 * by refresh() is not taken for an operator's action. Layout values are in 96 DPI pixels and pass
 * through scaled(); a DPI change sets dpi_, empties the font cache and runs layout() again. The
 * window works on the thread that made it, where a message hook adds dialog-style keyboard
 * navigation.
 */
#include "gui/win32/main_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "app/ui/controls.h"
#include "app/ui/form_layout.h"
#include "app/ui/main_form.h"
#include "gui/win32/art.h"
#include "platform/win32_text.h"

namespace levrix::gui {

namespace {

// Panels have a class of their own because a plain Static would not pass its children's messages
// on to the main window, as panelProc does.
constexpr wchar_t kPanelClass[] = L"LevrixPanel";
// Without WS_THICKFRAME and WS_MAXIMIZEBOX the operator cannot resize the window, so layout() is
// needed only at the start and on a DPI change. windowRectFor() computes the frame from the same
// constant; another style at creation would make the client area the wrong size.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The only main window of the process, for the keyboard hook.
Win32MainWindow* current = nullptr;

COLORREF colourRef(ui::Rgb c) {
    return RGB(c.r, c.g, c.b);
}

// Functions of newer Windows versions, looked up so that the program still
// starts where they are missing (the window then stays at 96 DPI).
UINT windowDpi(HWND w) {
    using Fn = UINT(WINAPI*)(HWND);
    // Looked up once, at the first call; the static keeps the result, null included. The cast
    // through void* avoids a warning about converting between unlike function pointer types.
    static const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (fn != nullptr && w != nullptr) {
        const UINT dpi = fn(w);
        if (dpi != 0) {
            return dpi;
        }
    }
    // The resolution of the whole screen stands in where the window's own cannot be had.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Outer window rectangle for a client area of the given size in device pixels. Its left and top
// usually come out negative, as the frame lies around a client area at (0, 0); callers use just
// the differences, right - left and bottom - top.
RECT windowRectFor(int clientWidth, int clientHeight, UINT dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    // The older call knows nothing of the DPI asked for, so it serves only where the newer one is
    // missing or fails.
    if (fn == nullptr || !fn(&r, kWindowStyle, FALSE, 0, dpi)) {
        AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0);
    }
    return r;
}

// Called by EnumFontFamiliesExW for each font that matches. Bit 0x8000 marks that something was
// found even if its type is 0. A raster font (1) and a TrueType font (4) of one family add up to
// 0x8005, which installedFont() returns as 5.
int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD type, LPARAM found) {
    // A family may come as a raster and a TrueType font: keep every kind.
    *reinterpret_cast<DWORD*>(found) |= type | 0x8000;
    // Nonzero goes on with the enumeration; stopping at the first match could miss the TrueType
    // variant.
    return 1;
}

// The font type of an installed family (TRUETYPE_FONTTYPE ...), or
// std::nullopt when it is not installed.
std::optional<DWORD> installedFont(const wchar_t* family) {
    // The zeroed structure leaves the last character of lfFaceName null, so a name cut off at
    // LF_FACESIZE - 1 characters is still terminated.
    LOGFONTW lf{};
    // DEFAULT_CHARSET matches the family in whatever character set it has.
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
    DWORD found = 0;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &lf, fontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    if (found == 0) {
        return std::nullopt;
    }
    return found & ~DWORD{0x8000};
}

// The layout's family when the system has it as a scalable font. A raster
// "MS Sans Serif" has only a few sizes: a caption drawn a pixel smaller to fit
// would jump to a far smaller one, and it would not scale with the DPI. Its
// TrueType twin comes next, then fonts of about its width (Wine offers
// Liberation Sans for Arial), then Tahoma, which is wider.
std::wstring chooseFontFamily() {
    // A family that is installed as a raster font only does not end the search here; it is kept as
    // a last resort for the return at the end.
    const std::wstring layoutFamily = widen(ui::windowLayout().fontFamily);
    const auto layoutType = installedFont(layoutFamily.c_str());
    if (layoutType && (*layoutType & TRUETYPE_FONTTYPE) != 0) {
        return layoutFamily;
    }
    for (const wchar_t* family :
         {L"Microsoft Sans Serif", L"Arial", L"Liberation Sans", L"Tahoma"}) {
        const auto type = installedFont(family);
        if (type && (*type & TRUETYPE_FONTTYPE) != 0) {
            return family;
        }
    }
    // "MS Shell Dlg" is not a font file but a name Windows maps to a real font, so CreateFontW
    // gets a usable face even if none of the families above was found.
    return layoutType ? layoutFamily : L"MS Shell Dlg";
}

// Width in device pixels of one line of text. The font has to be the scaled one from font(), or
// the result cannot be compared with scaled() widths.
int textWidth(HWND w, HFONT font, const std::wstring& text) {
    const HDC dc = GetDC(w);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The font goes out of the context before that is released, since it belongs to the fonts_
    // cache and may be deleted later.
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return size.cx;
}

// Reads a control's text back. The extra character is for the null that GetWindowTextW writes;
// resize() then cuts to the number really copied, because the length asked for first may be larger
// than the text.
std::wstring windowText(HWND w) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

// The art of one picture at 1x and 2x, premultiplied for AlphaBlend.
struct Win32MainWindow::Picture {
    // Width and height are those of the bitmap itself, not of the place it is drawn in: art of 20
    // by 10 at scale 2 is stored as 40 by 20.
    struct Scale {
        HBITMAP bitmap = nullptr;
        int width = 0;
        int height = 0;
    };
    Scale one;
    Scale two;

    // The Picture owns its bitmaps. Image lists and pattern brushes made from them hold copies, so
    // they do not depend on the order of destruction.
    ~Picture() {
        for (const Scale* s : {&one, &two}) {
            if (s->bitmap != nullptr) {
                DeleteObject(s->bitmap);
            }
        }
    }
    // The bitmap for a DPI: the 2x art from 1.5 times upwards.
    const Scale& forDpi(UINT dpi) const { return dpi >= 144 && two.bitmap != nullptr ? two : one; }
};

// Ties one row of the layout table to its native control and, if there is one, to its model
// control. Views live on the heap in views_ until the window object ends, so the raw pointers to
// them in byName_, byControl_ and `under` stay valid while views_ grows.
struct Win32MainWindow::View {
    // Points into the table behind ui::formLayout(), which therefore has to outlive the window.
    const ui::ControlLayout* layout = nullptr;
    int id = 0;
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    // Null when the model has no control of this name; command() and scroll() then ignore the
    // view, and drawItem() falls back on the layout's colour.
    ui::Control* control = nullptr;
    // The picture a label lies on: the label is drawn on that part of it.
    View* under = nullptr;
    // Made by controlColour() when first needed and dropped by layout(), because the picture's
    // size in pixels changes with the DPI. Owned by this view.
    HBRUSH underBrush = nullptr;
    // Font height in pixels at 96 DPI, after fitting the caption.
    int fontPixels = 0;
};

// The order matters: the window must exist before its DPI can be asked for, DPI and font family
// must be known before layout() makes fonts, and the controls must be built before layout() places
// them. Failure to create the window or one of its controls throws.
Win32MainWindow::Win32MainWindow(MainForm& form) : form_(form) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // ICC_WIN95_CLASSES includes the tooltip class that is used further down.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one in place of a brush handle; the one
    // is added so that index 0 differs from null.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    wc.hIcon = LoadIconW(instance, L"LEVRIX");
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"LEVRIX", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&wc);  // fails harmlessly when registered already
    WNDCLASSEXW pc{};
    pc.cbSize = sizeof pc;
    pc.lpfnWndProc = panelProc;
    pc.hInstance = instance;
    pc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    pc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    pc.lpszClassName = kPanelClass;
    RegisterClassExW(&pc);

    for (const ArtResource& art : artResources()) {
        // The 1x and 2x art of a picture share one name, so the second resource found fills the
        // other half of the same Picture.
        auto& picture = pictures_[std::string(art.name)];
        if (!picture) {
            picture = std::make_unique<Picture>();
        }
        const HBITMAP bitmap = loadArt(art);
        Picture::Scale& scale = art.scale == 2 ? picture->two : picture->one;
        scale = {bitmap, art.width * art.scale, art.height * art.scale};
    }

    const ui::WindowLayout& wl = ui::windowLayout();
    const std::wstring caption = widen(form_.caption());
    // Created hidden and with the unscaled client size as a provisional outer size; the real size
    // is set below, once the DPI is known. The last argument hands this object to windowProc, and
    // WS_EX_CONTROLPARENT lets Tab navigation go down into the child windows.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, caption.c_str(), kWindowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, wl.clientWidth, wl.clientHeight,
                              nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create the main window (CreateWindowExW failed with " +
                                 std::to_string(GetLastError()) + ")");
    }
    dpi_ = windowDpi(window_);
    fontFamily_ = chooseFontFamily();
    build();
    this->layout();
    // bind() connects the controls to the model but copies only a scroll bar's range, so the state
    // the model already has is brought over once here.
    refreshAll();

    // Size for the DPI, centred on the work area of the window's monitor.
    const RECT frame = windowRectFor(scaled(wl.clientWidth), scaled(wl.clientHeight), dpi_);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    int x = area.left;
    int y = area.top;
    if (wl.centred) {
        // Never left of the work area: for an area from 0 to 1000 and a window 1200 wide, centring
        // gives -100 and the maximum makes it 0. The next line keeps the title bar reachable in
        // the same way.
        x = std::max<int>(area.left, (area.left + area.right - width) / 2);
        y = std::max<int>(area.top, (area.top + area.bottom - height) / 2);
    }
    SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    // Owned by window_, so it is destroyed together with it and needs no clean-up in the
    // destructor.
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
    if (tooltip_ != nullptr) {
        for (HWND tool : {window_, child("Shape7")}) {
            if (tool == nullptr) {
                continue;
            }
            TOOLINFOW ti{};
            ti.cbSize = sizeof ti;
            // TTF_IDISHWND says that uId is a window handle. TTF_SUBCLASS lets the tooltip watch
            // that window's mouse messages itself, so no message has to be relayed to it.
            ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            ti.hwnd = window_;
            ti.uId = reinterpret_cast<UINT_PTR>(tool);
            // The text comes later from setConnectionText(), which finds the tool again by the
            // same pair of hwnd and uId.
            ti.lpszText = const_cast<wchar_t*>(L"");
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }

    // Tab, the arrow keys, Enter and the mnemonics move between the children
    // as in a dialog, whichever message loop runs the program.
    current = this;
    // Tied to this thread alone, so it sees what this thread's message loop fetches. `current` is
    // set first because the hook reads it.
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, keyboardHook, nullptr, GetCurrentThreadId());
}

// Unties the model and the hook first, then destroys the window, and only then deletes the fonts,
// brushes and image lists its controls were using.
Win32MainWindow::~Win32MainWindow() {
    // The model outlives the window: it must not call into destroyed children.
    for (ui::Control* c : form_.controls()) {
        c->onStateChanged = nullptr;
    }
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
    if (current == this) {
        current = nullptr;
    }
    // Null when the operator has closed the window already: WM_NCDESTROY cleared it, and the
    // handle must not be destroyed twice.
    if (window_ != nullptr) {
        const HWND w = window_;
        // Destroying the window sends WM_DESTROY, which would call onClosed; a window that goes
        // away with its object must not report that to its owner any more.
        onClosed = nullptr;
        DestroyWindow(w);
    }
    for (auto& [height, font] : fonts_) {
        DeleteObject(font);
    }
    for (auto& [colour, brush] : brushes_) {
        DeleteObject(brush);
    }
    for (auto& view : views_) {
        if (view->underBrush != nullptr) {
            DeleteObject(view->underBrush);
        }
    }
    // A button does not own the image list it shows, so the lists kept by setGlyph() are freed
    // here.
    for (auto& [name, list] : glyphs_) {
        ImageList_Destroy(list);
    }
}

// Null for an unknown name. While build() runs, it finds only the controls created so far.
HWND Win32MainWindow::child(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second->hwnd;
}

// Layout pixels to device pixels, rounded to the nearest by MulDiv: 13 stays 13 at 96 DPI, becomes
// 16 at 120 (16.25) and 20 at 144 (19.5).
int Win32MainWindow::scaled(int value) const {
    return MulDiv(value, static_cast<int>(dpi_), 96);
}

// Takes a height at 96 DPI and caches the font under its scaled height, so the handle belongs to
// fonts_ and callers must not delete it. A change of fontFamily_ needs the cache emptied, since
// the key does not include the family.
HFONT Win32MainWindow::font(int pixelHeight) {
    const int height = scaled(pixelHeight);
    auto& f = fonts_[height];
    if (f == nullptr) {
        // A negative height asks for the height of the characters; a positive one would mean the
        // whole cell with its internal leading and give smaller letters.
        f = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, fontFamily_.c_str());
    }
    return f;
}

const Win32MainWindow::Picture* Win32MainWindow::picture(std::string_view name) const {
    const auto it = pictures_.find(name);
    return it == pictures_.end() ? nullptr : it->second.get();
}

Win32MainWindow::View* Win32MainWindow::viewOf(HWND hwnd) {
    return viewOf(GetDlgCtrlID(hwnd));
}

// Reverses the numbering of build(): the control in row i of the table has the id kFirstControlId
// + i. An id outside that range gives null, which callers have to expect.
Win32MainWindow::View* Win32MainWindow::viewOf(int id) {
    const int index = id - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(views_.size())) {
        return nullptr;
    }
    return views_[static_cast<std::size_t>(index)].get();
}

// Creates one native control for each row of the layout table, in table order, with unscaled
// positions; layout() gives them their final place, size and font.
void Win32MainWindow::build() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto table = ui::formLayout();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ui::ControlLayout& l = table[i];
        auto view = std::make_unique<View>();
        view->layout = &l;
        view->id = kFirstControlId + static_cast<int>(i);
        // A panel has to stand in the table before the controls on it. Otherwise child() gives
        // null here, a WS_CHILD window cannot be created without a parent, and the throw below
        // ends the start.
        view->parent = l.panel.empty() ? window_ : child(l.panel);
        view->fontPixels = ui::pointsToPixels(l.fontPoints);

        const wchar_t* cls = L"Static";
        DWORD style = WS_CHILD | (l.visible ? WS_VISIBLE : 0);
        DWORD exStyle = 0;
        using K = ui::LayoutKind;
        switch (l.kind) {
            case K::Panel:
                cls = kPanelClass;
                style |= WS_CLIPCHILDREN;
                exStyle = WS_EX_CONTROLPARENT;
                break;
            case K::Label:
                // SS_NOPREFIX shows an ampersand in a label as it is instead of underlining the
                // next character.
                style |= SS_LEFT | SS_NOPREFIX;
                break;
            case K::Button:
                cls = L"Button";
                style |= BS_PUSHBUTTON | WS_TABSTOP;
                break;
            case K::RadioButton:
                cls = L"Button";
                // Not automatic: the model decides which one is selected, and
                // may select none.
                style |= BS_RADIOBUTTON | WS_TABSTOP;
                break;
            case K::CheckBox:
                cls = L"Button";
                // As with the radio button, a click does not change the mark by itself; command()
                // asks the model and refresh() sets it.
                style |= BS_CHECKBOX | WS_TABSTOP;
                break;
            case K::ComboBox:
                cls = L"ComboBox";
                style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
                break;
            case K::Edit:
                cls = L"Edit";
                style |= ES_AUTOHSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case K::ScrollBar:
                cls = L"ScrollBar";
                style |= SBS_HORZ | WS_TABSTOP;
                break;
            case K::Lamp:
                // SS_NOTIFY: the lamp takes the mouse, for its tooltip.
                style |= SS_OWNERDRAW | SS_NOTIFY;
                break;
            case K::Line:
                style |= SS_OWNERDRAW;
                break;
            case K::Image:
                // Labels lying on the picture draw their part of it themselves.
                style |= SS_OWNERDRAW | WS_CLIPSIBLINGS;
                break;
        }
        const std::wstring caption = widen(l.caption);
        view->hwnd = CreateWindowExW(
            exStyle, cls, caption.c_str(), style, l.x, l.y, l.width, l.height, view->parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(view->id)), instance, nullptr);
        if (view->hwnd == nullptr) {
            throw std::runtime_error("cannot create the control " + std::string(l.name));
        }
        if (l.kind == K::RadioButton || l.kind == K::CheckBox) {
            // Drawn without the visual style, which would ignore the caption's
            // colour.
            SetWindowTheme(view->hwnd, L"", L"");
        }
        if (l.kind == K::Image) {
            // Below the labels that lie on it.
            SetWindowPos(view->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        byName_.emplace(std::string(l.name), view.get());
        // Taken before the move below: the vector then owns the View, but the object itself stays
        // where it is.
        View& v = *view;
        views_.push_back(std::move(view));
        // Rows without a model control, such as plain decoration, remain unbound.
        if (ui::Control* c = form_.findControl(l.name)) {
            bind(*c, v);
        }
    }

    // A label lying on a picture of its panel is drawn on that picture.
    for (auto& v : views_) {
        if (v->layout->kind != ui::LayoutKind::Label) {
            continue;
        }
        for (auto& p : views_) {
            const ui::ControlLayout& a = *v->layout;
            const ui::ControlLayout& b = *p->layout;
            // Only the label's top left corner decides, in the coordinates of the panel they
            // share. On a picture at x = 10 that is 100 wide, a label at x = 109 lies on it and
            // one at x = 110 does not. If several pictures match, the last in the table wins.
            if (b.kind == ui::LayoutKind::Image && b.panel == a.panel && a.x >= b.x && a.y >= b.y &&
                a.x < b.x + b.width && a.y < b.y + b.height) {
                v->under = p.get();
            }
        }
    }
}

// Places every control for the current dpi_ and can be run again at any time after build().
// Captions are fitted in a second pass, when all panels have their new size, because fitCaption()
// measures against the panel's client area.
void Win32MainWindow::layout() {
    for (auto& v : views_) {
        const ui::ControlLayout& l = *v->layout;
        int height = scaled(l.height);
        if (l.kind == ui::LayoutKind::ComboBox) {
            // The height of a drop-down list includes its open list.
            height = scaled(l.height * 8);
        }
        SetWindowPos(v->hwnd, nullptr, scaled(l.x), scaled(l.y), scaled(l.width), height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(v->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font(v->fontPixels)), FALSE);
        if (l.kind == ui::LayoutKind::ComboBox) {
            // The closed list as high as the layout says, borders included.
            SendMessageW(v->hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                         std::max(scaled(l.height) - 6, 1));
        }
        // The brush holds the picture at its former size; controlColour() makes a new one at the
        // next painting.
        if (v->underBrush != nullptr) {
            DeleteObject(v->underBrush);
            v->underBrush = nullptr;
        }
        if (l.kind == ui::LayoutKind::Button && !l.picture.empty()) {
            setGlyph(*v);
        }
    }
    for (auto& v : views_) {
        const ui::ControlLayout& l = *v->layout;
        if (l.kind == ui::LayoutKind::Label || l.kind == ui::LayoutKind::Button ||
            l.kind == ui::LayoutKind::RadioButton || l.kind == ui::LayoutKind::CheckBox) {
            fitCaption(*v, windowText(v->hwnd));
        }
    }
    InvalidateRect(window_, nullptr, TRUE);
}

// Gives a button its picture in the size for the current DPI. A picture name without art leaves
// the button with its caption alone.
void Win32MainWindow::setGlyph(View& v) {
    const Picture* p = picture(v.layout->picture);
    if (p == nullptr) {
        return;
    }
    const Picture::Scale& s = p->forDpi(dpi_);
    const HIMAGELIST list = ImageList_Create(s.width, s.height, ILC_COLOR32, 1, 0);
    // The image list takes a copy, so the bitmap stays with its Picture.
    ImageList_Add(list, s.bitmap, nullptr);
    // The list holds a single image, which the button then uses for all its states; the 2 is the
    // left margin in pixels.
    BUTTON_IMAGELIST bil{list, {2, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    SendMessageW(v.hwnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    // The button has already been given the new list when the old one is destroyed, so it does not
    // refer to a dead list in between.
    HIMAGELIST& held = glyphs_[std::string(v.layout->name)];
    if (held != nullptr) {
        ImageList_Destroy(held);
    }
    held = list;
}

// Connects a model control with its view. The callback holds a plain `this`, which is why the
// destructor clears it on every control of the form.
void Win32MainWindow::bind(ui::Control& control, View& view) {
    view.control = &control;
    byControl_[&control] = &view;
    control.onStateChanged = [this](ui::Control& c) { refresh(c); };
    if (auto* bar = dynamic_cast<ui::ScrollBar*>(&control)) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE;
        si.nMin = bar->min();
        si.nMax = bar->max();
        // With a page of 0 the thumb can reach nMax. A page of 10 on a range of 0 to 100 would
        // stop it at 91, as Windows limits the position to nMax - (nPage - 1).
        si.nPage = 0;
        SetScrollInfo(view.hwnd, SB_CTL, &si, FALSE);
    }
}

void Win32MainWindow::show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
}

// Brings the window to the front when raiseMessage_ arrives. A minimized window needs SW_RESTORE;
// SW_SHOW would leave it minimized.
void Win32MainWindow::raise() {
    if (IsIconic(window_)) {
        ShowWindow(window_, SW_RESTORE);
    } else {
        ShowWindow(window_, SW_SHOW);
    }
    SetForegroundWindow(window_);
}

void Win32MainWindow::refreshAll() {
    SetWindowTextW(window_, widen(form_.caption()).c_str());
    for (ui::Control* c : form_.controls()) {
        refresh(*c);
    }
}

// Picks the largest font, down to a lower limit, in which the caption fits its place. A label with
// width 0 in the layout is also resized to its text; other controls keep their size. `text` must
// be what the control shows, as it is measured here and not read back.
void Win32MainWindow::fitCaption(View& v, const std::wstring& text) {
    const ui::ControlLayout& l = *v.layout;
    const HWND parent = v.parent;
    RECT before{};
    // The area before any resizing, turned into the parent's coordinates; it is needed at the end
    // to repaint the picture below.
    GetWindowRect(v.hwnd, &before);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&before), 2);

    // Room the caption needs beside what the control draws itself.
    int extra = 0;
    switch (l.kind) {
        case ui::LayoutKind::RadioButton:
        case ui::LayoutKind::CheckBox:
            // The box or dot and the gap to its caption: 19 pixels at 96 DPI, 29 at 144.
            extra = scaled(13 + 6);
            break;
        case ui::LayoutKind::Button:
            extra = scaled(14 + 4 + 8);
            break;
        default:
            break;
    }
    // Starts from the layout's size and not from the present one, so a caption that was shrunk
    // grows again when a shorter text replaces it.
    int pixels = ui::pointsToPixels(l.fontPoints);
    if (l.kind == ui::LayoutKind::Label && l.width == 0) {
        // Sized by its caption; drawn smaller where it would run past the
        // panel's edge.
        RECT panel{};
        GetClientRect(parent, &panel);
        const int room = panel.right - scaled(l.x);
        constexpr int kSmallest = 9;
        int width = textWidth(v.hwnd, font(pixels), text);
        // One pixel at a time: with room for 200, a caption 210 wide at 13 pixels and 196 wide at
        // 12 ends at 12. At the lower limit the loop stops even if the text is still too wide.
        while (width > room && pixels > kSmallest) {
            --pixels;
            width = textWidth(v.hwnd, font(pixels), text);
        }
        // A quarter is added to the font height for the parts below the baseline: 12 pixels make a
        // label 15 high at 96 DPI.
        SetWindowPos(v.hwnd, nullptr, 0, 0, width, scaled(pixels) + scaled(pixels) / 4,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // A caption never gets cut off: where the font is wider than the
        // layout's, it is drawn smaller.
        constexpr int kSmallest = 7;
        const int room = scaled(l.width);
        while (textWidth(v.hwnd, font(pixels), text) + extra > room && pixels > kSmallest) {
            --pixels;
        }
    }
    // v.fontPixels is the size the control has now, as layout() sent it, so the message is needed
    // only when the fitted size differs.
    if (pixels != v.fontPixels) {
        v.fontPixels = pixels;
        SendMessageW(v.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font(pixels)), FALSE);
    }
    if (v.under != nullptr) {
        // Whatever of the old caption the new one does not cover shows the
        // picture again.
        MapWindowPoints(parent, v.under->hwnd, reinterpret_cast<POINT*>(&before), 2);
        InvalidateRect(v.under->hwnd, &before, FALSE);
    }
    InvalidateRect(v.hwnd, nullptr, TRUE);
}

// Copies one model control's state to its native control. Values that can be read back cheaply are
// compared first, because setting them again would flicker, move the caret in an edit field or
// reset a list. A control without a view is ignored.
void Win32MainWindow::refresh(ui::Control& c) {
    const auto it = byControl_.find(&c);
    if (it == byControl_.end()) {
        return;
    }
    View& v = *it->second;
    const HWND w = v.hwnd;
    // Programmatic updates are not operator actions.
    const bool wasUpdating = updating_;
    // The former value is put back at the end instead of false, so a refresh inside another one
    // does not lift the guard too early.
    updating_ = true;
    if (auto* text = dynamic_cast<ui::TextControl*>(&c)) {
        const std::wstring caption = widen(text->text());
        switch (v.layout->kind) {
            case ui::LayoutKind::Edit:
                // While the operator types, the model takes the text from EN_CHANGE and may call
                // back here. The texts are equal then, and leaving the field alone keeps the caret
                // where it is.
                if (windowText(w) != caption) {
                    SetWindowTextW(w, caption.c_str());
                }
                break;
            case ui::LayoutKind::Label:
            case ui::LayoutKind::Button:
            case ui::LayoutKind::RadioButton:
            case ui::LayoutKind::CheckBox:
                if (windowText(w) != caption) {
                    SetWindowTextW(w, caption.c_str());
                    fitCaption(v, caption);
                }
                break;
            default:
                break;
        }
        bool checked = false;
        if (auto* radio = dynamic_cast<ui::RadioButton*>(&c)) {
            checked = radio->checked();
        } else if (auto* box = dynamic_cast<ui::CheckBox*>(&c)) {
            checked = box->checked();
        }
        if (v.layout->kind == ui::LayoutKind::RadioButton ||
            v.layout->kind == ui::LayoutKind::CheckBox) {
            SendMessageW(w, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    } else if (auto* list = dynamic_cast<ui::ComboBox*>(&c)) {
        const auto count = static_cast<std::size_t>(SendMessageW(w, CB_GETCOUNT, 0, 0));
        // The list is rebuilt only when the number or the text of the items differs.
        bool same = count == list->items().size();
        for (std::size_t i = 0; same && i < count; ++i) {
            const auto length = static_cast<std::size_t>(
                SendMessageW(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
            // CB_GETLBTEXT writes a terminating null beyond the length reported; the resize below
            // removes it before the comparison.
            std::wstring item(length + 1, L'\0');
            SendMessageW(w, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(item.data()));
            item.resize(length);
            same = item == widen(list->items()[i]);
        }
        if (!same) {
            SendMessageW(w, CB_RESETCONTENT, 0, 0);
            for (const std::string& item : list->items()) {
                SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
            }
        }
        // An index of -1 clears the selection.
        SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(list->itemIndex()), 0);
    } else if (auto* bar = dynamic_cast<ui::ScrollBar*>(&c)) {
        SetScrollPos(w, SB_CTL, bar->position(), TRUE);
    } else if (dynamic_cast<ui::Shape*>(&c) != nullptr) {
        InvalidateRect(w, nullptr, FALSE);
    }
    if ((IsWindowEnabled(w) != FALSE) != c.enabled()) {
        EnableWindow(w, c.enabled() ? TRUE : FALSE);
    }
    // Reads the control's own style bit. IsWindowVisible() would also be false while a parent is
    // hidden, as before show(), and every control would then look out of step.
    const bool shown = (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != c.visible()) {
        ShowWindow(w, c.visible() ? SW_SHOWNA : SW_HIDE);
    }
    updating_ = wasUpdating;
}

// Sets the same text on both tools registered in the constructor. Without a tooltip window the
// call does nothing.
void Win32MainWindow::setConnectionText(std::string_view text) {
    if (tooltip_ == nullptr) {
        return;
    }
    // A copy that can be written to, because lpszText is not a pointer to const; it lives until
    // both messages have been sent.
    std::wstring wide = widen(text);
    for (HWND tool : {window_, child("Shape7")}) {
        if (tool == nullptr) {
            continue;
        }
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = window_;
        ti.uId = reinterpret_cast<UINT_PTR>(tool);
        ti.lpszText = wide.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// Carries an operator's action on a control to the model. Notifications that refresh() causes
// arrive while updating_ is set and are dropped, or the model would be told of its own change as
// if it were a new choice.
void Win32MainWindow::command(int id, int notification) {
    View* v = viewOf(id);
    if (v == nullptr || v->control == nullptr || updating_) {
        return;
    }
    ui::Control& c = *v->control;
    switch (v->layout->kind) {
        case ui::LayoutKind::Button:
        case ui::LayoutKind::RadioButton:
        case ui::LayoutKind::CheckBox:
            if (notification == BN_CLICKED) {
                // The radio or box then shows what the model made of it (a
                // radio that is selected stays selected).
                c.click();
                refresh(c);
            }
            break;
        case ui::LayoutKind::ComboBox: {
            auto& list = static_cast<ui::ComboBox&>(c);
            const auto index = static_cast<int>(SendMessageW(v->hwnd, CB_GETCURSEL, 0, 0));
            // A pick from the open list arrives as CBN_SELENDOK; one made with
            // the keys on the closed list as CBN_SELCHANGE alone. Moving
            // through the open list is not yet a choice.
            const bool dropped = SendMessageW(v->hwnd, CB_GETDROPPEDSTATE, 0, 0) != 0;
            // Down arrow on a closed list at item 2 sends CBN_SELCHANGE with index 3, which
            // differs from the model's 2 and is chosen. The comparison also drops a CBN_SELCHANGE
            // that follows a pick already taken at CBN_SELENDOK.
            if (notification == CBN_SELENDOK ||
                (notification == CBN_SELCHANGE && !dropped && index != list.itemIndex())) {
                list.choose(index);
                refresh(list);
            }
            break;
        }
        case ui::LayoutKind::Edit:
            if (notification == EN_CHANGE) {
                static_cast<ui::Edit&>(c).setText(narrow(windowText(v->hwnd)));
            }
            break;
        default:
            break;
    }
}

// Turns a scroll request into a position for the model. The native bar does not move its thumb by
// itself; refresh() puts it where the model says.
void Win32MainWindow::scroll(HWND hwnd, int request) {
    View* v = viewOf(hwnd);
    if (v == nullptr || v->control == nullptr || updating_) {
        return;
    }
    auto& bar = static_cast<ui::ScrollBar&>(*v->control);
    constexpr int kPageStep = 10;
    int position = bar.position();
    switch (request) {
        case SB_LINELEFT:
            --position;
            break;
        case SB_LINERIGHT:
            ++position;
            break;
        case SB_PAGELEFT:
            position -= kPageStep;
            break;
        case SB_PAGERIGHT:
            position += kPageStep;
            break;
        case SB_LEFT:
            position = bar.min();
            break;
        case SB_RIGHT:
            position = bar.max();
            break;
        // The track position is read from the bar because the message carries only 16 bits of it,
        // which handle() does not pass on.
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(hwnd, SB_CTL, &si);
            position = si.nTrackPos;
            break;
        }
        // Other requests, such as SB_ENDSCROLL when the mouse is let go, change no position.
        default:
            return;
    }
    // The steps above can leave the range: a page left from 4 gives -6. The thumb is therefore set
    // from bar.position() afterwards, not from this value.
    bar.setPosition(position);
    refresh(bar);
}

// Sets text and background colour for a control about to paint and returns the brush for its
// background. Windows does not free that brush: it is a system brush or stays with the view.
LRESULT Win32MainWindow::controlColour(HDC dc, HWND hwnd) {
    View* v = viewOf(hwnd);
    if (v == nullptr) {
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    SetTextColor(dc, colourRef(v->layout->colour));
    // A disabled edit field falls through and gets the colour of the panel, which shows that it
    // takes no input.
    if (v->layout->kind == ui::LayoutKind::Edit && IsWindowEnabled(hwnd)) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    SetBkMode(dc, TRANSPARENT);
    if (v->under != nullptr && IsWindowVisible(v->under->hwnd)) {
        // The label's background is its part of the picture below it.
        if (v->underBrush == nullptr) {
            RECT r{};
            GetClientRect(v->under->hwnd, &r);
            const HDC screen = GetDC(v->under->hwnd);
            const HBITMAP image = CreateCompatibleBitmap(screen, r.right, r.bottom);
            const HDC memory = CreateCompatibleDC(screen);
            const HGDIOBJ old = SelectObject(memory, image);
            // The picture is painted into memory by the same drawItem() that serves WM_DRAWITEM,
            // so the label's background matches what is on the screen pixel for pixel.
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_STATIC;
            item.hwndItem = v->under->hwnd;
            item.hDC = memory;
            item.rcItem = r;
            drawItem(item);
            // A bitmap still selected into a context cannot be deleted, so it is taken out first.
            // The pattern brush keeps its own copy of the image.
            SelectObject(memory, old);
            DeleteDC(memory);
            ReleaseDC(v->under->hwnd, screen);
            v->underBrush = CreatePatternBrush(image);
            DeleteObject(image);
        }
        POINT origin{0, 0};
        // Shifts the pattern so that it lines up with the picture: for a picture at (10, 20) and a
        // label at (30, 25) the origin becomes (-20, -5), and the label's corner shows the
        // picture's pixel (20, 5).
        MapWindowPoints(v->under->hwnd, hwnd, &origin, 1);
        SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
        return reinterpret_cast<LRESULT>(v->underBrush);
    }
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Paints lamps, lines and pictures into item.hDC, which is the screen for WM_DRAWITEM and a memory
// bitmap when controlColour() calls.
void Win32MainWindow::drawItem(const DRAWITEMSTRUCT& item) {
    View* v = viewOf(item.hwndItem);
    if (v == nullptr) {
        return;
    }
    const HDC dc = item.hDC;
    const RECT& r = item.rcItem;
    switch (v->layout->kind) {
        case ui::LayoutKind::Lamp: {
            // The ellipse leaves the corners of the rectangle open, so they are filled with the
            // panel's colour first.
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            ui::Rgb fill = v->layout->colour;
            if (auto* shape = dynamic_cast<ui::Shape*>(v->control)) {
                // A bound lamp is green for Lime and red for any other colour; the layout's colour
                // counts only without a model shape.
                fill = shape->colour() == ui::Colour::Lime ? ui::colours::kLime : ui::colours::kRed;
            }
            const HBRUSH brush = CreateSolidBrush(colourRef(fill));
            const HGDIOBJ oldBrush = SelectObject(dc, brush);
            const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
            Ellipse(dc, r.left, r.top, r.right, r.bottom);
            // Both old objects go back before the brush is deleted, as a selected brush must not
            // be.
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(brush);
            break;
        }
        case ui::LayoutKind::Line: {
            const HBRUSH brush = CreateSolidBrush(colourRef(v->layout->colour));
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            break;
        }
        case ui::LayoutKind::Image: {
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            const Picture* p = picture(v->layout->picture);
            if (p == nullptr) {
                break;
            }
            const Picture::Scale& s = p->forDpi(dpi_);
            const HDC memory = CreateCompatibleDC(dc);
            const HGDIOBJ old = SelectObject(memory, s.bitmap);
            // The constant alpha of 255 leaves the transparency to the bitmap's own alpha channel.
            // AC_SRC_ALPHA expects colours already multiplied by it.
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, s.width,
                       s.height, blend);
            SelectObject(memory, old);
            DeleteDC(memory);
            break;
        }
        default:
            break;
    }
}

// Shows the start button's menu for a WM_CONTEXTMENU and runs the item chosen. True means the
// message is dealt with, also when the menu was dismissed; false leaves it to the default
// handling.
bool Win32MainWindow::startButtonMenu(HWND clicked, LPARAM where) {
    const HWND start = child("BitBtn1");
    if (start == nullptr || !IsWindowVisible(start)) {
        return false;
    }
    RECT r{};
    GetWindowRect(start, &r);
    // Screen coordinates, which are negative on a monitor left of or above the primary one. The
    // halves of `where` are therefore read as signed numbers: 0xFF38 is -200, not 65336.
    POINT at{};
    if (where == -1) {
        // From the keyboard (Shift+F10, the menu key): on the focused button.
        if (clicked != start) {
            return false;
        }
        at = {r.left, r.bottom};
    } else {
        // A right click on the button, enabled or not: a disabled child gets
        // no mouse input, so the click reaches its panel, whose WM_CONTEXTMENU
        // comes here with the panel as the window clicked.
        at = {static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
        if (!PtInRect(&r, at)) {
            return false;
        }
    }
    // Built from the model each time, so it shows the items' state now.
    const std::vector<ui::MenuItem*> items = form_.startButtonMenu();
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return true;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ui::MenuItem& item = *items[i];
        const UINT flags = MF_STRING | (item.checkable && item.checked ? MF_CHECKED : 0) |
                           (item.enabled ? 0 : MF_GRAYED);
        // Ids start at 1 because TrackPopupMenu returns 0 when nothing was chosen; id 3 is
        // items[2] below.
        AppendMenuW(menu, flags, i + 1, widen(item.text).c_str());
    }
    // The menu closes on a click elsewhere only while its owner is in front.
    SetForegroundWindow(window_);
    // TPM_RETURNCMD returns the id from the call itself, and TPM_NONOTIFY keeps the menu from also
    // sending messages to the window. The call returns only when the menu has closed.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                      at.y, 0, window_, nullptr);
    DestroyMenu(menu);
    if (chosen > 0 && static_cast<std::size_t>(chosen) <= items.size()) {
        items[static_cast<std::size_t>(chosen) - 1]->click();
    }
    return true;
}

// Sees each message as the thread's loop fetches it and offers keyboard messages for this window
// or its children to IsDialogMessageW.
LRESULT CALLBACK Win32MainWindow::keyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    // Only a message being removed from the queue counts; one merely peeked at will come again,
    // and its key would work twice.
    if (code == HC_ACTION && wParam == PM_REMOVE && current != nullptr) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        const HWND w = current->window_;
        if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && w != nullptr &&
            (msg->hwnd == w || IsChild(w, msg->hwnd)) && IsDialogMessageW(w, msg)) {
            // Handled as dialog navigation: the loop must not dispatch it again.
            msg->message = WM_NULL;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Passes what a panel's children report up to the main window, whose handle() finds the control by
// id or handle and so does not care how deep it lies. The result is returned as well, because the
// WM_CTLCOLOR messages expect a brush.
LRESULT CALLBACK Win32MainWindow::panelProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_DRAWITEM:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            // The window handles its children's messages wherever they lie.
            return SendMessageW(GetAncestor(w, GA_ROOT), message, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(w, &ps);
            RECT r{};
            GetClientRect(w, &r);
            // Drawn on top of the background that the class brush has filled; this thin raised
            // edge is all a panel paints itself.
            DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
            EndPaint(w, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(w, message, wParam, lParam);
    }
}

// Finds the object for a window handle. The pointer comes with WM_NCCREATE; messages before that
// and after WM_NCDESTROY get the default handling.
LRESULT CALLBACK Win32MainWindow::windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(w, message, wParam, lParam);
    }
    if (message == WM_NCCREATE) {
        // Set here because further messages arrive, and use window_, before CreateWindowExW has
        // returned the handle to the constructor.
        self->window_ = w;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        // Tells the destructor that there is no window left to destroy.
        self->window_ = nullptr;
        return DefWindowProcW(w, message, wParam, lParam);
    }
    return self->handle(w, message, wParam, lParam);
}

LRESULT Win32MainWindow::handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    // This message number is known only at run time, so it cannot be a case label; 0 means that
    // none has been set.
    if (raiseMessage_ != 0 && message == raiseMessage_) {
        raise();
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            // lParam is the control's handle; it is zero for commands that come from a menu or an
            // accelerator.
            if (lParam != 0) {
                command(LOWORD(wParam), HIWORD(wParam));
            }
            return 0;
        case WM_HSCROLL:
            if (lParam != 0) {
                scroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            return controlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_DRAWITEM:
            drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case 0x02E0: {  // WM_DPICHANGED
            // From here on scaled() works with the new value, so it has to come before the frame,
            // the fonts and layout(). The cache is emptied because the family may have changed
            // too.
            dpi_ = HIWORD(wParam);
            fontFamily_ = chooseFontFamily();
            for (auto& [height, f] : fonts_) {
                DeleteObject(f);
            }
            fonts_.clear();
            // Only the suggested position is used. The size is computed from the layout, so the
            // client area fits the scaled controls exactly.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            const ui::WindowLayout& l = ui::windowLayout();
            const RECT frame = windowRectFor(scaled(l.clientWidth), scaled(l.clientHeight), dpi_);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         frame.right - frame.left, frame.bottom - frame.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layout();
            return 0;
        }
        case WM_CONTEXTMENU:
            if (startButtonMenu(reinterpret_cast<HWND>(wParam), lParam)) {
                return 0;
            }
            return DefWindowProcW(w, message, wParam, lParam);
        case WM_ENDSESSION:
            // Windows is logging off: let go of every key before the process
            // is ended.
            if (wParam != FALSE) {
                form_.close();
            }
            return 0;
        case WM_CLOSE:
            // Closing the window ends the program the way the model closes.
            form_.close();
            DestroyWindow(w);
            return 0;
        case WM_DESTROY: {
            // Moved out before the call, so the callback runs at most once and stays alive while
            // it runs even if it changes onClosed.
            auto closed = std::move(onClosed);
            onClosed = nullptr;
            if (closed) {
                closed();
            }
            return 0;
        }
        default:
            return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace levrix::gui
