#pragma once

// The desktop program's command line: where the controller comes from, where
// keys go, which settings file to use. levrix (Linux) and LEVRIX.exe
// (Windows) share it; on Windows keys always go through keybd_event, so
// --keys is not offered there, the settings live in the registry unless
// --settings names a file, and --import-wine-settings, which takes them over
// into the Linux program, is refused there too.

#include <optional>
#include <string>
#include <vector>

namespace levrix::gui {

enum class DeviceChoice { Hid, Virtual, Replay };
enum class KeysChoice { Auto, Uinput, Xtest, Print };

enum class ProgramPlatform { Linux, Windows };

struct ProgramOptions {
    DeviceChoice device = DeviceChoice::Hid;
    // The scenario file of --device replay:FILE.
    std::string replayFile;
    KeysChoice keys = KeysChoice::Auto;
    std::optional<std::string> settingsFile;
    // --import-wine-settings [PREFIX]: take over the settings of LEVRIX for
    // Windows from a Wine prefix (winePrefix; none: the default prefix) and
    // exit.
    bool importWineSettings = false;
    std::optional<std::string> winePrefix;
    // --simulator PROGRAM and --keys-only-into NAME: the simulator Start
    // starts and the program whose windows alone get keys, chosen as in the
    // Start button's menu (kept in the settings); empty text turns each back
    // to its default. A NAME with a folder in it is refused.
    std::optional<std::string> simulator;
    std::optional<std::string> keysOnlyInto;
    bool help = false;
    bool version = false;
};

// The parsed options, or the reason they do not parse (one line, for
// "levrix: REASON" and a hint to --help). Accepts "--opt VALUE" and
// "--opt=VALUE" (the optional PREFIX of --import-wine-settings only when it
// does not start with "-"); Qt's own options (-platform, -style ...) are not ours and
// are refused, so a typing error never starts the program half-configured.
struct ParseResult {
    ProgramOptions options;
    std::string error;
    bool ok() const { return error.empty(); }
};
ParseResult parseProgramOptions(const std::vector<std::string>& args,
                                ProgramPlatform platform = ProgramPlatform::Linux);

// The --help text in the GNU form.
std::string helpText(ProgramPlatform platform = ProgramPlatform::Linux);
// The --version text in the GNU form.
std::string versionText(ProgramPlatform platform = ProgramPlatform::Linux);

}  // namespace levrix::gui
