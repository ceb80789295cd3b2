#pragma once

// Importing a profile exchange file into the settings store as one
// transaction: the file is read (bounded, see readWholeFile), every record is
// checked, and the records that pass are stored with one SettingsStore::
// writeKeys() call, so either all of them reach the store or, when the store
// refuses the write, none does. The records that are not stored are named by
// the reason.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/profiles/settings_store.h"

namespace levrix {

struct ImportReport {
    std::size_t stored = 0;
    // Names of the records left out, in file order, by reason.
    std::vector<std::string> badNames;    // would address another key
    std::vector<std::string> incomplete;  // cut short by the end of the file
    std::vector<std::string> badValues;   // a value too long or unstorable
};

// Import steps between two progress reports, and the smallest import that
// reports progress at all.
inline constexpr std::size_t kImportProgressStep = 1000;

// Imports the exchange file at path into store. Throws ExchangeIoError when the
// file cannot be read, StoreError when the store refuses the write (nothing
// is stored then). progress, when set and the file holds at least
// kImportProgressStep records, is called with (done, total) every
// kImportProgressStep records and last with done == total once the records
// are stored.
ImportReport importExchangeFile(SettingsStore& store, const std::string& path,
                                const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace levrix
