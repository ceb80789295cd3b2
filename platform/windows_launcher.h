#pragma once

// Launcher for Windows: the simulator's folder from its installation entry in
// the registry, the start through the shell.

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

    // start() of the program the operator chose, in its own folder (the
    // path up to its last '\' or '/'; none for a bare file name).
    bool startChosen(std::string_view program) override;

  private:
    void* owner_;
};

}  // namespace levrix
