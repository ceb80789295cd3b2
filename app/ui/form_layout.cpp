/*
 * Describes the fixed window as constant data: one record for the window itself and one table row
 * per control, which callers read whole or look up by name. A row names the panel it sits on, and
 * its position counts from that panel's corner; the three panels have an empty panel name and are
 * placed in the window. Each panel's row comes before the rows that refer to it, so code walking
 * the table in order meets the parent first. Captions here are the German ones, and font sizes in
 * points are turned into pixels by a helper at 96 dots per inch.
 */
#include "app/ui/form_layout.h"

#include <array>

namespace levrix::ui {

namespace {

using K = LayoutKind;
using namespace colours;

// The client size follows from the panels: 8 + 409 + 8 gives the width of 425, and the lowest
// panel ends at 422 + 185 = 607, leaving 7 below it. The pixel height has to agree with the point
// size, since pointsToPixels(8) gives 11. The caption repeats kWindowCaption from captions.h, so a
// change to one needs the same change in the other.
constexpr WindowLayout kWindow{
    .caption = "LEVRIX",
    .clientWidth = 425,
    .clientHeight = 614,
    .fixedBorder = true,
    .minimiseButton = true,
    .maximiseButton = false,
    .centred = true,
    .fontFamily = "MS Sans Serif",
    .fontPoints = 8,
    .fontPixelHeight = 11,
};

// name, kind, panel, x, y, width, height, colour, points, caption, visible, picture
constexpr auto kControls = std::to_array<ControlLayout>({
    // Header: locomotive type, language, picture of the locomotive.
    {"Panel2", K::Panel, "", 8, 8, 409, 115, kBlack, 8, "", true, ""},
    {"Label6", K::Label, "Panel2", 88, 8, 99, 16, kNavy, 10, "Tastenbelegung", true, ""},
    {"telok", K::RadioButton, "Panel2", 24, 40, 73, 17, kRed, 8, "E-Lok", true, ""},
    {"tdiesel", K::RadioButton, "Panel2", 94, 40, 89, 17, kBlue, 8, "Diesel-Lok", true, ""},
    {"tdampf", K::RadioButton, "Panel2", 176, 40, 81, 17, kBlack, 8, "Dampf-Lok", true, ""},
    {"ComboBox2", K::ComboBox, "Panel2", 272, 0, 137, 21, kBlack, 8, "", true, ""},
    {"Image1", K::Image, "Panel2", 272, 20, 137, 93, kBlack, 8, "", true, "electric"},
    {"Image2", K::Image, "Panel2", 272, 20, 137, 93, kBlack, 8, "", false, "diesel"},
    {"Image3", K::Image, "Panel2", 272, 20, 137, 93, kBlack, 8, "", false, "steam"},
    {"Label13", K::Label, "Panel2", 117, 76, 134, 13, kOlive, 8, "Version 1.6", true, ""},

    // Settings: modes, profiles, factors.
    {"Panel1", K::Panel, "", 8, 128, 409, 289, kBlack, 8, "", true, ""},
    {"Label7", K::Label, "Panel1", 24, 15, 82, 16, kBlack, 10, "Hebel- Profile", true, ""},
    {"gashebel", K::RadioButton, "Panel1", 8, 54, 121, 17, kBlue, 8, "Fahr- Hebel rechts", true,
     ""},
    {"kombihebell", K::RadioButton, "Panel1", 8, 94, 129, 17, kBlue, 8, "Kombi- Fahr- Hebel +L",
     true, ""},
    {"kombihebelb", K::RadioButton, "Panel1", 8, 134, 129, 13, kBlue, 8, "Kombi- Fahr- Hebel +B",
     true, ""},
    {"dampf", K::RadioButton, "Panel1", 8, 174, 121, 17, kBlue, 8, "Dampf-Lok", true, ""},
    {"ubahn", K::RadioButton, "Panel1", 8, 214, 129, 17, kBlue, 8, "U- (S) Bahn", true, ""},
    {"world", K::RadioButton, "Panel1", 8, 254, 129, 17, kFuchsia, 8, "World of Subways 1", true,
     ""},
    {"ComboBox1", K::ComboBox, "Panel1", 144, 12, 169, 21, kBlack, 8, "", true, ""},
    {"BitBtn3", K::Button, "Panel1", 320, 12, 81, 20, kBlack, 8, "speichern", true, "save"},
    {"BitBtn4", K::Button, "Panel1", 146, 42, 71, 20, kBlack, 8, "neu", true, "new"},
    {"BitBtn2", K::Button, "Panel1", 224, 42, 73, 20, kBlack, 8, "l\xC3\xB6schen 1", true,
     "delete"},
    {"BitBtn10", K::Button, "Panel1", 304, 42, 73, 20, kBlack, 8, "l\xC3\xB6schen...", true,
     "deleteall"},
    {"Shape7", K::Lamp, "Panel1", 384, 44, 17, 16, kLime, 8, "", true, ""},
    {"BitBtn5", K::Button, "Panel1", 146, 70, 55, 20, kBlack, 8, "Kalibr.", true, "calibrate"},
    {"BitBtn6", K::Button, "Panel1", 206, 70, 57, 20, kBlack, 8, "import", true, "import"},
    {"BitBtn7", K::Button, "Panel1", 268, 70, 64, 20, kBlack, 8, "export 1", true, "export"},
    {"BitBtn8", K::Button, "Panel1", 337, 70, 64, 20, kBlack, 8, "export...", true, "exportall"},
    {"nullbereich", K::CheckBox, "Panel1", 146, 96, 81, 17, kBlack, 8, "Null Bereich", true, ""},
    {"ScrollBar1", K::ScrollBar, "Panel1", 236, 100, 121, 16, kBlack, 8, "", true, ""},
    {"Label15", K::Label, "Panel1", 370, 102, 18, 13, kBlack, 8, "120", true, ""},
    {"Label16", K::Label, "Panel1", 164, 112, 49, 13, kBlack, 8, "Position: 0", true, ""},
    {"Label2", K::Label, "Panel1", 144, 136, 85, 13, kGreen, 8, "Fahr- Hebelfaktor:", true, ""},
    {"Edit2", K::Edit, "Panel1", 264, 133, 49, 21, kGreen, 8, "", true, ""},
    {"CheckBox6", K::CheckBox, "Panel1", 320, 136, 81, 17, kBlack, 8, "R- Richtung", true, ""},
    {"Label1", K::Label, "Panel1", 144, 168, 93, 13, kRed, 8, "Brems- Hebelfaktor:", true, ""},
    {"Edit1", K::Edit, "Panel1", 264, 164, 49, 21, kRed, 8, "", true, ""},
    {"CheckBox1", K::CheckBox, "Panel1", 320, 167, 81, 17, kBlack, 8, "R- Richtung", true, ""},
    {"Label3", K::Label, "Panel1", 144, 200, 112, 13, kNavy, 8, "Richtungs- Hebelfaktor:", true,
     ""},
    {"Edit3", K::Edit, "Panel1", 264, 196, 49, 21, kNavy, 8, "", true, ""},
    {"Label4", K::Label, "Panel1", 144, 232, 110, 13, kOlive, 8, "Lokbrems- Hebelfaktor:", true,
     ""},
    {"edit4", K::Edit, "Panel1", 264, 229, 49, 21, kOlive, 8, "", true, ""},
    {"CheckBox4", K::CheckBox, "Panel1", 320, 231, 81, 17, kBlack, 8, "R- Richtung", true, ""},
    {"Label5", K::Label, "Panel1", 144, 264, 98, 13, kBlack, 8, "Start Train Simulator:", true,
     ""},
    {"BitBtn1", K::Button, "Panel1", 256, 262, 57, 20, kBlack, 8, "Start", true, "start"},
    {"CheckBox7", K::CheckBox, "Panel1", 320, 264, 85, 17, kBlack, 8, "Lautsprecher", true, ""},
    {"Shape1", K::Line, "Panel1", 138, 127, 281, 2, kGrey, 8, "", true, ""},
    {"Shape2", K::Line, "Panel1", 138, 159, 281, 2, kGrey, 8, "", true, ""},
    {"Shape3", K::Line, "Panel1", 138, 191, 281, 2, kGrey, 8, "", true, ""},
    {"Shape4", K::Line, "Panel1", 138, 223, 281, 2, kGrey, 8, "", true, ""},
    {"Shape5", K::Line, "Panel1", 138, 255, 281, 2, kGrey, 8, "", true, ""},
    {"Shape6", K::Line, "Panel1", 138, 0, 2, 289, kGrey, 8, "", true, ""},

    // The controller desk with the levers' current functions.
    {"Panel3", K::Panel, "", 8, 422, 409, 185, kBlack, 8, "", true, ""},
    {"Image4", K::Image, "Panel3", 0, 0, 409, 185, kBlack, 8, "", true, "desk"},
    {"Label10", K::Label, "Panel3", 72, 25, 0, 0, kGreen, 16, "Richtung", true, ""},
    {"Label11", K::Label, "Panel3", 136, 65, 0, 0, kGreen, 16, "Fahrhebel", true, ""},
    {"Label9", K::Label, "Panel3", 200, 33, 0, 0, kGreen, 16, "Zugbremse", true, ""},
    {"Label8", K::Label, "Panel3", 296, 65, 0, 0, kGreen, 16, "Fahrhebel", true, ""},
    {"Label12", K::Label, "Panel3", 328, 89, 0, 0, kGreen, 16, "---->", true, ""},
});

}  // namespace

const WindowLayout& windowLayout() {
    return kWindow;
}

// The rows keep their table order and live as long as the program, so the span may be stored. The
// array takes its length from the initialiser, so adding a row needs no count. Image1, Image2 and
// Image3 share one rectangle and just the first starts visible; whoever shows another must hide
// it. The labels on Panel3 have width and height 0, so their rows give a position but no size.
std::span<const ControlLayout> formLayout() {
    return kControls;
}

// Searches from the first row and compares names exactly, including case: "edit4" is found,
// "Edit4" is not. An unknown or empty name gives nullptr, so the caller must test the result
// before using it. The row found belongs to the table and must not be freed.
const ControlLayout* findLayout(std::string_view name) {
    // The loop variable has to stay a reference, because its address is returned; with a copy the
    // pointer would dangle once the function ends.
    for (const ControlLayout& c : kControls) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Doubling both sides lets integer division round to nearest: adding 72 is adding half of the
// divisor 144. For 8 points, (1536 + 72) / 144 gives 11, where plain division of 768 by 72 would
// give 10; 10 points give 13 and 16 points give 21. Points must not be negative, as the division
// cuts towards zero and -8 would give -10 instead of -11.
int pointsToPixels(int points) {
    // MulDiv(points, 96, 72), rounding halves up.
    return (points * 96 * 2 + 72) / (72 * 2);
}

}  // namespace levrix::ui
