// The program's parts together in real time: the Qt event loop, the Qt
// dialogs, the virtual controller and the main window around the form model,
// as levrix wires them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <sstream>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/main_form.h"
#include "gui/qt/main_window.h"
#include "gui/qt/virtual_controller.h"
#include "platform/qt_dialogs.h"
#include "platform/qt_event_loop.h"
#include "platform/trace_key_sink.h"
#include "tests/support/key_trace.h"

namespace levrix::gui {
namespace {

class Program : public ::testing::Test {
  protected:
    Program() {
        form.initialiseMotrix1();
        form.FormCreate();
        window.show();
        controller.show();
    }
    ~Program() override { form.close(); }

    QtEventLoop loop;
    VirtualController controller;
    std::ostringstream keys;
    TraceKeySink sink{loop, keys};
    MemorySettingsStore store;
    QtDialogs dialogs{[this] { return form.ComboBox2.itemIndex(); }};
    MainForm form{loop, controller.device(), sink, store, dialogs};
    MainWindow window{form};
};

TEST_F(Program, KeyPulsesGoOnWhileAMessageBoxIsOpen) {
    dialogs.setParent(&window);
    // The train brake lever runs in every mode: moved while the box is open,
    // its pulses must go out before the box is closed. The test waits for
    // pulses, however slowly a busy machine gives them, not for a time.
    QTimer::singleShot(50, &controller, [&] {
        auto* lever = controller.findChild<QSlider*>(QStringLiteral("lever_autobrake"));
        ASSERT_NE(lever, nullptr);
        lever->setFocus();
        QTest::keyClick(lever, Qt::Key_End);  // all the way
    });
    int downsWhileOpen = -1;
    bool boxWasOpen = false;
    QElapsedTimer waited;
    waited.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (testing::traceDowns(keys.str()) < 3 && waited.elapsed() < 60000) {
            return;
        }
        watch.stop();
        downsWhileOpen = testing::traceDowns(keys.str());
        boxWasOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        // Closing the window ends the pulse run and the box with it.
        window.close();
    });
    watch.start(20);
    // As in the program: the box opens from a handler while the
    // application's loop runs, and closing the window ends that loop.
    bool boxReturned = false;
    QTimer::singleShot(0, &controller, [&] {
        dialogs.message("Hallo", "Info", MessageButtons::Ok, MessageIcon::Information);
        boxReturned = true;
    });
    QApplication::exec();
    EXPECT_TRUE(boxWasOpen);
    EXPECT_GE(downsWhileOpen, 3) << keys.str();
    EXPECT_TRUE(boxReturned);
    EXPECT_TRUE(form.closed());
    // Nothing after the close but the release of a pulse in flight.
    EXPECT_EQ(testing::traceDowns(keys.str()), downsWhileOpen)
        << "the pulse run went on after the window closed";
    EXPECT_TRUE(testing::heldAtTheEnd(keys.str()).empty()) << keys.str();
}

TEST_F(Program, AModeClickedInTheWindowDrivesTheVirtualLevers) {
    // Steam mode after a first start; "Fahr- Hebel rechts" makes the
    // independent brake lever the throttle.
    QTest::mouseClick(qobject_cast<QRadioButton*>(window.widget("gashebel")), Qt::LeftButton);
    ASSERT_TRUE(form.gashebel.checked());
    auto* lever = controller.findChild<QSlider*>(QStringLiteral("lever_indbrake"));
    ASSERT_NE(lever, nullptr);
    lever->setFocus();
    QTest::keyClick(lever, Qt::Key_PageUp);
    QTest::keyClick(lever, Qt::Key_PageUp);
    QTest::keyClick(lever, Qt::Key_PageUp);
    loop.delay(1200);
    EXPECT_GT(form.leverState().indBrakePos, 0);
    EXPECT_GT(testing::traceDowns(keys.str()), 0) << keys.str();
}

}  // namespace
}  // namespace levrix::gui
