#pragma once

// Taking over the settings of LEVRIX for Windows from a Wine prefix: the keys
// below Software\Levrix in the prefix's user.reg (see wine_registry.h) go into
// the settings store under "SOFTWARE\Levrix" in one SettingsStore::writeKeys()
// transaction, so the store gets all of them or, when it refuses, none.
//
// Values of the same name already in the store are replaced, everything else
// in the store is kept; the keys where that changed a value are named in the
// report. Only plain string values are taken. What is left out is named with
// the reason: values of other kinds and default values, profiles whose name
// the New command would refuse (a key below a profile becomes such a name, as
// "Alt\BR 103"), names and texts the store cannot hold (a NUL, a line break,
// a lone UTF-16 surrogate).

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/profiles/profile_store.h"
#include "app/profiles/settings_store.h"
#include "app/profiles/wine_registry.h"

namespace levrix {

// The prefix's settings cannot be read: no user.reg, not readable, too large,
// broken ("FILE, line N: reason"), or without a Software\Levrix key.
class WineImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest user.reg that is read (a long-used prefix holds a few MB).
inline constexpr std::size_t kMaxUserRegSize = 64 * 1024 * 1024;

// The prefix Wine uses: winePrefix when set and not empty, else HOME/.wine.
// Throws WineImportError when neither gives a folder.
std::filesystem::path defaultWinePrefix(const char* winePrefix, const char* home);
// The same from this process's environment.
std::filesystem::path defaultWinePrefix();

// The keys at or below Software\Levrix of a prefix's user.reg.
struct WineSettings {
    std::filesystem::path file;
    std::vector<wine::RegKey> keys;  // none when the file has no such key
};

// Reads PREFIX/user.reg. Throws WineImportError.
WineSettings readWineSettings(const std::filesystem::path& prefix);

enum class WineSkipReason {
    NotAString,    // detail: the kind as user.reg writes it ("dword", "hex", "str(2)")
    DefaultValue,  // a key's unnamed value
    ProfileName,   // problem: why the New command refuses the name
    Unstorable,    // detail: the store's reason
};

struct WineSkipped {
    std::string key;    // the key's path below Software\Levrix ("" for that key)
    std::string value;  // the value's name; empty when the whole key is left out
    WineSkipReason reason = WineSkipReason::NotAString;
    profiles::NameProblem problem = profiles::NameProblem::None;
    std::string detail;
    bool operator==(const WineSkipped&) const = default;
};

struct WineImportReport {
    std::vector<std::string> profiles;  // the profiles taken over, in file order
    bool calibration = false;           // the calibration was taken over
    std::size_t values = 0;             // values written, all keys together
    // Keys that were in the store already and had a value replaced by a
    // different text: profile names, "Kalibrierung", "" for the application
    // key.
    std::vector<std::string> replaced;
    std::vector<WineSkipped> skipped;  // in file order
};

// Writes settings into store. Throws WineImportError when there is no
// Software\Levrix key in them, StoreError when the store refuses the write
// (nothing is stored then). When every value is left out nothing is written
// and the report names no profile (values is 0).
WineImportReport importWineSettings(SettingsStore& store, const WineSettings& settings);

}  // namespace levrix
