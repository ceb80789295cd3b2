#pragma once

// The stand-in simulator (standin_simulator.cpp) as a process of its own,
// run from a copy whose file name the test chooses ("train.exe",
// "other.exe"): a window of another program, whose keys the test reads from
// the stand-in's log.

#include <windows.h>

#include <string>
#include <vector>

namespace levrix::testing_win32 {

// The copies of the stand-in the build makes: "train.exe", "other.exe".
// relativeFolder: their folder relative to the running test program's.
std::wstring standInCopy(const char* relativeFolder, const wchar_t* fileName);

// A fresh folder of the test's own below the temporary folder, removed with
// its files at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
};

class StandInProcess {
  public:
    // Starts program and waits until its window shows (which takes the
    // foreground); throws std::runtime_error when it does not within 10 s.
    // Its log and ready files go into work, named after the program.
    StandInProcess(const std::wstring& program, const std::wstring& work);
    // Ends the process.
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    HWND window() const { return window_; }
    // The key lines the stand-in has written so far, "down 200 scan=0xc8 ext=0".
    std::vector<std::string> keys() const;

  private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    std::wstring log_;
};

// Lines of keys that went down.
std::size_t downsIn(const std::vector<std::string>& keys);

}  // namespace levrix::testing_win32
