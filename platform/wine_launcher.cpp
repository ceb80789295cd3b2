#include "platform/wine_launcher.h"

#include "runtime/text_encoding.h"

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

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// ---- registry file text ----------------------------------------------------

std::string utf16ToUtf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = asciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One raw UTF-8 character of the file at `pos`; an invalid byte gives U+FFFD.
char32_t takeUtf8(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos++]);
    if (b0 < 0x80) {
        return b0;
    }
    const std::size_t length = (b0 & 0xE0) == 0xC0   ? 2
                               : (b0 & 0xF0) == 0xE0 ? 3
                               : (b0 & 0xF8) == 0xF0 ? 4
                                                     : 0;
    if (length == 0 || s.size() - pos < length - 1) {
        return 0xFFFD;
    }
    char32_t c = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if ((b & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
        ++pos;
    }
    return c > 0x10FFFF ? 0xFFFD : c;
}

// Reads escaped text from `pos` up to the first unescaped `end` character.
// On success `pos` is just after that character.
std::optional<std::string> takeEscaped(std::string_view s, std::size_t& pos, char end) {
    std::u16string units;
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == end) {
            ++pos;
            return utf16ToUtf8(units);
        }
        if (c != '\\' || pos + 1 >= s.size()) {
            appendUtf16(units, takeUtf8(s, pos));
            continue;
        }
        const char e = s[pos + 1];
        pos += 2;
        static constexpr std::string_view kLetters = "abtnvfre";
        static constexpr char16_t kControls[] = {7, 8, 9, 10, 11, 12, 13, 27};
        if (const std::size_t i = kLetters.find(e); i != std::string_view::npos) {
            units += kControls[i];
        } else if (e == 'x') {
            char16_t value = 0;
            int digits = 0;
            for (; digits < 4 && pos < s.size() && hexDigit(s[pos]) >= 0; ++digits, ++pos) {
                value = static_cast<char16_t>(value * 16 + hexDigit(s[pos]));
            }
            units += digits == 0 ? u'x' : value;
        } else if (e >= '0' && e <= '7') {
            char16_t value = static_cast<char16_t>(e - '0');
            for (int digits = 1; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7';
                 ++digits, ++pos) {
                value = static_cast<char16_t>(value * 8 + (s[pos] - '0'));
            }
            units += value;
        } else {
            --pos;  // any other escaped character stands for itself
            appendUtf16(units, takeUtf8(s, pos));
        }
    }
    return std::nullopt;
}

// ---- paths ------------------------------------------------------------------

fs::path defaultPrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".wine";
    }
    return {};
}

// The entry of `dir` named `name`, or else one whose name differs only in
// case; `name` itself when there is neither.
std::string findEntry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (name == "." || name == ".." || fs::exists(dir / name, ec)) {
        return name;
    }
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalsIgnoringCase(entry, name)) {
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
// program is not our child and nothing waits for it. Between fork and exec
// only async-signal-safe calls are made. True when the exec succeeded.
bool spawnDetached(const std::string& file, std::vector<std::string> args,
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
        return false;
    }
    if (report[1] < 3) {  // keep it clear of the standard descriptors
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return false;
        }
        report[1] = moved;
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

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
            if (devNull == 0) {
                ::fcntl(0, F_SETFD, 0);
            } else {
                ::dup2(devNull, 0);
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
        ::close(report[0]);
        return false;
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
    return got == 0;
}

}  // namespace

WineRegistryLookup findWineRegistryString(std::string_view content, std::string_view keyPath,
                                          std::string_view valueName) {
    WineRegistryLookup result;
    bool inKey = false;
    std::size_t lineStart = 0;
    while (lineStart < content.size()) {
        std::size_t lineEnd = content.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = content.size();
        }
        std::string_view line = content.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        std::size_t pos = 1;
        if (line.front() == '[') {
            if (inKey) {
                break;  // the key's values end at the next key
            }
            const auto name = takeEscaped(line, pos, ']');
            inKey = name && equalsIgnoringCase(*name, keyPath);
            result.keyFound = result.keyFound || inKey;
            continue;
        }
        if (!inKey || line.front() != '"') {
            continue;
        }
        const auto name = takeEscaped(line, pos, '"');
        if (!name || !equalsIgnoringCase(*name, valueName) || pos >= line.size() ||
            line[pos] != '=') {
            continue;
        }
        std::string_view data = line.substr(pos + 1);
        if (constexpr std::string_view kExpandable = "str(2):"; data.starts_with(kExpandable)) {
            data.remove_prefix(kExpandable.size());
        }
        if (!data.empty() && data.front() == '"') {
            std::size_t textPos = 1;
            result.text = takeEscaped(data, textPos, '"');
        }
        break;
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
        options_.prefix = defaultPrefix();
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
        std::vector<std::string> env;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            if (std::string_view(*e).substr(0, 11) != "WINEPREFIX=") {
                env.emplace_back(*e);
            }
        }
        env.push_back("WINEPREFIX=" + options_.prefix.string());
        return spawnDetached(wine->string(), {wine->string(), exe->string()}, std::move(env),
                             dir->string());
    } catch (...) {
        return false;
    }
}

}  // namespace levrix
