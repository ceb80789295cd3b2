#pragma once

// The settings store of the Windows program: the registry below
// HKEY_CURRENT_USER, where "SOFTWARE\Levrix\E-Lok" is the key of that name.
// Values are REG_SZ: UTF-16 in the registry, UTF-8 in the store's interface.
//
// The registry matches key and value names without regard to case, as the
// store does; it folds more letters than the store's rule (Greek and
// Cyrillic too), so two names differing only in such a letter are one name
// here.
//
// What LEVRIX cannot use is left out of every read, as if it were missing,
// so that the rest of the store is used, and reported once (takeSkipReports)
// naming the value and why: a value of another kind (a DWORD, binary data,
// an expandable string), the key's unnamed default value, a text longer than
// kMaxRegistryTextLength characters, or one the store refuses (a NUL or a
// line break inside it, UTF-16 that is not Unicode); likewise a subkey whose
// name is not Unicode text. Writing over such a value throws a StoreError
// that names it, and the value is left as it is. A text longer than
// kMaxRegistryTextLength is refused on writing too, so the store never
// writes what it would not read back.
//
// Changes. A handle's changes are written when it is closed, in the order
// they were made, on top of what the registry holds by then. Every change is
// checked first (the length of its text, the value it writes over), so a
// refused change leaves the registry unchanged; the registry has no
// transactions, though, so when Windows itself fails a write midway (access
// denied, a full registry), the changes before it stay written. writeKeys()
// gives the same guarantee for its keys.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiles/settings_store.h"

namespace levrix {

// The longest text, in UTF-16 units, that the store reads or writes: far
// beyond any setting (a simulator's folder is a long path), and short enough
// for every control that shows it.
inline constexpr std::size_t kMaxRegistryTextLength = 4096;

class RegistrySettingsStore final : public SettingsStore {
  public:
    // base: the key below HKEY_CURRENT_USER that holds the store's top-level
    // keys; empty for HKEY_CURRENT_USER itself (the program's store; it never
    // asks for a dump of it). Tests give a scratch key.
    explicit RegistrySettingsStore(std::string base = {});

    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override;
    bool keyExists(std::string_view path) const override;
    bool deleteKey(std::string_view path) override;
    std::vector<StoredKey> dump() const override;
    void writeKeys(const std::vector<StoredKey>& keys) override;
    std::vector<std::string> takeSkipReports() override;

  private:
    struct Skipped;
    std::wstring base_;
    // Shared with nothing; a pointer so that dump() can report through it.
    std::shared_ptr<Skipped> skipped_;
};

}  // namespace levrix
