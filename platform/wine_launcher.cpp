#include "platform/wine_launcher.h"

#include "app/profiles/wine_import.h"
#include "app/profiles/wine_registry.h"
#include "runtime/ascii.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace levrix {
namespace fs = std::filesystem;

namespace {

// ---- paths ------------------------------------------------------------------

// The entry of `dir` named `name`, or else one whose name differs only in
// case; `name` itself when there is neither.
std::string findEntry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (name == "." || name == ".." || fs::exists(dir / name, ec)) {
        return name;
    }
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalsIgnoringAsciiCase(entry, name)) {
            return entry;
        }
    }
    return name;
}

std::optional<fs::path> findProgram(const std::string& command) {
    const auto runnable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (command.empty()) {
        return std::nullopt;
    }
    if (command.find('/') != std::string::npos) {
        return runnable(command) ? std::optional<fs::path>(fs::absolute(command)) : std::nullopt;
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string_view searchPath =
        pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t colon = searchPath.find(':', start);
        if (colon == std::string_view::npos) {
            colon = searchPath.size();
        }
        const std::string_view dir = searchPath.substr(start, colon - start);
        const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / command;
        if (runnable(candidate)) {
            return fs::absolute(candidate);
        }
        start = colon + 1;
    }
    return std::nullopt;
}

// ---- starting a process -----------------------------------------------------

// Closes the descriptors first..last (last -1: all from first on); where the
// system cannot close a range at once, one by one up to maxFd.
void closeRange(int first, int last, int maxFd) {
    if (last >= 0 && first > last) {
        return;
    }
    const unsigned upTo = last < 0 ? ~0U : static_cast<unsigned>(last);
    if (::close_range(static_cast<unsigned>(first), upTo, 0) == 0) {
        return;
    }
    for (int fd = first; (last < 0 || fd <= last) && fd < maxFd; ++fd) {
        ::close(fd);
    }
}

[[noreturn]] void failChild(int reportFd) {
    const int error = errno;
    const ssize_t written = ::write(reportFd, &error, sizeof error);
    static_cast<void>(written);
    ::_exit(127);
}

// Runs `file` with `argv` and `envp` in `dir` as a grandchild in a session of
// its own; the intermediate child exits at once and is reaped here, so the
// program is not our child and nothing waits for it. Its standard input,
// output and error are /dev/null: what it prints must not mix into this
// program's output (the printed keys, the log). Between fork and exec only
// async-signal-safe calls are made. 0 when the exec succeeded, else the
// errno of the step that failed.
int spawnDetached(const std::string& file, std::vector<std::string> args,
                  std::vector<std::string> env, const std::string& dir) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    if (report[1] < 3) {  // keep it clear of the standard descriptors
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        const int error = errno;
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return error;
        }
        report[1] = moved;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program < 0) {
            failChild(report[1]);
        }
        if (program > 0) {
            ::_exit(0);
        }
        if (::chdir(dir.c_str()) != 0) {
            failChild(report[1]);
        }
        if (devNull >= 0) {
            for (int standard = 0; standard < 3; ++standard) {
                if (devNull == standard) {
                    ::fcntl(standard, F_SETFD, 0);
                } else {
                    ::dup2(devNull, standard);
                }
            }
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) {
            if (s != SIGKILL && s != SIGSTOP) {
                ::sigaction(s, &byDefault, nullptr);
            }
        }
        // Descriptors of this program (devices, files) must not reach it.
        closeRange(3, report[1] - 1, maxFd);
        closeRange(report[1] + 1, -1, maxFd);
        ::execve(file.c_str(), argv.data(), envp.data());
        failChild(report[1]);
    }

    ::close(report[1]);
    if (devNull >= 0) {
        ::close(devNull);
    }
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        return error;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // End of file: the exec closed the last write end. Four bytes: an errno.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0 ? 0 : got == static_cast<ssize_t>(sizeof error) && error != 0 ? error : EIO;
}

