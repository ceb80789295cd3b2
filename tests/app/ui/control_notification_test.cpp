/*
 * Checks when the controls of the form model call onStateChanged, which a view relies on to
 * redraw. A recorder hooked to the controls collects the names of those that changed, and the
 * tests compare that list with what was done to them. Single controls come first, then the order
 * of notice and click handler, a radio group, and a mode switch on the whole form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/controls.h"
#include "app/ui/main_form.h"
#include "tests/support/form_harness.h"

namespace levrix::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// Names of the controls that told of a change, in order.
struct Changes {
    std::vector<std::string> names;
    // The callback keeps a pointer to this recorder, so the recorder must not be moved or copied
    // away while controls are watched. Assigning it replaces a callback set earlier.
    void watch(Control& c) {
        c.onStateChanged = [this](Control& changed) { names.push_back(changed.name()); };
    }
};

TEST(ControlNotification, RealChangesNotifyOnceAndRepeatsNotAtAll) {
    Changes changes;
    Label label{"Label1", "a"};
    CheckBox box{"CheckBox1", "b"};
    ComboBox list{"ComboBox1", {"x", "y"}};
    ScrollBar bar{"ScrollBar1", 80, 160, 120};
    Shape lamp{"Shape7", Colour::Lime};
    for (Control* c : std::vector<Control*>{&label, &box, &list, &bar, &lamp}) {
        changes.watch(*c);
    }

    // Setting the value a control already has is silent. For the label, the text c and the hiding
    // count, which makes two entries from six calls.
    label.setText("a");
    label.setText("c");
    label.setText("c");
    label.setEnabled(true);
    label.setVisible(false);
    label.setVisible(false);
    box.setChecked(false);
    box.click();
    list.setItemIndex(1);
    list.setItemIndex(1);
    list.setItemIndex(7);  // outside: nothing selected
    bar.setPosition(120);
    // The comparison is made after clamping: 500 becomes 160 and notifies, so the 160 that follows
    // is a repeat.
    bar.setPosition(500);  // clamped to 160
    bar.setPosition(160);
    lamp.setColour(Colour::Lime);
    lamp.setColour(Colour::Red);

    EXPECT_THAT(changes.names, ElementsAre("Label1", "Label1", "CheckBox1", "ComboBox1",
                                           "ComboBox1", "ScrollBar1", "Shape7"));
}

TEST(ControlNotification, TheViewHearsOfAChangeBeforeTheHandlerRuns) {
    CheckBox box{"CheckBox1", "b"};
    std::vector<std::string> order;
    box.onStateChanged = [&](Control&) { order.push_back("changed"); };
    box.onClick = [&] { order.push_back("handler"); };
    // The change is told first, so a handler that runs afterwards finds the view already informed.
    box.click();
    EXPECT_THAT(order, ElementsAre("changed", "handler"));
}

TEST(ControlNotification, SelectingARadioButtonTellsOfTheOneItDeselects) {
    Changes changes;
    RadioGroup group;
    RadioButton a{"a", "A", group};
    RadioButton b{"b", "B", group};
    changes.watch(a);
    changes.watch(b);
    a.select();
    b.click();
    b.select();
    // The first a is its selection, the second its loss of it when b is clicked, told before b's
    // own change. Selecting b again adds nothing.
    EXPECT_THAT(changes.names, ElementsAre("a", "a", "b"));
    EXPECT_FALSE(a.checked());
}

TEST(ControlNotification, AModeSwitchTellsTheViewOfEveryControlItChanged) {
    testing::FormHarness h;
    MainForm& form = *h.form;
    // Done before the controls are watched, so that the changes of the start state are not
    // recorded.
    form.applyDefaultStartState();  // steam mode
    Changes changes;
    for (Control* c : form.controls()) {
        changes.watch(*c);
    }

    form.ubahn.click();

    // The old and the new radio, the throttle label hidden, the bail-off arrow shown.
    EXPECT_THAT(changes.names, IsSupersetOf({"dampf", "ubahn", "Label11", "Label12"}));
    changes.names.clear();
    // The mode is already chosen, so a second click must leave all the controls as they are.
    form.ubahn.click();
    EXPECT_THAT(changes.names, IsEmpty());
}

}  // namespace
}  // namespace levrix::ui
