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
// A value of another kind (a DWORD, binary data, an expandable string) is
// not LEVRIX's: reading a key that holds one, or writing over one, throws a
// StoreError naming the value and its kind, and the value is left as it is.
// So is text the store refuses (a line break, or UTF-16 that is not
// Unicode).
//
// Changes. A handle's changes are written when it is closed, in the order
// they were made, on top of what the registry holds by then. Every change is
// checked against the registry first (kinds of values written over), so a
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

  private:
    std::wstring base_;
};

}  // namespace levrix
