// GoogleTest's main for tests that need a QApplication: Qt's offscreen
// platform unless the test run chose another, and a private runtime folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

int main(int argc, char** argv) {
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