// Why `program` was not run, from spawnDetached's errno: the system's text
// ("Permission denied"), with what it means for a program that is no
// binary and names no interpreter ("Exec format error").
std::string runFailure(const std::string& program, int error) {
    std::string text = "cannot run " + program + ": " + std::generic_category().message(error);
    if (error == ENOEXEC) {
        text += " (neither a program nor a script starting with #!)";
    }
    return text;
}

// Why `file` cannot be run as a program file; empty when it is a regular
// file.
std::string notAProgramFile(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status)) {
        return {};
    }
    if (status.type() == fs::file_type::not_found) {
        return "no such file";
    }
    if (fs::is_directory(status)) {
        return "a folder, not a program file";
    }
    return ec && status.type() == fs::file_type::none ? "cannot be looked at: " + ec.message()
                                                      : "not a regular file";
}

// This program's environment, with WINEPREFIX set to prefix (kept as it is
// for an empty prefix).
std::vector<std::string> environmentFor(const fs::path& prefix) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (prefix.empty() || std::string_view(*e).substr(0, 11) != "WINEPREFIX=") {
            env.emplace_back(*e);
        }
    }
    if (!prefix.empty()) {
        env.push_back("WINEPREFIX=" + prefix.string());
    }
    return env;
}

// The Wine prefix file lies in: the nearest folder above it with a drive_c
// folder and a system.reg file, by the path as given and else by the path
// with its links resolved (a file reached through dosdevices/c:). Empty for
// none.
fs::path prefixHolding(const fs::path& file) {
    const auto isPrefix = [](const fs::path& dir) {
        std::error_code ec;
        return fs::is_directory(dir / "drive_c", ec) && fs::is_regular_file(dir / "system.reg", ec);
    };
    std::error_code ec;
    for (const fs::path& path : {file, fs::canonical(file, ec)}) {
        if (path.empty()) {
            continue;
        }
        for (fs::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (isPrefix(dir)) {
                return dir;
            }
            if (dir == dir.root_path()) {
                break;
            }
        }
    }
    return {};
}

}  // namespace

WineRegistryLookup findWineRegistryString(std::string_view content, std::string_view keyPath,
                                          std::string_view valueName) {
    const wine::RegLookup found = wine::findRegistryValue(content, keyPath, valueName);
    WineRegistryLookup result;
    result.keyFound = found.keyFound;
    // Text (REG_SZ), or text with %VARIABLES% (REG_EXPAND_SZ) as installers
    // may write a folder; a list of strings is not a folder.
    if (found.text && (found.kind.empty() || found.kind == "str(2)")) {
        result.text = wine::toValidUtf8(*found.text);
    }
    return result;
}

std::optional<fs::path> mapWindowsPath(const fs::path& prefix, std::string_view windowsPath) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (prefix.empty() || windowsPath.size() < 3 || !isSeparator(windowsPath[2]) ||
        windowsPath[1] != ':' ||
        !((windowsPath[0] >= 'a' && windowsPath[0] <= 'z') ||
          (windowsPath[0] >= 'A' && windowsPath[0] <= 'Z'))) {
        return std::nullopt;
    }
    fs::path local = prefix / "dosdevices" / (std::string(1, asciiLower(windowsPath[0])) + ":");
    std::error_code ec;
    if (!fs::is_directory(local, ec)) {
        return std::nullopt;
    }
    std::size_t start = 3;
    while (start < windowsPath.size()) {
        std::size_t end = start;
        while (end < windowsPath.size() && !isSeparator(windowsPath[end])) {
            ++end;
        }
        if (end > start) {
            local /= findEntry(local, std::string(windowsPath.substr(start, end - start)));
        }
        start = end + 1;
    }
    return local;
}

WineLauncher::WineLauncher(WineLauncherOptions options) : options_(std::move(options)) {
    if (options_.prefix.empty()) {
        try {
            options_.prefix = defaultWinePrefix();
        } catch (const WineImportError&) {
            // Neither WINEPREFIX nor HOME: no prefix, nothing is found.
        }
    }
    std::error_code ec;
    if (!options_.prefix.empty()) {
        const fs::path absolute = fs::absolute(options_.prefix, ec);
        if (!ec) {
            options_.prefix = absolute;
        }
    }
}

