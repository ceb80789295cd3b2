#pragma once

// The settings store kept in a text file that reads like a registry export:
//
//   ; LEVRIX settings ...
//
//   [SOFTWARE\Levrix\E-Lok]
//   "bremse"="2.7"
//
// UTF-8; lines starting with ";" are comments; inside quotes \" stands for "
// and \\ for \. Every key is written with its own [section], in dump order.
//
// The file is read whenever a key is opened, so another program's writes are
// seen. A handle that changed something is written when it closes: under a
// lock on FILE.lock (flock; LockFileEx on Windows), the file is read again,
// the handle's changes are applied to what it holds, and the result is
// written to FILE.new, flushed to the disk and renamed over FILE, so the file
// is never half-written and two programs lose nothing of each other's
// changes. The system calls are in settings_file_os.h. A file that does not parse is an error
// naming its line, and it is never overwritten.
//
// What the store refuses, each with a StoreError naming the file, before the
// file is opened for reading or writing:
// - anything but a regular file at the path, after following symbolic links
//   (a device node, a FIFO, a socket, a folder; on Windows a folder or a
//   device such as NUL): the store neither reads nor replaces it;
// - a write to a read-only file (no write permission bit set, or no write
//   access for this user; on Windows the read-only attribute or no write
//   access): the file means "do not change", and stays as it is;
// - a write whose result would be larger than the store reads back
//   (maxFileSize, 16 MiB unless told): nothing is written.
//
// The parsed file is kept while its identity (device, inode, size and times;
// on Windows volume, file index, size and times) stays the same, so opening key after key reads the
// file once; a write by another program replaces the file by rename and so is seen at once.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/settings_store.h"

namespace levrix {

// The largest settings file the store reads or writes.
inline constexpr std::size_t kMaxSettingsFileSize = 16 * 1024 * 1024;

// Reads the text of a settings file. Throws StoreError "FILE, line N: ..." for
// anything that is not a comment, a [KEY PATH] line or a "NAME"="TEXT" line
// below one, and for names or texts the store refuses.
SettingsTree parseSettingsFile(std::string_view text, std::string_view fileName);
// The text of a settings file holding tree.
std::string formatSettingsFile(const SettingsTree& tree);

// Where the settings file lives: XDG_CONFIG_HOME/levrix/settings.reg, or
// HOME/.config/levrix/settings.reg when XDG_CONFIG_HOME is unset, empty or not
// an absolute path. Throws StoreError when neither gives a folder.
std::filesystem::path defaultSettingsPath(const char* xdgConfigHome, const char* home);
#ifndef _WIN32
// The same from this process's environment (and the user database when HOME
// is unset). Windows keeps its settings in the registry: there the file is
// only ever one named on the command line.
std::filesystem::path defaultSettingsPath();
#endif

class FileSettingsStore final : public SettingsStore {
  public:
    // Nothing is read or created until the store is used. lockTimeout is how
    // long a write waits for another program to finish its own.
    // maxFileSize bounds what is read and written (a benchmark raises it).
    explicit FileSettingsStore(std::filesystem::path file,
                               std::chrono::milliseconds lockTimeout = std::chrono::seconds(10),
                               std::size_t maxFileSize = kMaxSettingsFileSize);
    ~FileSettingsStore() override;

    const std::filesystem::path& file() const { return file_; }

    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override;
    bool keyExists(std::string_view path) const override;
    bool deleteKey(std::string_view path) override;
    std::vector<StoredKey> dump() const override;
    void writeKeys(const std::vector<StoredKey>& keys) override;

    // How many times the file's text was read and parsed so far.
    std::size_t fileReads() const { return fileReads_; }

  private:
    struct Cache;
    // The tree the file holds now; empty when there is no file. Valid until
    // the next call that reads or writes.
    const SettingsTree& read() const;
    // Runs change on the tree the file holds, under the lock, and writes the
    // result when its content differs. Returns what change returns.
    bool update(const std::function<bool(SettingsTree&)>& change);

    std::filesystem::path file_;
    std::chrono::milliseconds lockTimeout_;
    std::size_t maxFileSize_;
    mutable std::unique_ptr<Cache> cache_;
    mutable std::size_t fileReads_ = 0;
};

}  // namespace levrix
