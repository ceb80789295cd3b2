#pragma once

// Launcher for Windows: the simulator's folder from its installation entry in
// the registry; Train Simulator's own start through the shell, as it always
// was; the program the operator chose started itself, never through the
// shell.

#include <optional>
#include <string>
#include <string_view>

#include "app/ui/launcher.h"

namespace levrix {

class WindowsLauncher : public Launcher {
  public:
    // `ownerWindow` (an HWND, may be null) owns whatever the shell shows.
    explicit WindowsLauncher(void* ownerWindow = nullptr) : owner_(ownerWindow) {}
    void setOwnerWindow(void* ownerWindow) { owner_ = ownerWindow; }

    // "EXE Path" of the key "SOFTWARE\Microsoft\Microsoft Games\Train
    // Simulator\1.0" below HKEY_LOCAL_MACHINE, read in the 32-bit view the simulator's installer
    // wrote to (also from a 64-bit build). std::nullopt when the key is
    // missing, empty text when the value is missing or not text.
    std::optional<std::string> findSimulatorFolder() override;

    // The shell's "open" of `program` with empty parameters, `folder` as the
    // working folder and the normal show state. The shell shows no error
    // boxes for it; the result is true when the shell started something.
    bool start(std::string_view program, std::string_view folder) override;

    // The program as a full path (relative to the current folder), refused
    // when it can never be started: not an .exe file name, a folder, a
    // path longer than the 259 characters Windows starts a program from, or
    // not Unicode text. A program that is not there is taken.
    ChosenProgram checkChosen(std::string_view program) override;

    // The checks of checkChosen(), then CreateProcessW of exactly that file
    // (no variable expanded, no shell, no association, no search), in its
    // own folder, with no arguments and no handles of ours. Says why when
    // the file is not there or the system would not start it.
    LaunchResult startChosen(std::string_view program) override;

  private:
    void* owner_;
};

}  // namespace levrix
