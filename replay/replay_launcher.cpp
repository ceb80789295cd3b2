/*
 * Answers the simulator lookup from the settings store and turns both kinds of start request into
 * a trace line.
 */
#include "replay/replay_launcher.h"

namespace levrix::replay {

std::optional<std::string> ReplayLauncher::findSimulatorFolder() {
    auto key = store_.openKey(kSimulatorStoreKey, OpenMode::Existing);
    if (!key) {
        return std::nullopt;
    }
    std::string folder = key->readString(kSimulatorFolderName).value_or(std::string());
    key->close();
    return folder;
}

bool ReplayLauncher::start(std::string_view program, std::string_view folder) {
    trace_.line("launch " + traceText(program) + ' ' + traceText(folder));
    return true;
}

LaunchResult ReplayLauncher::startChosen(std::string_view program) {
    // The result is dropped because start() has no failing path; both requests print the same
    // form.
    start(program, programFolder(program));
    return {};
}

}  // namespace levrix::replay
