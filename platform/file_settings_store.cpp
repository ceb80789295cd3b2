/*
 * Keeps a tree of keys and text values in one UTF-8 text file, which is parsed whole and written
 * back whole. Lookups go through read(), which reuses the cached tree while the file's stamp stays
 * the same. Changes go through update(), which takes a lock file, reads again, changes a copy of
 * the tree and replaces the file only when the content differs. Keys opened with openKey send
 * their changes back the same way. A file that does not parse raises StoreError, which also stops
 * any write over it.
 */
#include "platform/file_settings_store.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/settings_file_os.h"

namespace levrix {
namespace {

namespace fs = std::filesystem;
namespace os = settings_file_os;

// Each line starts with a semicolon, so parseSettingsFile skips it as a comment. The tree holds no
// comments: after a rewrite this header is the only one in the file.
constexpr std::string_view kHeader =
    "; LEVRIX settings. UTF-8 text; edit it only while LEVRIX is closed.\n"
    "; [KEY PATH] starts a key, \"name\"=\"text\" is a value of it; inside quotes\n"
    "; write \\\" for \" and \\\\ for \\.\n";

// ---- reading and writing the text ----------------------------------------

class ParseError {
  public:
    // Says only what is wrong with a line; parseSettingsFile catches it and adds the file name and
    // line number in a StoreError.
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
            // The length is tested first because the backslash may be the last character of the
            // line. Inside quotes C:\\x reads as C:\x, while C:\x is refused, so a path pasted
            // with single backslashes is reported instead of silently changed.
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

// The reverse of readQuoted: it escapes exactly the two characters that readQuoted accepts after a
// backslash.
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

// ---- the file and the lock ------------------------------------------------------

// An exclusive lock on the lock file, taken without blocking and tried again
// until the timeout, so that a program that hangs holding it is reported
// instead of hanging this one too.
class FileLock {
  public:
    FileLock(const fs::path& path, std::chrono::milliseconds timeout) : file_(path) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The lock is tried before the deadline is looked at, so even a timeout of zero makes one
        // attempt. The steady clock keeps a change of the system time from stretching or cutting
        // the wait.
        while (!file_.tryLock()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw StoreError(
                    "the settings file is being written by another program: the "
                    "lock file " +
                    os::pathText(path) + " stayed locked for " + std::to_string(timeout.count()) +
                    " ms; close other LEVRIX programs and try again");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    os::LockFile file_;
};

}  // namespace

// ---- the texts of the store's errors, the same on every system ----------------

namespace settings_file_os {

std::string osError(std::string_view what, const fs::path& path, std::string_view call,
                    std::string_view reason) {
    // For example "cannot open", a path, "open" and "access denied" give: cannot open PATH (open
    // failed: access denied).
    return std::string(what) + " " + pathText(path) + " (" + std::string(call) +
           " failed: " + std::string(reason) + ")";
}

std::string sizeText(std::size_t bytes) {
    // Only whole multiples are shortened: 2097152 gives "2 MiB", 1500000 gives "1500000 bytes".
    if (bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Like the two functions after it, this one always throws. The kind is put straight after "is", so
// it needs its article, as in "a folder".
void refuseNotRegular(const fs::path& path, std::string_view kind) {
    throw StoreError("the settings file " + pathText(path) + " is " + std::string(kind) +
                     ", not a regular file: LEVRIX keeps its settings only in a regular file "
                     "and neither reads nor replaces this one; give the path of a regular "
                     "file, or of none to have it created");
}

void refuseTooLarge(const fs::path& path, std::size_t maxSize) {
    throw StoreError("the settings file " + pathText(path) + " is larger than " +
                     sizeText(maxSize) +
                     " and cannot be a LEVRIX settings file; move it away and start LEVRIX "
                     "again");
}

void refuseReadOnly(const fs::path& path) {
    throw StoreError("the settings file " + pathText(path) +
                     " is read-only, and LEVRIX leaves a read-only settings file "
                     "unchanged: nothing was saved (make the file writable to save "
                     "settings again)");
}

}  // namespace settings_file_os

// Gives the whole tree or throws at the first bad line; a partly read tree never reaches the
// caller, who might write it back. fileName serves only the error text.
SettingsTree parseSettingsFile(std::string_view text, std::string_view fileName) {
    SettingsTree tree;
    // The key that value lines go into, null until the first key line. It points into tree, which
    // owns the node.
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
            // The last line may lack a line break. For "a\nb" the second line ends at 3, start
            // becomes 4, and the loop stops.
            end = text.size();
        }
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        // Accepts files saved with Windows line ends.
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        try {
            // Runs before comments are skipped, so a comment in another encoding is refused too.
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
                    // The handler at the end of the loop catches only ParseError; a StoreError let
                    // through from here would lack the line number.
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
                // Blanks at the end were trimmed with the line, so anything left is real text. A
                // comment after a value on the same line is refused as well.
                if (pos != line.size()) {
                    throw ParseError("there is more after the closing quote of the value");
                }
                try {
                    checkValueName(name);
                    checkValueText(name, value);
                } catch (const StoreError& e) {
                    throw ParseError(e.what());
                }
                // The map key is the folded name, so two spellings that fold alike count as the
                // same value, while Value keeps the spelling from the file. The name is copied,
                // not moved, because the message below still needs it.
                const auto [it, inserted] = current->values.try_emplace(
                    foldName(name), SettingsNode::Value{name, std::move(value)});
                if (!inserted) {
                    throw ParseError("the value " + quoteText(name) +
                                     " was already given on line " +
                                     std::to_string(lineOf.at(&it->second)));
                }
                // Every inserted value is recorded here, which is what lets the lookup by address
                // in the duplicate message succeed.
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

// Writes the form parseSettingsFile reads: the header, then for each key a blank line, its path in
// brackets and one quoted pair per line. A value x holding a"b becomes "x"="a\"b".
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
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. "/c" gives
    // /c/levrix/settings.reg; "conf" with the home /home/u gives
    // /home/u/.config/levrix/settings.reg.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return fs::path(xdgConfigHome) / "levrix" / "settings.reg";
    }
    if (home != nullptr && home[0] != '\0') {
        return fs::path(home) / ".config" / "levrix" / "settings.reg";
    }
    throw StoreError(
        "cannot tell where the settings file belongs: neither XDG_CONFIG_HOME nor HOME is set");
}

#ifndef _WIN32
fs::path defaultSettingsPath() {
    const char* home = std::getenv("HOME");
    std::string fromPasswd;
    if (home == nullptr || home[0] == '\0') {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            // Copied because the passwd record lies in storage that a later call may overwrite.
            // The string is declared outside the block since home points into it until the return.
            fromPasswd = pw->pw_dir;
            home = fromPasswd.c_str();
        }
    }
    return defaultSettingsPath(std::getenv("XDG_CONFIG_HOME"), home);
}
#endif

// The tree last read or written, and the identity of the file it came from.
struct FileSettingsStore::Cache {
    std::optional<os::FileStamp> file;  // none: there was no file
    SettingsTree tree;
};

FileSettingsStore::FileSettingsStore(fs::path file, std::chrono::milliseconds lockTimeout,
                                     std::size_t maxFileSize)
    : file_(std::move(file)), lockTimeout_(lockTimeout), maxFileSize_(maxFileSize) {}

// Defined here, where Cache is a complete type, as destroying the cache_ pointer requires.
FileSettingsStore::~FileSettingsStore() = default;

// The reference points into cache_, so a later read() or update() may invalidate it; copy what
// must last longer.
const SettingsTree& FileSettingsStore::read() const {
    // The file, links followed: the same file a write replaces.
    const std::optional<os::FileStamp> now = os::stampOf(file_);
    // Two empty stamps compare equal, so a missing file is remembered too, as an empty tree.
    if (cache_ && cache_->file == now) {
        return cache_->tree;
    }
    auto fresh = std::make_unique<Cache>();
    if (auto text = os::readFile(file_, maxFileSize_)) {
        ++fileReads_;
        // Parsed into the fresh cache first: if this throws, cache_ keeps its old stamp, and the
        // next read of the changed file tries again.
        fresh->tree = parseSettingsFile(text->text, os::pathText(file_));
        // The stamp that came with the text, not the earlier one: the file may have been replaced
        // between the two calls, and tree and stamp must belong together.
        fresh->file = text->stamp;
    }
    cache_ = std::move(fresh);
    return cache_->tree;
}

bool FileSettingsStore::update(const std::function<bool(SettingsTree&)>& change) {
    const fs::path target = os::writeTarget(file_);
    // Refused before any folder, lock or temporary file is made for it.
    os::stampOf(target);
    // The lock file lies beside the target, so its folder has to exist before the lock is taken.
    os::makeFolders(target.parent_path());
    fs::path lockPath = target;
    lockPath += ".lock";
    // Held until update returns, so that reading, changing and replacing form one step for
    // programs that use the same lock. Without it, two writers could start from the same tree and
    // the later one would undo the earlier.
    const FileLock lock(lockPath, lockTimeout_);

    // Read again under the lock (unless the file is the one already read):
    // a file that does not parse stops the write here and is kept as it is.
    const SettingsTree& before = read();
    SettingsTree tree = before;
    // The result is only passed on to the caller; whether the file is written depends on the
    // comparison below. If the change throws, the file and the cached tree stay as they were,
    // since it works on a copy.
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
                         " bytes, more than the " + os::sizeText(maxFileSize_) +
                         " a settings file may hold: nothing was written to " +
                         os::pathText(target) + "; delete profiles that are not needed");
    }
    os::checkWritable(target);
    // Dropped before the write, so a replacement that fails partway leaves no cached tree to
    // trust. The reference named before is dangling from here on.
    cache_.reset();
    os::replaceFile(target, text);
    // The write is done; should the file not be looked at now, the next use
    // simply reads it again.
    std::optional<os::FileStamp> written;
    try {
        written = os::stampOf(file_);
    } catch (const StoreError&) {
    }
    // A different size means that the file is no longer the text just written; the cache then
    // stays empty and the next read() parses the file.
    if (written && written->size == text.size()) {
        cache_ = std::make_unique<Cache>(Cache{written, std::move(tree)});
    }
    return result;
}

void FileSettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    // Checked before update is entered, so bad input is refused without making a folder or a lock
    // file. All keys then go in with one replacement of the file.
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
            // The changes are applied to the tree read again under the lock, not to the one the
            // key was opened on, so what others saved meanwhile is kept. The callback holds this,
            // so the store must outlive the key.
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
    // A missing key is answered without taking the lock or making any folder. The erase still
    // reports its own result, because another program may delete the key between this check and
    // the lock.
    if (!keyExists(path)) {
        return false;
    }
    return update([&](SettingsTree& tree) { return tree.root.erase(names); });
}

std::vector<StoredKey> FileSettingsStore::dump() const {
    return read().dump();
}

}  // namespace levrix
