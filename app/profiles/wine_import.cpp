/*
 * Brings the settings of a Wine prefix into the settings store in two steps. readWineSettings
 * loads and parses user.reg into keys, and importWineSettings filters, merges and writes them. The
 * second step first works in memory: what passes the checks is collected, and what fails is listed
 * in the report with a reason. The collected keys are then compared with the store before one
 * final write, because the old texts are needed to tell which keys change.
 */
#include "app/profiles/wine_import.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "app/profiles/exchange_io.h"

namespace levrix {

namespace {

const std::vector<std::string_view> kWineAppKey = {"Software", "Levrix"};

}  // namespace

std::filesystem::path defaultWinePrefix(const char* winePrefix, const char* home) {
    // An empty variable counts as unset: WINEPREFIX="" with HOME=/home/u gives /home/u/.wine.
    if (winePrefix != nullptr && *winePrefix != '\0') {
        return winePrefix;
    }
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".wine";
    }
    throw WineImportError("no Wine prefix: neither WINEPREFIX nor HOME is set");
}

std::filesystem::path defaultWinePrefix() {
    return defaultWinePrefix(std::getenv("WINEPREFIX"), std::getenv("HOME"));
}

WineSettings readWineSettings(const std::filesystem::path& prefix) {
    WineSettings settings;
    settings.file = prefix / "user.reg";
    std::string text;
    try {
        text = readWholeFile(settings.file.string(), kMaxUserRegSize);
    } catch (const ExchangeIoError& e) {
        throw WineImportError(e.what());
    }
    try {
        settings.keys = wine::parseRegistryFile(text, kWineAppKey);
    } catch (const wine::RegistryFileError& e) {
        throw WineImportError(settings.file.string() + ", " + e.what());
    }
    return settings;
}

WineImportReport importWineSettings(SettingsStore& store, const WineSettings& settings) {
    // A Software\Levrix key without values does not end here; it goes through the loop and gives a
    // report with values 0.
    if (settings.keys.empty()) {
        throw WineImportError(settings.file.string() +
                              " holds no settings of LEVRIX (no key Software\\Levrix)");
    }
    WineImportReport report;
    std::vector<StoredKey> keys;
    std::vector<std::string> keyNames;            // below Software\Levrix, per entry of keys
    // Holds positions rather than pointers, as keys may reallocate while it grows.
    std::map<std::string, std::size_t> keyIndex;  // folded path -> entry of keys

    for (const wine::RegKey& wineKey : settings.keys) {
        std::u16string relative;
        // Starts behind the two names the parser has matched: Software\Levrix\A\B gives "A\B", and
        // Software\Levrix itself gives an empty name.
        for (std::size_t i = kWineAppKey.size(); i < wineKey.path.size(); ++i) {
            if (!relative.empty()) {
                relative += u'\\';
            }
            relative += wineKey.path[i];
        }
        // A lone surrogate survives in name as invalid UTF-8, which the check below catches;
        // shownName is the readable form for the report.
        const std::string name = wine::toUtf8(relative);
        const std::string shownName = wine::shown(relative);
        const auto skipKey = [&](WineSkipReason reason, profiles::NameProblem problem,
                                 std::string detail) {
            report.skipped.push_back({shownName, {}, reason, problem, std::move(detail)});
        };

        bool isProfile = false;
        // The application key and the calibration are no profiles, so the rules for profile names
        // do not apply to them.
        if (!name.empty() && !sameName(name, profiles::kCalibrationName)) {
            if (!isValidUtf8(name)) {
                skipKey(WineSkipReason::Unstorable, profiles::NameProblem::None,
                        "the name is not valid Unicode text");
                continue;
            }
            const profiles::NameProblem problem = profiles::checkProfileName(name);
            if (problem != profiles::NameProblem::None) {
                skipKey(WineSkipReason::ProfileName, problem, {});
                continue;
            }
            isProfile = true;
        }
        const std::string path =
            name.empty() ? std::string(profiles::kAppKey) : profiles::profilePath(name);
        try {
            // Called just for its exception, so that a path the store refuses costs this key and
            // not the whole import.
            splitKeyPath(path);
        } catch (const StoreError& e) {
            skipKey(WineSkipReason::Unstorable, profiles::NameProblem::None, e.what());
            continue;
        }

        // A key written twice (in any case) is one key, as in the registry.
        const std::string folded = foldName(path);
        // keys.size() is the position the new entry is about to get. For a repeated key nothing is
        // inserted, and its values join the earlier entry, which keeps its first spelling.
        auto [at, added] = keyIndex.try_emplace(folded, keys.size());
        if (added) {
            keys.push_back({path, {}});
            keyNames.push_back(name);
            if (isProfile) {
                report.profiles.push_back(name);
            } else if (!name.empty()) {
                report.calibration = true;
            }
        }
        // The reference stays valid because keys does not grow inside the value loop.
        std::vector<StoredValue>& values = keys[at->second].values;

        for (const wine::RegValue& v : wineKey.values) {
            const std::string valueName = v.isDefault ? "@" : wine::shown(v.name);
            const auto skipValue = [&](WineSkipReason reason, std::string detail) {
                report.skipped.push_back(
                    {shownName, valueName, reason, profiles::NameProblem::None, std::move(detail)});
            };
            if (v.isDefault) {
                skipValue(WineSkipReason::DefaultValue, {});
                continue;
            }
            if (!v.kind.empty()) {
                skipValue(WineSkipReason::NotAString, v.kind);
                continue;
            }
            StoredValue value{wine::toUtf8(v.name), wine::toUtf8(v.text)};
            // Checked one by one, so that a bad value is reported alone and does not make the
            // final write fail.
            try {
                checkValueName(value.name);
                checkValueText(value.name, value.text);
            } catch (const StoreError& e) {
                skipValue(WineSkipReason::Unstorable, e.what());
                continue;
            }
            auto same = std::find_if(values.begin(), values.end(), [&](const StoredValue& s) {
                return sameName(s.name, value.name);
            });
            // The later text wins: "gas"="5" followed by "gas"="7" leaves one value, 7, at the
            // first one's place.
            if (same != values.end()) {
                same->text = std::move(value.text);
            } else {
                values.push_back(std::move(value));
            }
        }
    }

    // Counted after merging, so a value written twice counts once.
    for (const StoredKey& key : keys) {
        report.values += key.values.size();
    }
    if (report.values == 0) {
        // Every value was left out: nothing is taken over, not even empty
        // profile keys.
        report.profiles.clear();
        report.calibration = false;
        return report;
    }

    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::unique_ptr<SettingsKey> existing = store.openKey(keys[i].path, OpenMode::Existing);
        if (!existing) {
            continue;
        }
        for (const StoredValue& value : keys[i].values) {
            const std::optional<std::string> old = existing->readString(value.name);
            if (old && *old != value.text) {
                report.replaced.push_back(keyNames[i]);
                // One changed value is enough to name the key. This leaves just the value loop, so
                // close() below still runs.
                break;
            }
        }
        existing->close();
    }

    store.writeKeys(keys);
    return report;
}

}  // namespace levrix
