// The Windows launcher's start of the program the operator chose, under
// Wine: the stand-in simulator records how it was started.

#include "platform/windows_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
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
    ASSERT_EQ(launcher.startChosen(narrow(program)).failure, "");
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
    EXPECT_FALSE(launcher.startChosen(narrow(work.path() + L"\\missing\\train.exe")).started());
    EXPECT_FALSE(launcher.startChosen(narrow(work.path() + L"\\train.exe")).started());
}

// Given relative to the current folder (on the command line), the program
// is kept as a full path, so that a start from another folder finds it.
TEST(WindowsLauncher, AChosenProgramIsKeptAsAFullPath) {
    testing_win32::ScratchFolder work;
    wchar_t here[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, here);
    ASSERT_TRUE(SetCurrentDirectoryW(work.path().c_str()));
    WindowsLauncher launcher;
    const ChosenProgram chosen = launcher.checkChosen("games/../wos/Wos.EXE");
    SetCurrentDirectoryW(here);
    EXPECT_EQ(chosen.refusal, "");
    EXPECT_EQ(chosen.path, narrow(work.path() + L"\\wos\\Wos.EXE"));
}

// A path of `length` characters below folder, made of folders of at most 200
// characters and ending in "\\train.exe"; with `make`, the folders and the
// program are made (Wine, like Windows with long paths enabled, keeps paths
// over MAX_PATH).
std::wstring longPath(const std::wstring& folder, std::size_t length, bool make) {
    std::wstring path = folder;
    const std::wstring file = L"\\train.exe";
    while (path.size() + file.size() < length) {
        const std::size_t room = length - path.size() - file.size() - 1;
        path += L"\\" + std::wstring(std::min<std::size_t>(room == 0 ? 1 : room, 200), L'd');
        if (make) {
            CreateDirectoryW(path.c_str(), nullptr);
        }
    }
    path += file;
    if (make) {
        CopyFileW(testing_win32::standInCopy("programs", L"train.exe").c_str(), path.c_str(), TRUE);
    }
    return path;
}

struct RefusedRow {
    const char* name;
    // Makes what the row needs in the scratch folder; returns the program.
    std::wstring (*make)(const std::wstring& work);
    // What the start says, and whether the choice is refused already (else
    // it is kept: the file may be there later).
    const char* why;
    bool refusedWhenChosen;
};

void PrintTo(const RefusedRow& row, std::ostream* os) {
    *os << row.name;
}

class ChosenNotStarted : public ::testing::TestWithParam<RefusedRow> {};

// Nothing the shell would make of a name runs: no variable is expanded, no
// other kind of file is opened, and a name too long for the system is not
// handed on.
TEST_P(ChosenNotStarted, NothingRuns) {
    testing_win32::ScratchFolder work;
    const std::wstring program = GetParam().make(work.path());
    WindowsLauncher launcher;
    const ChosenProgram chosen = launcher.checkChosen(narrow(program));
    if (GetParam().refusedWhenChosen) {
        EXPECT_NE(chosen.refusal.find(GetParam().why), std::string::npos) << chosen.refusal;
    } else {
        EXPECT_EQ(chosen.refusal, "");
    }
    const LaunchResult result = launcher.startChosen(narrow(program));
    EXPECT_FALSE(result.started());
    EXPECT_NE(result.failure.find(GetParam().why), std::string::npos) << result.failure;
    // Whatever ran would have written this (the stand-in; the batch file).
    Sleep(500);
    EXPECT_EQ(GetFileAttributesW((work.path() + L"\\started.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChosenNotStarted,
    ::testing::Values(
        RefusedRow{"VariableInTheName",
                   [](const std::wstring& work) {
                       SetEnvironmentVariableW(L"LEVRIX_TEST_ZZ", L"evil");
                       CopyFileW(testing_win32::standInCopy("programs", L"train.exe").c_str(),
                                 (work + L"\\pevilq.exe").c_str(), TRUE);
                       return work + L"\\p%LEVRIX_TEST_ZZ%q.exe";
                   },
                   "no such file", false},
        RefusedRow{"BatchFile",
                   [](const std::wstring& work) {
                       const std::wstring batch = work + L"\\run.bat";
                       FILE* out = _wfopen(batch.c_str(), L"wb");
                       std::fputs("echo started> started.txt\r\n", out);
                       std::fclose(out);
                       return batch;
                   },
                   "not an .exe file", true},
        RefusedRow{"Folder",
                   [](const std::wstring& work) {
                       CreateDirectoryW((work + L"\\Games").c_str(), nullptr);
                       return work + L"\\Games";
                   },
                   "not an .exe file", true},
        RefusedRow{"FolderNamedExe",
                   [](const std::wstring& work) {
                       CreateDirectoryW((work + L"\\sim.exe").c_str(), nullptr);
                       return work + L"\\sim.exe";
                   },
                   "a folder, not a program file", true},
        RefusedRow{"ProtocolName",
                   [](const std::wstring&) { return std::wstring(L"levrixtest:payload"); },
                   "not an .exe file", true},
        RefusedRow{"ExistingPathOf355Characters",
                   [](const std::wstring& work) { return longPath(work, 355, true); },
                   "characters; Windows starts programs from paths of at most 259", true},
        RefusedRow{"PathOf3900Characters",
                   [](const std::wstring& work) { return longPath(work, 3900, false); },
                   "characters; Windows starts programs from paths of at most 259", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
