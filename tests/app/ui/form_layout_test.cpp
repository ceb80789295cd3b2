/*
 * Compares the static layout table with the form model it is drawn from, and checks the table's
 * own geometry. The comparison runs both ways: the model's controls are looked up in the table,
 * and the table's entries in the model, apart from a fixed list of decoration. The remaining tests
 * need no form and read just the table and the window's sizes.
 */
#include "app/ui/form_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/ui/main_form.h"
#include "tests/support/form_harness.h"

namespace levrix::ui {
namespace {

// The layout kind each control kind of the form model is drawn as.
LayoutKind expectedKind(ControlKind k) {
    // The names match except for Shape, which is drawn as a Lamp. A kind not listed here ends as
    // Panel below, so a control of a new kind fails the comparison unless the table calls it a
    // panel.
    switch (k) {
        case ControlKind::Label:
            return LayoutKind::Label;
        case ControlKind::Button:
            return LayoutKind::Button;
        case ControlKind::Edit:
            return LayoutKind::Edit;
        case ControlKind::RadioButton:
            return LayoutKind::RadioButton;
        case ControlKind::CheckBox:
            return LayoutKind::CheckBox;
        case ControlKind::ComboBox:
            return LayoutKind::ComboBox;
        case ControlKind::ScrollBar:
            return LayoutKind::ScrollBar;
        case ControlKind::Shape:
            return LayoutKind::Lamp;
        case ControlKind::Image:
            return LayoutKind::Image;
    }
    return LayoutKind::Panel;
}

// Inheriting the harness gives the tests form as a member, built anew for each test.
class FormLayoutTest : public ::testing::Test, protected testing::FormHarness {};

TEST_F(FormLayoutTest, EveryControlOfTheFormModelHasItsPlaceKindCaptionAndVisibility) {
    for (const Control* c : form->controls()) {
        SCOPED_TRACE(c->name());
        const ControlLayout* l = findLayout(c->name());
        // An assertion that ends the test, as the pointer is used right below. A control added to
        // the model without a table entry stops here, with its name in the trace.
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->kind, expectedKind(c->kind()));
        EXPECT_EQ(l->visible, c->visible());
        // Controls without a text have no caption to compare and are passed over.
        if (const auto* t = dynamic_cast<const TextControl*>(c)) {
            EXPECT_EQ(l->caption, t->text());
        }
    }
}

TEST_F(FormLayoutTest, EveryEntryIsAControlOfTheModelOrPureDecoration) {
    // Panels, separator lines and the desk picture have no state.
    const std::set<std::string> decoration = {"Panel1", "Panel2", "Panel3", "Shape1", "Shape2",
                                              "Shape3", "Shape4", "Shape5", "Shape6", "Image4"};
    std::set<std::string> names;
    for (const ControlLayout& l : formLayout()) {
        // insert() reports false for a name already seen. A duplicate would otherwise go
        // unnoticed, since a lookup by name still finds an entry.
        EXPECT_TRUE(names.insert(std::string(l.name)).second) << "twice: " << l.name;
        if (decoration.count(std::string(l.name)) == 0) {
            EXPECT_NE(form->findControl(l.name), nullptr) << l.name;
        }
    }
}

TEST(FormLayout, ControlsLieInsideTheirPanelAndPanelsInsideTheClientArea) {
    const WindowLayout& w = windowLayout();
    // Filled while the table is walked, so a control finds its panel here only if the panel's
    // entry came earlier. The pointers are followed inside the loop alone; afterwards just the
    // count is used.
    std::map<std::string_view, const ControlLayout*> panels;
    for (const ControlLayout& l : formLayout()) {
        if (l.kind == LayoutKind::Panel) {
            EXPECT_TRUE(l.panel.empty());
            EXPECT_GE(l.x, 0);
            EXPECT_GE(l.y, 0);
            EXPECT_LE(l.x + l.width, w.clientWidth) << l.name;
            EXPECT_LE(l.y + l.height, w.clientHeight) << l.name;
            panels[l.name] = &l;
            // A panel is measured against the client area and lies on no other panel, so the
            // checks below do not apply to it.
            continue;
        }
        // Panels come before what lies on them: tab order follows the panels.
        const auto p = panels.find(l.panel);
        ASSERT_NE(p, panels.end()) << l.name << " on " << l.panel;
        EXPECT_GE(l.x, 0) << l.name;
        EXPECT_GE(l.y, 0) << l.name;
        // Positions are relative to the panel, not to the window. The comparison is strict, so
        // even a separator that runs past the edge has to begin on its panel.
        EXPECT_LT(l.x, p->second->width) << l.name;
        EXPECT_LT(l.y, p->second->height) << l.name;
        // The separators run past the panel's edge and are cut off there; all
        // else fits.
        if (l.kind != LayoutKind::Line) {
            EXPECT_LE(l.x + l.width, p->second->width) << l.name;
            EXPECT_LE(l.y + l.height, p->second->height) << l.name;
        }
    }
    // Guards against a table that is empty or lacks a panel, with which the loop could pass having
    // checked little.
    EXPECT_EQ(panels.size(), 3u);
}

TEST(FormLayout, WindowAndFontSizes) {
    const WindowLayout& w = windowLayout();
    EXPECT_EQ(w.caption, "LEVRIX");
    EXPECT_EQ(w.clientWidth, 425);
    EXPECT_EQ(w.clientHeight, 614);
    EXPECT_FALSE(w.maximiseButton);
    EXPECT_EQ(pointsToPixels(w.fontPoints), w.fontPixelHeight);
    // Both pairs fit 96 pixels to the inch at 72 points: 10 points make 13.33 and 16 make 21.33,
    // and the fraction is dropped.
    EXPECT_EQ(pointsToPixels(10), 13);
    EXPECT_EQ(pointsToPixels(16), 21);
}

TEST(FormLayout, PicturesAndGlyphsAreNamedWhereTheyAreDrawn) {
    for (const ControlLayout& l : formLayout()) {
        const bool drawn = l.kind == LayoutKind::Image || l.kind == LayoutKind::Button;
        // The equality works in both directions: an image or button without a picture fails, and
        // so does a picture named for any other kind.
        EXPECT_EQ(drawn, !l.picture.empty()) << l.name;
    }
}

}  // namespace
}  // namespace levrix::ui
