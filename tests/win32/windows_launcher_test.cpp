// The Windows launcher's start of the program the operator chose, under
// Wine: the stand-in simulator records how it was started.

#include "platform/windows_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32_text.h"
#include "standin_process.h"

namespace levrix {
namespace {

// The lines of a UTF-8 text file; empty when it cannot be read.
std::vector<std::string> linesOf(const std::wstring& file) {
    std::vector<std::string> lines;
    FILE* in = _wfopen(file.c_str(), L"rb");
    if (in == nullptr) {
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    std::fclose(in);
    return lines;
}

TEST(WindowsLauncher, StartsTheChosenProgramInItsOwnFolderWithNoArguments) {
    testing_win32::ScratchFolder work;
    // A folder name with a space and a letter beyond ASCII, as under
    // "C:\Program Files" or a German "Zugführer" folder.
    const std::wstring folder = work.path() + L"\\Zugf\u00fchrer Sim";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring program = folder + L"\\train.exe";
    ASSERT_TRUE(CopyFileW(testing_win32::standInCopy("programs", L"train.exe").c_str(),
                          program.c_str(), TRUE));

    WindowsLauncher launcher;
    ASSERT_TRUE(launcher.startChosen(narrow(program)));
    const std::wstring record = folder + L"\\started.txt";
    std::vector<std::string> lines;
    for (int i = 0; i < 500 && lines.size() < 2; ++i) {
        Sleep(20);
        lines = linesOf(record);
    }
    ASSERT_EQ(lines.size(), 2u) << "the program did not record its start";
    EXPECT_EQ(lines[0], "program " + narrow(program));
    // Its own folder, not this test's working folder.
    EXPECT_EQ(lines[1], "folder " + narrow(folder));
}

TEST(WindowsLauncher, AChosenProgramThatIsMissingIsNotStartedAndShowsNoBox) {
    testing_win32::ScratchFolder work;
    WindowsLauncher launcher;
    // A box would wait for a click, and the test for it until its time-out.
    EXPECT_FALSE(launcher.startChosen(narrow(work.path() + L"\\missing\\train.exe")));
    EXPECT_FALSE(launcher.startChosen(narrow(work.path() + L"\\train.exe")));
}

}  // namespace
}  // namespace levrix
