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
// lock (flock on FILE.lock), the file is read again, the handle's changes are
// applied to what it holds, and the result is written to FILE.new and renamed
// over FILE, so the file is never half-written and two programs lose nothing
// of each other's changes. A file that does not parse is an error naming its
// line, and it is never overwritten.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/settings_store.h"

namespace levrix {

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
// The same from this process's environment (and the user database when HOME
// is unset).
std::filesystem::path defaultSettingsPath();

class FileSettingsStore final : public SettingsStore {
  public:
    // Nothing is read or created until the store is used. lockTimeout is how
    // long a write waits for another program to finish its own.
    explicit FileSettingsStore(std::filesystem::path file,
                               std::chrono::milliseconds lockTimeout = std::chrono::seconds(10));

    const std::filesystem::path& file() const { return file_; }

    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override;
    bool keyExists(std::string_view path) const override;
    bool deleteKey(std::string_view path) override;
    std::vector<StoredKey> dump() const override;

  private:
    // The tree the file holds now; empty when there is no file.
    SettingsTree read() const;
    // Runs change on the tree the file holds, under the lock, and writes the
    // result when its content differs. Returns what change returns.
    bool update(const std::function<bool(SettingsTree&)>& change);

    std::filesystem::path file_;
    std::chrono::milliseconds lockTimeout_;
};

}  // namespace levrix