std::optional<std::string> WineLauncher::findSimulatorFolder() {
    try {
        if (options_.prefix.empty()) {
            return std::nullopt;
        }
        std::ifstream in(options_.prefix / "system.reg", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        const std::string content{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        if (in.bad()) {
            return std::nullopt;
        }
        for (const std::string_view key : {kSimulatorKey32, kSimulatorKey}) {
            WineRegistryLookup found = findWineRegistryString(content, key, kSimulatorFolderValue);
            if (found.keyFound) {
                return found.text.value_or(std::string());
            }
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

bool WineLauncher::start(std::string_view program, std::string_view folder) {
    try {
        std::error_code ec;
        const auto dir = mapWindowsPath(options_.prefix, folder);
        if (!dir || !fs::is_directory(*dir, ec)) {
            return false;
        }
        const auto exe = mapWindowsPath(options_.prefix, program);
        if (!exe || !fs::is_regular_file(*exe, ec)) {
            return false;
        }
        const auto wine = findProgram(options_.wineCommand);
        if (!wine) {
            return false;
        }
        return spawnDetached(wine->string(), {wine->string(), exe->string()},
                             environmentFor(options_.prefix), dir->string()) == 0;
    } catch (...) {
        return false;
    }
}

namespace {

// A path with a drive letter ("C:\Games\wos.exe") is the Windows form that
// LEVRIX for Windows kept; every other path is this system's.
bool isWindowsForm(std::string_view program) {
    return program.size() >= 3 && program[1] == ':' && (program[2] == '\\' || program[2] == '/') &&
           ((program[0] >= 'a' && program[0] <= 'z') || (program[0] >= 'A' && program[0] <= 'Z'));
}

}  // namespace

ChosenProgram WineLauncher::checkChosen(std::string_view program) {
    if (program.empty() || isWindowsForm(program)) {
        return {std::string(program), {}};
    }
    // Kept as an absolute path: a later start may run in another folder.
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(std::string(program)), ec);
    if (ec) {
        return {std::string(program), "no absolute path: " + ec.message()};
    }
    return {absolute.string(), {}};
}

LaunchResult WineLauncher::startChosen(std::string_view program) {
    try {
        if (program.empty()) {
            return {"no program chosen"};
        }
        // A Windows path (a choice LEVRIX for Windows kept, taken over with
        // its settings) names a file of the launcher's prefix.
        const std::optional<fs::path> mapped = mapWindowsPath(options_.prefix, program);
        if (!mapped && isWindowsForm(program)) {
            return {"the Wine prefix " + options_.prefix.string() + " has no drive " +
                    std::string(program.substr(0, 2))};
        }
        std::error_code ec;
        const fs::path file = mapped ? *mapped : fs::absolute(fs::path(std::string(program)), ec);
        if (ec) {
            return {ec.message()};
        }
        if (std::string why = notAProgramFile(file); !why.empty()) {
            return {file.string() + ": " + why};
        }
        const std::string dir = file.parent_path().string();
        const std::string name = file.filename().string();
        const bool windowsProgram =
            name.size() > 4 &&
            equalsIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".exe");
        if (!windowsProgram) {
            if (const int error =
                    spawnDetached(file.string(), {file.string()}, environmentFor({}), dir)) {
                return {runFailure(file.string(), error)};
            }
            return {};
        }
        const auto wine = findProgram(options_.wineCommand);
        if (!wine) {
            return {"a Windows program needs Wine, and '" + options_.wineCommand +
                    "' cannot be run" +
                    (options_.wineCommand.find('/') == std::string::npos ? " (not found in PATH)"
                                                                         : "")};
        }
        fs::path prefix = prefixHolding(file);
        if (prefix.empty()) {
            prefix = options_.prefix;
        }
        if (const int error = spawnDetached(wine->string(), {wine->string(), file.string()},
                                            environmentFor(prefix), dir)) {
            return {runFailure(wine->string(), error)};
        }
        return {};
    } catch (const std::exception& e) {
        return {e.what()};
    }
}

}  // namespace levrix
