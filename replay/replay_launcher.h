#pragma once

// The simulator launcher of levrix-replay: the lookup reads the simulator's
// installation record from the replay's own settings store, so a scenario
// sets it with store-set; a start request is printed as a trace line,
// `launch "FILE" "FOLDER"`, with the paths exactly as the window built them.

#include <optional>
#include <string>
#include <string_view>

#include "app/profiles/settings_store.h"
#include "app/ui/launcher.h"
#include "replay/trace.h"

namespace levrix::replay {

// The simulator's installation record as the replay's store holds it.
inline constexpr std::string_view kSimulatorStoreKey =
    "SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";
inline constexpr std::string_view kSimulatorFolderName = "EXE Path";

class ReplayLauncher final : public Launcher {
  public:
    ReplayLauncher(SettingsStore& store, Trace& trace) : store_(store), trace_(trace) {}

    // The "EXE Path" text of the record; empty text when the key holds no
    // such value; std::nullopt when the key is missing. A store that cannot
    // be read leaves as StoreError (the window reports it).
    std::optional<std::string> findSimulatorFolder() override;
    // Prints the request; it is always taken.
    bool start(std::string_view program, std::string_view folder) override;
    // Prints the request as `launch "PROGRAM" "FOLDER"` too, the folder being
    // the program's own (the text before its last slash or backslash); it is
    // always taken. Programs are chosen as they are given (no file system).
    LaunchResult startChosen(std::string_view program) override;

  private:
    SettingsStore& store_;
    Trace& trace_;
};

}  // namespace levrix::replay
