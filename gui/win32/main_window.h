#pragma once

// The main window on the Windows API: a view of the form model (MainForm).
//
// Every child window is built from the layout table (app/ui/form_layout.h):
// its control id is 1000 plus the entry's index in the table, so a name, an
// id and a table row always match. Standard controls show buttons, radio
// buttons, check boxes, edits, lists, the scroll bar and labels; panels,
// the lamp, the separators and the pictures are drawn here. The window draws
// the state of the model's control of the same name and redraws a child when
// that control tells of a change; each operator action (a click, a choice,
// typing, moving the scroll bar) goes to the model's control, whose handler
// does the work. The window holds no behaviour: no timer, no caption it
// computes. Radio buttons and check boxes are not automatic: the model
// decides what is ticked.
//
// The layout's 425 x 614 device-independent pixels are scaled by the
// window's DPI and again when the window moves to a monitor of another DPI.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace levrix {
class MainForm;
namespace ui {
class Control;
struct ControlLayout;
}  // namespace ui
}  // namespace levrix

namespace levrix::gui {

class Win32MainWindow {
  public:
    // The window class: a second start finds the running window by it.
    static constexpr const wchar_t* kClassName = L"LevrixMainWindow";
    // The control id of the layout table's entry at index.
    static constexpr int kFirstControlId = 1000;

    // Creates the window, hidden, with every child; the model must outlive
    // the window. Throws std::runtime_error when the system refuses a window.
    explicit Win32MainWindow(MainForm& form);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND handle() const { return window_; }
    // The child window drawn for the control named name, or null.
    HWND child(std::string_view name) const;

    // Shows the window (SW_SHOW... as given to the program).
    void show(int showCommand);
    // Brings the window to the front, restoring it when minimised.
    void raise();

    // Draws every control from the model again.
    void refreshAll();

    // A line about the controller connection, shown as the window's and the
    // lamp's tooltip.
    void setConnectionText(std::string_view text);

    // The DPI the window is laid out for (96 = 100 %).
    UINT dpi() const { return dpi_; }

    // A registered message that brings the window to the front (a second
    // start of the program sends it); 0: none.
    void setRaiseMessage(UINT message) { raiseMessage_ = message; }

    // Called once when the window has been closed and destroyed.
    std::function<void()> onClosed;

  private:
    struct View;
    struct Picture;

    static LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK panelProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK keyboardHook(int code, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam);

    void build();
    void layout();
    void bind(ui::Control& control, View& view);
    // The button's glyph at the art's scale for the window's DPI.
    void setGlyph(View& view);
    void refresh(ui::Control& control);
    void command(int id, int notification);
    // BitBtn1's context menu (form.startButtonMenu()) for a WM_CONTEXTMENU
    // whose point lies on BitBtn1, or that came from the keyboard on it; the
    // chosen item's click(). False, showing nothing, for any other.
    bool startButtonMenu(HWND clicked, LPARAM where);
    void scroll(HWND bar, int request);
    LRESULT controlColour(HDC dc, HWND child);
    void drawItem(const DRAWITEMSTRUCT& item);
    void fitCaption(View& view, const std::wstring& text);
    HFONT font(int pixelHeight);
    int scaled(int value) const;
    const Picture* picture(std::string_view name) const;
    View* viewOf(HWND child);
    View* viewOf(int id);

    MainForm& form_;
    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    HHOOK hook_ = nullptr;
    UINT dpi_ = 96;
    UINT raiseMessage_ = 0;
    bool updating_ = false;
    std::wstring fontFamily_;
    std::map<int, HFONT> fonts_;
    std::vector<std::unique_ptr<View>> views_;
    std::map<std::string, View*, std::less<>> byName_;
    std::map<const ui::Control*, View*> byControl_;
    std::map<std::string, std::unique_ptr<Picture>, std::less<>> pictures_;
    std::map<std::string, HIMAGELIST, std::less<>> glyphs_;
    std::map<COLORREF, HBRUSH> brushes_;
};

}  // namespace levrix::gui
