#include "platform/file_settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace levrix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader =
    "; LEVRIX settings. UTF-8 text; edit it only while LEVRIX is closed.\n"
    "; [KEY PATH] starts a key, \"name\"=\"text\" is a value of it; inside quotes\n"
    "; write \\\" for \" and \\\\ for \\.\n";

// ---- reading and writing the text ----------------------------------------

class ParseError {
  public:
    explicit ParseError(std::string what) : what_(std::move(what)) {}
    const std::string& what() const { return what_; }

  private:
    std::string what_;
};

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Reads a quoted text starting at line[pos] == '"'; leaves pos after the
// closing quote.
std::string readQuoted(std::string_view line, std::size_t& pos) {
    std::string out;
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') {
            return out;
        }
        if (c == '\\') {
            if (pos >= line.size() || (line[pos] != '"' && line[pos] != '\\')) {
                throw ParseError(
                    "a backslash inside quotes must be followed by \" or \\ (write \\\\ for "
                    "one backslash)");
            }
            out += line[pos++];
            continue;
        }
        out += c;
    }
    throw ParseError("the closing quote is missing");
}

void skipBlanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
    }
}

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// ---- operating-system calls ------------------------------------------------

std::string osError(std::string_view what, const fs::path& path, std::string_view call, int error) {
    return std::string(what) + " " + path.string() + " (" + std::string(call) +
           " failed: " + std::strerror(error) + ")";
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports close's own result (a delayed write error).
    int release() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

const char* const kCannotRead = "cannot read the settings file";

std::string sizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

[[noreturn]] void refuseNotRegular(const fs::path& path, mode_t mode) {
    throw StoreError("the settings file " + path.string() + " is " + fileKind(mode) +
                     ", not a regular file: LEVRIX keeps its settings only in a regular file "
                     "and neither reads nor replaces this one; give the path of a regular "
                     "file, or of none to have it created");
}

// What is at path, symbolic links followed: nothing, or a regular file.
// Anything else is refused before it is opened.
std::optional<struct stat> statRegular(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw StoreError(osError(kCannotRead, path, "stat", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        refuseNotRegular(path, st.st_mode);
    }
    return st;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

[[noreturn]] void refuseTooLarge(const fs::path& path, std::size_t maxSize) {
    throw StoreError("the settings file " + path.string() + " is larger than " + sizeText(maxSize) +
                     " and cannot be a LEVRIX settings file; move it away and start LEVRIX "
                     "again");
}

// The file's text and identity, or nothing when it does not exist.
std::optional<std::pair<std::string, struct stat>> readFile(const fs::path& path,
                                                            std::size_t maxSize) {
    if (!statRegular(path)) {
        return std::nullopt;
    }
    int fd = -1;
    do {
        // Non-blocking and no controlling terminal: should the file have been
        // swapped for a device or a FIFO since the check, the open cannot hang.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw StoreError(osError(kCannotRead, path, "open", errno));
    }
    Fd file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        throw StoreError(osError(kCannotRead, path, "fstat", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        refuseNotRegular(path, st.st_mode);
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxSize) {
        refuseTooLarge(path, maxSize);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StoreError(osError(kCannotRead, path, "read", errno));
        }
        if (n == 0) {
            return std::pair{std::move(text), st};
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxSize) {
            refuseTooLarge(path, maxSize);
        }
    }
}

// A read-only settings file means "do not change": refused before the write.
void checkWritable(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        return;  // none yet: it is created
    }
    const bool noWriteBit = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    const bool noAccess =
        ::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
    if (noWriteBit || noAccess) {
        throw StoreError("the settings file " + target.string() +
                         " is read-only, and LEVRIX leaves a read-only settings file "
                         "unchanged: nothing was saved (make the file writable to save "
                         "settings again)");
    }
}

// Creates the folder and any missing parent; new folders are private to the
// user, as config folders are.
void makeFolders(const fs::path& folder) {
    if (folder.empty()) {
        return;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw StoreError(
                osError("cannot create the settings folder", folder, "mkdir", ENOTDIR));
        }
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        makeFolders(folder.parent_path());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw StoreError(osError("cannot create the settings folder", folder, "mkdir", errno));
    }
}

// The file a write replaces: a symbolic link is followed, so that a linked
// settings file stays linked.
fs::path writeTarget(const fs::path& file) {
    fs::path target = file;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) {
            throw StoreError(
                osError("cannot follow the settings file link", target, "readlink", ec.value()));
        }
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    throw StoreError(osError("cannot follow the settings file link", file, "readlink", ELOOP));
}

int openLockFile(const fs::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw StoreError(osError("cannot open the lock file", path, "open", errno));
    }
    return fd;
}

