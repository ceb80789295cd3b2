/*
 * Drives the Qt window with synthetic clicks, keys and context-menu events and checks that the
 * widgets and the form model agree. The fixture runs the form's start-up first and then builds the
 * window on that form, so a test begins with a started program. Input usually goes to a widget and
 * the result is read from the form, the stored settings or another widget; some tests change the
 * form and look at the widgets instead. The menu tests extend the fixture with a timer that
 * answers the popup while the event that opened it is still being delivered.
 */
#include "gui/qt/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/form_layout.h"
#include "app/ui/main_form.h"
#include "tests/support/form_harness.h"

namespace levrix::gui {
namespace {

// The size travels with the pointer, so the view need not end in a null byte. The bytes are read
// as UTF-8: "Espa\xC3\xB1ol" has eight bytes and becomes seven characters.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The program as levrix starts it, in virtual time on a scripted controller.
class MainWindowTest : public ::testing::Test, protected testing::FormHarness {
  protected:
    MainWindowTest() {
        form->initialiseMotrix1();
        form->FormCreate();
        // Built only after the form's start-up has run, so the window has to pick up state that
        // was set before it existed.
        window = std::make_unique<MainWindow>(*form);
        // A child of a window that was never shown reports isVisible() as false, so the visibility
        // checks in the tests depend on this call.
        window->show();
    }
    ~MainWindowTest() override {
        // The window was built on *form, so it is destroyed first, while the form is still open.
        window.reset();
        form->close();
    }

