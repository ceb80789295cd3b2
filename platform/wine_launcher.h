#pragma once

// Launcher for Linux: the simulator runs in a Wine prefix.
//
// The folder comes from the prefix's machine registry file (system.reg), the
// same entry the simulator's installer wrote on Windows. Windows paths are
// mapped to this system through the prefix's drive links (dosdevices/c: and
// so on), and the program is started with wine in its folder, in a session of
// its own, without waiting for it and without a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/launcher.h"

namespace levrix {

// The registry key of the simulator's installation, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSimulatorKey =
    "Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";
// The same key as a 32-bit program sees it in a 64-bit prefix.
inline constexpr std::string_view kSimulatorKey32 =
    "Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";
inline constexpr std::string_view kSimulatorFolderValue = "EXE Path";

// What a registry file holds for one key and value.
struct WineRegistryLookup {
    bool keyFound = false;
    // The value's text; std::nullopt when the key is missing, holds no such
    // value, or holds it as something other than text.
    std::optional<std::string> text;

    bool operator==(const WineRegistryLookup&) const = default;
};

// Looks up a text value in the content of a Wine registry file. `keyPath` is
// relative to the file's root and separated by single backslashes; key and
// value names are matched without regard to case. The file's escapes are
// undone (\\, \", \xNNNN, \n and the like); the result is UTF-8.
WineRegistryLookup findWineRegistryString(std::string_view fileContent, std::string_view keyPath,
                                          std::string_view valueName);

// The local path of a Windows path with a drive letter ("C:\Program Files\x"),
// through the prefix's dosdevices links. Backslashes and slashes both
// separate; empty components are skipped; each component is matched without
// regard to case when no entry of exactly that name exists. std::nullopt for
// a path without a drive letter and a following separator, or for a drive
// the prefix has no link for.
std::optional<std::filesystem::path> mapWindowsPath(const std::filesystem::path& prefix,
                                                    std::string_view windowsPath);

struct WineLauncherOptions {
    // The Wine prefix; empty: $WINEPREFIX, or ~/.wine when that is not set.
    std::filesystem::path prefix;
    // The wine program: a name looked up in PATH, or a path.
    std::string wineCommand = "wine";
};

class WineLauncher : public Launcher {
  public:
    explicit WineLauncher(WineLauncherOptions options = {});

    // "EXE Path" of the simulator's key in the prefix's system.reg (the
    // 32-bit view first, as the simulator is a 32-bit program). Never throws.
    std::optional<std::string> findSimulatorFolder() override;

    // Maps both paths into the prefix and runs `wine <program>` in the
    // folder, with WINEPREFIX set to the prefix. Does nothing and returns
    // false when the folder or the program does not map to an existing
    // folder and file, or when wine cannot be started. Returns as soon as the
    // program is started; no child process of ours is left behind.
    bool start(std::string_view program, std::string_view folder) override;

    // A path with a drive letter as it is (startChosen maps it); any other
    // made absolute against the current folder. Refuses nothing else: a
    // program may be made executable, or Wine installed, before Start.
    ChosenProgram checkChosen(std::string_view program) override;

    // A program whose name ends in ".exe" (any case) runs as `wine <program>`
    // with WINEPREFIX the Wine prefix the file lies in, else the launcher's
    // own; any other program is run itself (it must be executable: a binary
    // or a script starting with #!). Either runs in the program's folder, in
    // a session of its own, with /dev/null as standard input, output and
    // error, not waited for. A program given as a Windows path with a drive
    // letter ("C:\Games\WoS\wos.exe", as LEVRIX for Windows keeps it) is
    // mapped through this launcher's prefix first. Says why when the file is
    // not there or not a regular file, when wine is not found, or when the
    // exec failed (no execute permission, no program format).
    LaunchResult startChosen(std::string_view program) override;

    const std::filesystem::path& prefix() const { return options_.prefix; }

  private:
    WineLauncherOptions options_;
};

}  // namespace levrix