// An exclusive flock on the lock file; closing the descriptor releases it.
class FileLock {
  public:
    FileLock(const fs::path& path, std::chrono::milliseconds timeout) : fd_(openLockFile(path)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                throw StoreError(osError("cannot lock", path, "flock", errno));
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                throw StoreError(
                    "the settings file is being written by another program: the "
                    "lock file " +
                    path.string() + " stayed locked for " + std::to_string(timeout.count()) +
                    " ms; close other LEVRIX programs and try again");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    Fd fd_;
};

void writeAll(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StoreError(osError("cannot write the settings file", path, "write", errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes text to target.new and renames it over target.
void replaceFile(const fs::path& target, std::string_view text) {
    fs::path temp = target;
    temp += ".new";
    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;

    int fd = -1;
    do {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw StoreError(osError("cannot write the settings file", temp, "open", errno));
    }
    Fd file(fd);
    try {
        // Keep the permissions the user gave the old file.
        if (hadFile && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
            throw StoreError(osError("cannot write the settings file", temp, "fchmod", errno));
        }
        writeAll(file.get(), text, temp);
        if (::fsync(file.get()) != 0) {
            throw StoreError(osError("cannot write the settings file", temp, "fsync", errno));
        }
        if (file.release() != 0) {
            throw StoreError(osError("cannot write the settings file", temp, "close", errno));
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            throw StoreError(osError("cannot replace the settings file", target, "rename", errno));
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable. Some file systems cannot sync a folder;
    // the new file is in place either way, so a failure here changes nothing.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace

SettingsTree parseSettingsFile(std::string_view text, std::string_view fileName) {
    SettingsTree tree;
    SettingsNode* current = nullptr;
    // The line each value was read from, for a value given twice. Values
    // stay where they are in their maps, so their addresses are keys.
    std::unordered_map<const SettingsNode::Value*, int> lineOf;
    lineOf.reserve(text.size() / 16);  // a value line is at least 16 bytes
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);  // a byte order mark some editors add
    }
    int lineNo = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++lineNo;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        try {
            if (!isValidUtf8(raw)) {
                throw ParseError("the line is not UTF-8 text; save the file as UTF-8");
            }
            if (raw.find('\0') != std::string_view::npos) {
                throw ParseError("the line contains a NUL character");
            }
            const std::string_view line = trim(raw);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (line.front() == '[') {
                if (line.back() != ']' || line.size() < 2) {
                    throw ParseError("a key line must end with ]");
                }
                std::vector<std::string> names;
                try {
                    names = splitKeyPath(line.substr(1, line.size() - 2));
                } catch (const StoreError& e) {
                    throw ParseError(e.what());
                }
                current = &tree.root.ensure(names);
                continue;
            }
            if (line.front() == '"') {
                if (current == nullptr) {
                    throw ParseError("a value comes before the first [KEY PATH] line");
                }
                std::size_t pos = 0;
                std::string name = readQuoted(line, pos);
                skipBlanks(line, pos);
                if (pos >= line.size() || line[pos] != '=') {
                    throw ParseError("= is missing after the value name");
                }
                ++pos;
                skipBlanks(line, pos);
                if (pos >= line.size() || line[pos] != '"') {
                    throw ParseError(
                        "the value must be text in quotes (\"name\"=\"text\"); other kinds of "
                        "values are not used by LEVRIX");
                }
                std::string value = readQuoted(line, pos);
                if (pos != line.size()) {
                    throw ParseError("there is more after the closing quote of the value");
                }
                try {
                    checkValueName(name);
                    checkValueText(name, value);
                } catch (const StoreError& e) {
                    throw ParseError(e.what());
                }
                const auto [it, inserted] = current->values.try_emplace(
                    foldName(name), SettingsNode::Value{name, std::move(value)});
                if (!inserted) {
                    throw ParseError("the value " + quoteText(name) +
                                     " was already given on line " +
                                     std::to_string(lineOf.at(&it->second)));
                }
                lineOf.emplace(&it->second, lineNo);
                continue;
            }
            if (line.front() == '@') {
                throw ParseError("a value without a name (@) is not used by LEVRIX");
            }
            throw ParseError("expected [KEY PATH], \"name\"=\"text\" or a comment starting with ;");
        } catch (const ParseError& e) {
            throw StoreError("the settings file " + std::string(fileName) +
                             " cannot be read, line " + std::to_string(lineNo) + ": " + e.what() +
                             ". LEVRIX will not change the file until the line is corrected "
                             "or removed (edit it while LEVRIX is closed)");
        }
    }
    return tree;
}

std::string formatSettingsFile(const SettingsTree& tree) {
    std::string out(kHeader);
    for (const StoredKey& key : tree.dump()) {
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const StoredValue& value : key.values) {
            out += quoteText(value.name);
            out += '=';
            out += quoteText(value.text);
            out += '\n';
        }
    }
    return out;
}

fs::path defaultSettingsPath(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return fs::path(xdgConfigHome) / "levrix" / "settings.reg";
    }
    if (home != nullptr && home[0] != '\0') {
        return fs::path(home) / ".config" / "levrix" / "settings.reg";
    }
    throw StoreError(
        "cannot tell where the settings file belongs: neither XDG_CONFIG_HOME nor HOME is set");
}

fs::path defaultSettingsPath() {
    const char* home = std::getenv("HOME");
    std::string fromPasswd;
    if (home == nullptr || home[0] == '\0') {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            fromPasswd = pw->pw_dir;
            home = fromPasswd.c_str();
        }
    }
    return defaultSettingsPath(std::getenv("XDG_CONFIG_HOME"), home);
}

// The tree last read or written, and the identity of the file it came from.
struct FileSettingsStore::Cache {
    std::optional<struct stat> file;  // none: there was no file
    SettingsTree tree;
};

FileSettingsStore::FileSettingsStore(fs::path file, std::chrono::milliseconds lockTimeout,
                                     std::size_t maxFileSize)
    : file_(std::move(file)), lockTimeout_(lockTimeout), maxFileSize_(maxFileSize) {}

FileSettingsStore::~FileSettingsStore() = default;

const SettingsTree& FileSettingsStore::read() const {
    // The file, links followed: the same file a write replaces.
    const std::optional<struct stat> now = statRegular(file_);
    if (cache_ && cache_->file.has_value() == now.has_value() &&
        (!now || sameFile(*cache_->file, *now))) {
        return cache_->tree;
    }
    auto fresh = std::make_unique<Cache>();
    if (auto text = readFile(file_, maxFileSize_)) {
        ++fileReads_;
        fresh->tree = parseSettingsFile(text->first, file_.string());
        fresh->file = text->second;
    }
    cache_ = std::move(fresh);
    return cache_->tree;
}

bool FileSettingsStore::update(const std::function<bool(SettingsTree&)>& change) {
    const fs::path target = writeTarget(file_);
    // Refused before any folder, lock or temporary file is made for it.
    statRegular(target);
    makeFolders(target.parent_path());
    fs::path lockPath = target;
    lockPath += ".lock";
    const FileLock lock(lockPath, lockTimeout_);

    // Read again under the lock (unless the file is the one already read):
    // a file that does not parse stops the write here and is kept as it is.
    const SettingsTree& before = read();
    SettingsTree tree = before;
    const bool result = change(tree);
    // Content that stays the same keeps the file as it is, with the user's
    // comments and layout.
    if (tree.root == before.root) {
        return result;
    }
    const std::string text = formatSettingsFile(tree);
    // Never write what the next start would refuse to read.
    if (text.size() > maxFileSize_) {
        throw StoreError("the settings would take " + std::to_string(text.size()) +
                         " bytes, more than the " + sizeText(maxFileSize_) +
                         " a settings file may hold: nothing was written to " + target.string() +
                         "; delete profiles that are not needed");
    }
    checkWritable(target);
    cache_.reset();
    replaceFile(target, text);
    struct stat written {};
    if (::stat(file_.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
        static_cast<std::size_t>(written.st_size) == text.size()) {
        cache_ = std::make_unique<Cache>(Cache{written, std::move(tree)});
    }
    return result;
}

void FileSettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    const auto names = checkKeysToWrite(keys);
    if (keys.empty()) {
        return;
    }
    update([&](SettingsTree& tree) {
        applyKeys(tree, keys, names);
        return true;
    });
}

std::unique_ptr<SettingsKey> FileSettingsStore::openKey(std::string_view path, OpenMode mode) {
    std::vector<std::string> names = splitKeyPath(path);
    return openTreeKey(
        read(), path, std::move(names), mode,
        [this](const std::vector<std::string>& keyPath, const std::vector<KeyChange>& changes) {
            update([&](SettingsTree& tree) {
                applyChanges(tree, keyPath, changes);
                return true;
            });
        });
}

bool FileSettingsStore::keyExists(std::string_view path) const {
    const std::vector<std::string> names = splitKeyPath(path);
    return read().root.find(names) != nullptr;
}

bool FileSettingsStore::deleteKey(std::string_view path) {
    const std::vector<std::string> names = splitKeyPath(path);
    if (!keyExists(path)) {
        return false;
    }
    return update([&](SettingsTree& tree) { return tree.root.erase(names); });
}

std::vector<StoredKey> FileSettingsStore::dump() const {
    return read().dump();
}

}  // namespace levrix