    // Finds a control's widget by name and casts it to the type the test needs. A widget of
    // another type gives null; the expectation then logs the control's name but does not end the
    // test.
    template <typename W>
    W* widget(std::string_view name) {
        auto* w = qobject_cast<W*>(window->widget(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, EveryControlOfTheLayoutIsAWidgetAtItsPlace) {
    EXPECT_EQ(window->windowTitle(), "LEVRIX");
    EXPECT_EQ(window->size(), QSize(425, 614));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    for (const ui::ControlLayout& l : ui::formLayout()) {
        // Adds the control's name to each failure in this pass of the loop, since the expectations
        // below do not name it themselves.
        SCOPED_TRACE(std::string(l.name));
        QWidget* w = window->widget(l.name);
        // Has to be an ASSERT, because the lines below dereference w.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), qs(l.name));
        // A control with an empty panel name sits directly on the form, whose object name is
        // Form1. The position checked next is relative to this parent, not to the window.
        EXPECT_EQ(w->parentWidget()->objectName(), l.panel.empty() ? "Form1" : qs(l.panel));
        EXPECT_EQ(w->pos(), QPoint(l.x, l.y));
        // A layout entry without a positive width prescribes no size, so only its parent and
        // position are checked.
        if (l.width > 0) {
            EXPECT_EQ(w->size(), QSize(l.width, l.height));
        }
        // Labels and buttons may rely on their own text. Other widgets need an explicit name: for
        // a line edit with an empty one all three conditions are true and the check fails.
        EXPECT_FALSE(w->accessibleName().isEmpty() && qobject_cast<QLabel*>(w) == nullptr &&
                     qobject_cast<QAbstractButton*>(w) == nullptr)
            << "no accessible name";
    }
}

TEST_F(MainWindowTest, TabOrderFollowsThePanels) {
    // The focusable controls in layout order: header, settings, diagram.
    std::vector<QWidget*> expected;
    for (const ui::ControlLayout& l : ui::formLayout()) {
        QWidget* w = window->widget(l.name);
        if (w->focusPolicy() & Qt::TabFocus) {
            expected.push_back(w);
        }
    }
    // Keeps the test from passing on a nearly empty list, and makes sure that front() below has an
    // element to return.
    ASSERT_GT(expected.size(), 20u);
    std::vector<QWidget*> chain;
    QWidget* w = expected.front();
    // Qt's focus chain is a ring that also holds widgets outside the layout, which are passed
    // over. The walk ends when it is back at the first control, or once it has collected one entry
    // more than expected, so a ring that repeats controls without reaching the first cannot loop
    // forever.
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != expected.front() && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_F(MainWindowTest, WidgetsShowTheModelAfterTheStartUp) {
    // A first start loads "Dampf-Lok": steam mode, steam picture, German.
    EXPECT_TRUE(widget<QRadioButton>("dampf")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>("tdampf")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("gashebel")->isChecked());
    EXPECT_TRUE(window->widget("Image3")->isVisible());
    EXPECT_FALSE(window->widget("Image1")->isVisible());
    EXPECT_EQ(widget<QComboBox>("ComboBox1")->currentText(), "Dampf-Lok");
    EXPECT_EQ(widget<QComboBox>("ComboBox2")->currentText(), "Deutsch");
    EXPECT_EQ(widget<QLineEdit>("Edit2")->text(), qs(form->Edit2.text()));
    EXPECT_FALSE(widget<QScrollBar>("ScrollBar1")->isEnabled());
    EXPECT_EQ(widget<QLabel>("Label16")->text(), "Position: 0");
    // Sweeps over all the form's controls, so one that is not named above is still compared with
    // its model. The text is compared only where the model has text and the widget is a label.
    for (const ui::Control* c : form->controls()) {
        EXPECT_EQ(window->widget(c->name())->isVisible(), c->visible()) << c->name();
        EXPECT_EQ(window->widget(c->name())->isEnabled(), c->enabled()) << c->name();
        if (const auto* t = dynamic_cast<const ui::TextControl*>(c)) {
            if (auto* label = qobject_cast<QLabel*>(window->widget(c->name()))) {
                EXPECT_EQ(label->text(), qs(t->text())) << c->name();
            }
        }
    }
}

TEST_F(MainWindowTest, ClickingAModeRadioRunsTheModelsHandler) {
    QTest::mouseClick(widget<QRadioButton>("ubahn"), Qt::LeftButton);
    EXPECT_TRUE(form->ubahn.checked());
    EXPECT_TRUE(widget<QRadioButton>("ubahn")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("dampf")->isChecked());
    // The subway mode shows the bail-off arrow and hides the throttle label.
    EXPECT_TRUE(window->widget("Label12")->isVisible());
    EXPECT_FALSE(window->widget("Label11")->isVisible());

    // Clicking the selected radio leaves it selected, as the model says.
    QTest::mouseClick(widget<QRadioButton>("ubahn"), Qt::LeftButton);
    EXPECT_TRUE(widget<QRadioButton>("ubahn")->isChecked());
}

TEST_F(MainWindowTest, ATypedFactorIsSavedByTheSaveButton) {
    QLineEdit* edit = widget<QLineEdit>("Edit2");
    // With the loaded value selected, the first typed key replaces it; otherwise "7.5" would be
    // mixed into the old text.
    edit->selectAll();
    QTest::keyClicks(edit, "7.5");
    // Checked before the save button is clicked: typing alone already updates the form, and the
    // click only has to store it.
    EXPECT_EQ(form->Edit2.text(), "7.5");
    QTest::mouseClick(widget<QPushButton>("BitBtn3"), Qt::LeftButton);
    // The key ends in the name of the selected entry, which is "Dampf-Lok" after the start-up.
    EXPECT_EQ(storedValue("SOFTWARE\\Levrix\\Dampf-Lok", "gas"), "7.5");
}

TEST_F(MainWindowTest, ChoosingALanguageChangesTheCaptionsAndIsStored) {
    QComboBox* languages = widget<QComboBox>("ComboBox2");
    languages->setFocus();
    QTest::keyClick(languages, Qt::Key_Down);  // Deutsch -> english
    EXPECT_EQ(form->ComboBox2.itemIndex(), 1);
    EXPECT_EQ(storedValue("SOFTWARE\\Levrix", "Sprache"), "english");
    EXPECT_EQ(widget<QLabel>("Label6")->text(), "button occupancy");
    EXPECT_EQ(widget<QRadioButton>("dampf")->text(), qs(form->dampf.text()));
    EXPECT_EQ(widget<QLabel>("Label8")->text(), qs(form->Label8.text()));
    // The edit field has no caption of its own, so it is announced with the text of Label2 and has
    // to follow a change of language too.
    EXPECT_EQ(window->widget("Edit2")->accessibleName(), qs(form->Label2.text()));
}

TEST_F(MainWindowTest, ALeverMoveShowsInThePositionReadoutAndTheLamp) {
    // The combined modes drive with the throttle lever and show its position.
    QTest::mouseClick(widget<QRadioButton>("kombihebell"), Qt::LeftButton);
    EXPECT_TRUE(window->widget("Label16")->isEnabled());
    setLever(notchbox::report::kThrottle, 150);
    // The poll reads the lever; the pulse timer starts sending keys.
    bool sawRed = false;
    // Wraps the handler that is already installed. The capture copies it before the assignment
    // replaces it, and calling it first keeps its work going. One must be installed, since calling
    // an empty std::function throws.
    form->Shape7.onStateChanged = [&, previous = form->Shape7.onStateChanged](ui::Control& c) {
        previous(c);
        // Remembers red once seen, because the lamp may have changed again by the time the loop
        // returns.
        sawRed = sawRed || form->Shape7.colour() == ui::Colour::Red;
    };
    loop.runUntil(loop.now() + 600);
    EXPECT_NE(widget<QLabel>("Label16")->text(), "Position: 0");
    EXPECT_EQ(widget<QLabel>("Label16")->text(), qs(form->Label16.text()));
    EXPECT_TRUE(sawRed);
    EXPECT_GT(keys.totalDowns(), 0);
}

TEST_F(MainWindowTest, CaptionsFitTheirControls) {
    // The desktop's font is wider than the layout's: nothing may be cut off.
    for (const char* language : {"Deutsch", "english", "Espa\xC3\xB1ol"}) {
        // Chosen through the form and not by a key press, so the captions have to reach the
        // widgets from the model's side.
        form->ComboBox2.choose(form->ComboBox2.indexOf(language));
        for (const ui::ControlLayout& l : ui::formLayout()) {
            auto* b = qobject_cast<QAbstractButton*>(window->widget(l.name));
            // Leaves the buttons that are not push buttons, such as radio buttons and check boxes.
            // Widgets that are no buttons give null and are skipped as well.
            if (b == nullptr || qobject_cast<QPushButton*>(b) != nullptr) {
                continue;
            }
            EXPECT_LE(b->sizeHint().width(), b->width()) << language << " " << l.name;
        }
        // The lever diagram's captions stay on the picture.
        for (const char* name : {"Label8", "Label9", "Label10", "Label11", "Label12"}) {
            const QWidget* label = window->widget(name);
            // QRect::right() is the last column inside the rectangle, hence the - 1. A label at x
            // 10 with width 90 ends at column 99 and just fits a parent 100 wide.
            EXPECT_LE(label->geometry().right(), label->parentWidget()->width() - 1)
                << language << " " << name;
        }
    }
}

// ---- the Start button's menu -----------------------------------------------

// A window system on which the focus can be told; the simulator has it.
class FocusedWatcher final : public FocusWatcher {
  public:
    FocusSupport support() const override { return FocusSupport::Available; }
    // Reports the focus once, from inside the call, and does not keep the callback. The form
    // therefore counts the simulator as focused as soon as it starts watching.
    void watch(std::string, std::function<void(bool)> onChange) override { onChange(true); }
    void stop() override {}
    bool focusedNow() override { return true; }
};

// What a menu showed of one item.
struct ShownItem {
    std::string text;
    bool checkable;
    bool checked;
    bool enabled;
    // Lets a test compare a whole menu with one EXPECT_EQ on the vectors.
    bool operator==(const ShownItem&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShownItem. Without it a failed comparison would print raw bytes.
void PrintTo(const ShownItem& i, std::ostream* os) {
    *os << "{\"" << i.text << "\" checkable " << i.checkable << " checked " << i.checked
        << " enabled " << i.enabled << "}";
}

class StartButtonMenuTest : public MainWindowTest {
  protected:
    // Asks for BitBtn1's context menu as a right click on it does, notes
    // what the menu shows and chooses the item named choose (none: the menu
    // is closed). Empty when no menu opened.
    std::vector<ShownItem> openMenu(const char* choose = nullptr, bool onTheParent = false) {
        std::vector<ShownItem> shown;
        QTimer answer;
        answer.setSingleShot(true);
        // Runs while sendEvent below is still busy with the open menu, and must end by closing
        // that menu, or sendEvent would not return.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                shown.push_back(
                    {a->text().toStdString(), a->isCheckable(), a->isChecked(), a->isEnabled()});
                // Matched by object name, because the visible text changes with the language.
                if (choose != nullptr && a->objectName() == QString::fromUtf8(choose)) {
                    chosen = a;
                }
            }
            // A disabled item cannot be chosen: the menu stays open.
            if (chosen != nullptr && chosen->isEnabled()) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        // Has to be started before the event is sent: an open menu holds up sendEvent, and a timer
        // started after it would come too late to answer.
        answer.start(0);
        // A right click on the button, or one the button passed on to its
        // parent.
        QWidget* button = window->widget("BitBtn1");
        QWidget* target = onTheParent ? button->parentWidget() : button;
        // The point is in the receiver's own coordinates. For a button at (20, 30) the parent gets
        // (24, 34), the same spot that the button itself knows as (4, 4).
        const QPoint at = onTheParent ? button->pos() + QPoint(4, 4) : QPoint(4, 4);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &request);
        return shown;
    }

  public:
    // The watcher member is destroyed before the base fixture closes the form, so the form has to
    // let go of the pointer here.
    ~StartButtonMenuTest() override { form->setFocusWatcher(nullptr); }

  protected:
    FocusedWatcher watcher;
};

TEST_F(StartButtonMenuTest, ShowsTheFormsItemsInEachLanguage) {
    form->setFocusWatcher(&watcher);
    const std::vector<std::pair<const char*, std::vector<ShownItem>>> languages = {
        {"Deutsch",
         {{"Simulator w\xC3\xA4hlen...", false, false, true},
          {"Tasten nur in den Simulator", true, false, true}}},
        {"english",
         {{"Choose simulator...", false, false, true},
          {"Keys only into the simulator", true, false, true}}},
        {"Espa\xC3\xB1ol",
         {{"Elegir simulador...", false, false, true},
          {"Teclas solo al simulador", true, false, true}}},
    };
    for (const auto& [language, items] : languages) {
        // The menu is opened anew after each change of language, so it must take its texts from
        // the current one.
        form->ComboBox2.choose(form->ComboBox2.indexOf(language));
        EXPECT_EQ(openMenu(), items) << language;
        EXPECT_EQ(form->chooseSimulatorItem.text, items[0].text);
        EXPECT_EQ(form->keysOnlyIntoItem.text, items[1].text);
    }
}

TEST_F(StartButtonMenuTest, CheckItemTurnsTheGuardOnAndOffAlsoOnTheDisabledButton) {
    form->setFocusWatcher(&watcher);
    form->BitBtn1.setEnabled(false);
    ASSERT_FALSE(window->widget("BitBtn1")->isEnabled());

    // The items are noted before the choice takes effect. So before[1] is still unchecked although
    // the guard is on when the call returns; the next menu shows it checked, and choosing the item
    // again turns it off.
    const std::vector<ShownItem> before = openMenu("keysOnlyIntoSimulator");
    ASSERT_EQ(before.size(), 2u);
    EXPECT_FALSE(before[1].checked);
    EXPECT_EQ(form->keysOnlyInto(), "train.exe");

    const std::vector<ShownItem> on = openMenu("keysOnlyIntoSimulator", true);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_TRUE(on[1].checked);
    EXPECT_EQ(form->keysOnlyInto(), "");
}

TEST_F(StartButtonMenuTest, WithoutAWatcherTheCheckItemIsDisabledAndSaysWhy) {
    // The fixture sets no watcher by itself. The item is found but disabled, so openMenu closes
    // the menu without choosing and the guard stays empty.
    const std::vector<ShownItem> shown = openMenu("keysOnlyIntoSimulator");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text,
              "Tasten nur in den Simulator (ohne Fenstersystem nicht m\xC3\xB6glich)");
    EXPECT_FALSE(shown[1].enabled);
    EXPECT_EQ(form->keysOnlyInto(), "");
}

TEST_F(StartButtonMenuTest, ChooseSimulatorOpensTheProgramDialog) {
    // Queued before the menu opens, because the program is expected to be set by the time openMenu
    // returns. No watcher is needed for this item.
    dialogs.queue(DialogAnswer::file("/games/ts/train.exe"));
    openMenu("chooseSimulator");
    EXPECT_EQ(form->simulatorProgram(), "/games/ts/train.exe");
}

TEST_F(StartButtonMenuTest, NoMenuBesideTheButton) {
    QWidget* button = window->widget("BitBtn1");
    QWidget* parent = button->parentWidget();
    // bottomRight() is still inside the button. For a 10 by 10 button at (0, 0) it is (9, 9), so
    // this point is (12, 12), just outside but on the parent.
    const QPoint beside = button->geometry().bottomRight() + QPoint(3, 3);
    ASSERT_FALSE(button->geometry().contains(beside));
    bool opened = false;
    QTimer probe;
    probe.setSingleShot(true);
    // Needed only if a menu opens by mistake: it records that and closes the popup so that
    // sendEvent can return. With no menu, sendEvent returns at once and opened stays false.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    probe.start(0);
    QContextMenuEvent request(QContextMenuEvent::Mouse, beside, parent->mapToGlobal(beside));
    QApplication::sendEvent(parent, &request);
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace levrix::gui
