// GoogleTest's main for tests that need a QApplication: Qt's offscreen
// platform unless the test run chose another, and a private runtime folder
// when none is set, removed again when the tests end. Listing the tests
// (test discovery) needs no display, so no application is made for it.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Made before the application and so removed after it.
    std::unique_ptr<levrix::testing::TempDir> runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<levrix::testing::TempDir>("levrix-test-");
        qputenv("XDG_RUNTIME_DIR", runtimeDir->path().c_str());
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
