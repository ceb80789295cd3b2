#pragma once

// The main window's layout as data: every control's place, size, colour,
// font and first caption, and the window's own properties. Each view (the Qt
// window, the Win32 window) builds its widgets from this one table, so no
// position or colour is written twice. Behaviour is not here: what a control
// shows later comes from the form model (MainForm), found by the same name.

#include <cstdint>
#include <span>
#include <string_view>

namespace levrix::ui {

enum class LayoutKind {
    Panel,
    Label,
    Button,  // a push button with a glyph left of its caption
    RadioButton,
    CheckBox,
    ComboBox,  // a drop-down list without free text
    Edit,
    ScrollBar,  // horizontal
    Lamp,       // a small filled circle (the key-activity lamp)
    Line,       // a grey separator, a filled rectangle
    Image,      // a picture stretched to the control's rectangle
};

// The window toolkit's named colours, as red, green, blue.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
namespace colours {
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kOlive{128, 128, 0};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kFuchsia{255, 0, 255};
inline constexpr Rgb kLime{0, 255, 0};
inline constexpr Rgb kGrey{128, 128, 128};
}  // namespace colours

struct ControlLayout {
    std::string_view name;
    LayoutKind kind;
    // The panel the control lies on; empty for the panels themselves, which
    // lie on the window's client area.
    std::string_view panel;
    // Position within the panel (the window's client area for a panel) and
    // size, in device-independent pixels. A label of width and height 0
    // takes the size of its caption (the lever diagram's labels, whose
    // captions change with the mode and the language).
    int x, y, width, height;
    // Text colour; for a lamp its fill, for a line its colour.
    Rgb colour;
    // Font size in points; the window's base font is 8 point.
    int fontPoints;
    // The first caption (what the model's control starts with).
    std::string_view caption;
    // Shown when the window opens.
    bool visible;
    // The picture: the artwork's name for an image or a button's glyph,
    // empty for none.
    std::string_view picture;
};

struct WindowLayout {
    std::string_view caption;
    int clientWidth;
    int clientHeight;
    // A fixed single border: not resizable, system menu and minimise button,
    // no maximise button; placed in the centre of the screen.
    bool fixedBorder;
    bool minimiseButton;
    bool maximiseButton;
    bool centred;
    // The base font and its size: 8 point is 11 pixels at 96 dots per inch.
    std::string_view fontFamily;
    int fontPoints;
    int fontPixelHeight;
};

const WindowLayout& windowLayout();

// Every control in tab order: the header panel, the settings panel, the lever
// diagram, each panel before the controls on it.
std::span<const ControlLayout> formLayout();

// The layout entry of the control named name, or nullptr.
const ControlLayout* findLayout(std::string_view name);

// A font size in points as pixels at 96 dots per inch (8 -> 11, 10 -> 13,
// 16 -> 21), rounded as the window toolkit rounds it.
int pointsToPixels(int points);

}  // namespace levrix::ui
