#pragma once

// Taking over the settings of LEVRIX for Windows from a Wine prefix at the
// first start, and the texts that say what an import did.
//
// The first start (no settings file yet) asks once, in one yes/no box in all
// three languages since no language is chosen yet, when the prefix's user.reg
// holds settings of LEVRIX. Yes imports them (wine_import.h) and shows what
// was taken over and what was left out, in the language just taken over. No
// changes nothing; the start-up then writes the default settings, so the
// question does not come again (`levrix --import-wine-settings` still does
// it). A prefix without user.reg or without the key asks nothing; a user.reg
// that cannot be read is logged, not asked about.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/profiles/settings_store.h"
#include "app/profiles/wine_import.h"
#include "app/ui/dialogs.h"

namespace levrix::ui {

// The question of the first start, naming the prefix.
std::string wineTakeoverQuestion(const std::filesystem::path& prefix);

// What an import did, in language (0 German, 1 English, 2 Spanish; any
// other index German): one line of what was taken over, one naming the keys
// whose values were replaced, then one line per item left out with the
// reason.
std::string wineImportSummary(const WineImportReport& report, int language);

// One item left out: "E-Lok: \"zaehler\": REASON" or "\"!Neu\": REASON".
std::string wineSkippedText(const WineSkipped& skipped, int language);

enum class WineTakeover {
    NotOffered,  // no user.reg, no settings of LEVRIX in it, or it cannot be read
    Declined,
    Imported,
    Failed,  // the store refused the import; shown as an error report
};

// The first start's offer (see above). log receives a line when user.reg
// exists but cannot be read.
WineTakeover offerWineTakeover(SettingsStore& store, Dialogs& dialogs,
                               const std::filesystem::path& prefix,
                               const std::function<void(std::string_view)>& log);

}  // namespace levrix::ui
