// GoogleTest's main for tests that need a QApplication: Qt's offscreen
// platform unless the test run chose another, and a private runtime folder
// when none is set. Listing the tests (test discovery) needs no display, so
// no application is made for it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::string dir = "/tmp/levrix-test-XXXXXX";
        if (mkdtemp(dir.data()) != nullptr) {
            qputenv("XDG_RUNTIME_DIR", dir.c_str());
        }
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
