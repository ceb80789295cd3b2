#pragma once

// Port: finding and starting the train simulator.
//
// Paths pass through this port in the simulator's own (Windows) form, exactly
// as the window builds them: the folder as the simulator's installation
// recorded it, and the program as that folder followed by "\train.exe". An
// adapter maps them to the local system if it needs to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace levrix {

// A program path's parts, split at its last slash or backslash (either
// system's form): the folder before it (a drive's root keeps its backslash:
// "C:\train.exe" is in "C:\"), empty without one; and the file name after it.
inline std::string_view programFolder(std::string_view program) {
    const std::size_t slash = program.find_last_of("/\\");
    if (slash == std::string_view::npos) {
        return {};
    }
    return program.substr(0, slash == 2 && program[1] == ':' ? 3 : slash);
}
inline std::string_view programFileName(std::string_view program) {
    const std::size_t slash = program.find_last_of("/\\");
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// A start request's outcome: `failure` empty when the program was started,
// else why it was not, one line in English for the log ("no such file",
// "Permission denied").
struct LaunchResult {
    std::string failure;
    bool started() const { return failure.empty(); }
};

// What checkChosen() makes of a program the operator chose.
struct ChosenProgram {
    std::string path;
    // Empty when the program is taken.
    std::string refusal;
};

class Launcher {
  public:
    virtual ~Launcher() = default;

    // The folder the simulator's installation recorded ("EXE Path").
    // std::nullopt when no installation record is found; empty text when the
    // record exists without a folder. Never throws, except that an adapter
    // reading the program's own settings store (levrix-replay's) may throw
    // StoreError, which the window reports.
    virtual std::optional<std::string> findSimulatorFolder() = 0;

    // Starts `program` with `folder` as its working folder and returns at
    // once, without waiting for the program. Never blocks on the program and
    // never throws; a program that cannot be found or started is not started.
    // Returns whether the start was handed to the system; callers that report
    // nothing may ignore it.
    virtual bool start(std::string_view program, std::string_view folder) = 0;

    // The simulator program the operator chose (the file dialog's answer, a
    // command-line value), as startChosen() takes it and as it is to be kept:
    // `path` the program's path of this system made absolute (or the
    // simulator's Windows form, which an adapter maps), or `refusal`, why no
    // start of it can ever succeed (one line in English: "not an .exe
    // file"). A program that is not there (yet) is taken: a removable disk
    // may be away. Never throws. This one takes every program as it is given.
    virtual ChosenProgram checkChosen(std::string_view program) {
        return {std::string(program), {}};
    }

    // Starts the simulator program the operator chose, `program` being a
    // path of this system (not the simulator's Windows form), with the
    // program's own folder as working folder; returns at once, like start().
    // Windows: the program itself (an .exe, never through the shell).
    // Linux: a program whose file name ends in ".exe" (any case) runs
    // through Wine, in the prefix that holds the file (the nearest folder
    // above it with a "drive_c" folder and a "system.reg" file) or else the
    // launcher's own prefix; any other program is run directly. Its standard
    // input, output and error are not this program's. Never blocks, never
    // throws; says why when nothing was started.
    virtual LaunchResult startChosen(std::string_view program) = 0;
};

}  // namespace levrix
