#pragma once

// A memory store that refuses every key opened for writing while `failing`
// is set, as a store without write access would.

#include <string>

#include "app/profiles/memory_settings_store.h"

namespace levrix::test_support {

class RefusingStore final : public SettingsStore {
  public:
    std::unique_ptr<SettingsKey> openKey(std::string_view path, OpenMode mode) override {
        if (failing && mode == OpenMode::Create) {
            throw StoreError("access denied: " + std::string(path));
        }
        return inner.openKey(path, mode);
    }
    bool keyExists(std::string_view path) const override { return inner.keyExists(path); }
    bool deleteKey(std::string_view path) override { return inner.deleteKey(path); }
    std::vector<StoredKey> dump() const override { return inner.dump(); }

    MemorySettingsStore inner;
    bool failing = false;
};

}  // namespace levrix::test_support
