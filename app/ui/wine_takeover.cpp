/*
 * Offers to bring the settings found in a Wine prefix into the settings store, and words the
 * question and the result in German, English or Spanish. The offer runs in a fixed order: look for
 * user.reg, read it, ask, import, then report. The store is not passed to anything before the user
 * has said yes. The summary text calls the skipped-item text for each entry left out, and both
 * pick their wording from one table of three-language texts by a language index.
 */
#include "app/ui/wine_takeover.h"

#include <system_error>

#include "app/profiles/profile_store.h"

namespace levrix::ui {

namespace {

struct Texts {
    std::string_view de, en, es;
    // Any index other than 1 or 2 falls back to German, so an unexpected value never reads out of
    // bounds.
    std::string_view operator[](int language) const {
        return language == 1 ? en : language == 2 ? es : de;
    }
};

// The literal is split after \x9C because a hex escape takes every hex digit that follows: the b
// and e of "bernommen" would otherwise become part of it.
constexpr Texts kTakenOver = {
    "\xC3\x9C"
    "bernommen: ",
    "Taken over: ", "Adoptado: "};
constexpr Texts kProfile = {" Profil", " profile", " perfil"};
constexpr Texts kProfiles = {" Profile", " profiles", " perfiles"};
constexpr Texts kCalibration = {"die Kalibrierung", "the calibration", "la calibraci\xC3\xB3n"};
constexpr Texts kValue = {" Wert", " value", " valor"};
constexpr Texts kValues = {" Werte", " values", " valores"};
constexpr Texts kAnd = {" und ", " and ", " y "};
constexpr Texts kReplaced = {
    "Ersetzte Werte in: ", "Values replaced in: ", "Valores reemplazados en: "};
constexpr Texts kLeftOut = {
    "Nicht \xC3\xBC"
    "bernommen:",
    "Not taken over:", "No adoptado:"};
// Ends in a space, as kUnstorable does, because the item's detail is appended directly.
constexpr Texts kNotAString = {"kein Text, sondern ", "not a string but ", "no es texto sino "};
constexpr Texts kDefaultValue = {"der unbenannte Standardwert", "the unnamed default value",
                                 "el valor predeterminado sin nombre"};
constexpr Texts kBlank = {"der Name besteht nur aus Leerzeichen",
                          "the name consists of spaces only", "el nombre solo tiene espacios"};
constexpr Texts kReserved = {"der Name ist f\xC3\xBCr die Einstellungen reserviert",
                             "the name is reserved for the settings",
                             "el nombre est\xC3\xA1 reservado para los ajustes"};
constexpr Texts kBadCharacter = {"der Name enth\xC3\xA4lt einen Backslash oder Steuerzeichen",
                                 "the name contains a backslash or control characters",
                                 "el nombre contiene una barra invertida o caracteres de control"};
constexpr Texts kUnstorable = {
    "nicht speicherbar: ", "cannot be stored: ", "no se puede guardar: "};
constexpr Texts kDoneCaption = {
    "Einstellungen \xC3\xBC"
    "bernommen",
    "Settings taken over", "Ajustes adoptados"};

// The match is exact and case-sensitive, on UTF-8 bytes: "english" gives 1, while "English" or an
// empty name gives 0, German.
int languageIndex(std::string_view name) {
    if (name == "english") {
        return 1;
    }
    if (name == "Espa\xC3\xB1ol") {
        return 2;
    }
    return 0;
}

}  // namespace

std::string wineTakeoverQuestion(const std::filesystem::path& prefix) {
    const std::string p = prefix.string();
    // The path is repeated in each language's paragraph so that each can be read alone.
    return "In der Wine-Umgebung " + p +
           " gibt es Einstellungen von LEVRIX f\xC3\xBCr Windows. Profile, Kalibrierung und "
           "Sprache "
           "\xC3\xBC"
           "bernehmen?\n\n"
           "The Wine prefix " +
           p +
           " holds settings of LEVRIX for Windows. Take over its profiles, calibration and "
           "language?\n\n"
           "El prefijo de Wine " +
           p +
           " contiene ajustes de LEVRIX para Windows. \xC2\xBF"
           "Adoptar sus perfiles, la calibraci\xC3\xB3n y "
           "el idioma?\n\n"
           "Sp\xC3\xA4ter / Later / M\xC3\xA1s tarde: levrix --import-wine-settings";
}

std::string wineSkippedText(const WineSkipped& s, int language) {
    std::string text;
    if (!s.key.empty()) {
        text += "\"" + s.key + "\"";
    } else {
        // An empty key stands for the program's own root key, which is named without quotes.
        text += "Software\\Levrix";
    }
    if (!s.value.empty()) {
        text += ": \"" + s.value + "\"";
    }
    // With key E-Lok and value zaehler the text so far is "E-Lok": "zaehler": with both names in
    // quotes, and the reason follows.
    text += ": ";
    // There is no default branch: a new reason needs its own case, or the line ends after the
    // colon.
    switch (s.reason) {
        case WineSkipReason::NotAString:
            text += std::string(kNotAString[language]) + s.detail;
            break;
        case WineSkipReason::DefaultValue:
            text += kDefaultValue[language];
            break;
        case WineSkipReason::ProfileName:
            // Every problem other than Blank and Reserved gets the bad-character text, so a new
            // kind of name problem needs a branch here.
            text += s.problem == profiles::NameProblem::Blank      ? kBlank[language]
                    : s.problem == profiles::NameProblem::Reserved ? kReserved[language]
                                                                   : kBadCharacter[language];
            break;
        case WineSkipReason::Unstorable:
            text += std::string(kUnstorable[language]) + s.detail;
            break;
    }
    return text;
}

// Built by appending piece by piece: `"text" + std::string` inserts at the
// front, and GCC 12 at -O3 reports a -Wrestrict overlap inside that insert
// that cannot happen (a known false positive of that compiler).
std::string wineImportSummary(const WineImportReport& report, int language) {
    // For profiles A and B, a calibration and 14 values, the English line is: Taken over: 2
    // profiles (A, B), the calibration and 14 values.
    std::string text(kTakenOver[language]);
    text += std::to_string(report.profiles.size()) +
            std::string(report.profiles.size() == 1 ? kProfile[language] : kProfiles[language]);
    // Without this check, an import of no profiles would show empty parentheses.
    if (!report.profiles.empty()) {
        text += " (";
        for (std::size_t i = 0; i < report.profiles.size(); ++i) {
            text += i > 0 ? ", " : "";
            text += report.profiles[i];
        }
        text += ")";
    }
    if (report.calibration) {
        text += ", ";
        text += kCalibration[language];
    }
    text += std::string(kAnd[language]) + std::to_string(report.values) +
            std::string(report.values == 1 ? kValue[language] : kValues[language]) + ".";
    if (!report.replaced.empty()) {
        text += "\n";
        text += kReplaced[language];
        for (std::size_t i = 0; i < report.replaced.size(); ++i) {
            text += i > 0 ? ", " : "";
            // Both branches are made string_view so that they share one type and no string is
            // copied; an empty entry again means the root key.
            text += report.replaced[i].empty() ? std::string_view("Software\\Levrix")
                                               : std::string_view(report.replaced[i]);
        }
        text += ".";
    }
    if (!report.skipped.empty()) {
        text += "\n";
        text += kLeftOut[language];
        for (const WineSkipped& s : report.skipped) {
            text += "\n- ";
            text += wineSkippedText(s, language);
        }
    }
    return text;
}

WineTakeover offerWineTakeover(SettingsStore& store, Dialogs& dialogs,
                               const std::filesystem::path& prefix,
                               const std::function<void(std::string_view)>& log) {
    std::error_code ec;
    // The error_code overload does not throw on a file system error but returns false, so a prefix
    // that cannot be examined counts as having no settings.
    if (!std::filesystem::exists(prefix / "user.reg", ec)) {
        return WineTakeover::NotOffered;
    }
    WineSettings settings;
    try {
        settings = readWineSettings(prefix);
    } catch (const WineImportError& e) {
        // An empty std::function throws when called, so the log is optional for the caller.
        if (log) {
            log(std::string("the Wine prefix's settings cannot be taken over: ") + e.what());
        }
        return WineTakeover::NotOffered;
    }
    if (settings.keys.empty()) {
        return WineTakeover::NotOffered;
    }
    // Any result but Yes counts as declined, and the store is left as it was.
    if (dialogs.message(wineTakeoverQuestion(prefix), "LEVRIX", MessageButtons::YesNo,
                        MessageIcon::Question) != MessageResult::Yes) {
        return WineTakeover::Declined;
    }
    WineImportReport report;
    try {
        // Only a StoreError becomes Failed; other exceptions pass through to the caller.
        report = importWineSettings(store, settings);
    } catch (const StoreError& e) {
        dialogs.errorReport(e.what());
        return WineTakeover::Failed;
    }
    // Read only after the import, which may have changed the stored language; read earlier, it
    // would give the previous one.
    const int language = languageIndex(profiles::readLanguageName(store));
    // The warning icon draws attention to the list of items left out, which the summary then
    // contains.
    dialogs.message(wineImportSummary(report, language), kDoneCaption[language], MessageButtons::Ok,
                    report.skipped.empty() ? MessageIcon::Information : MessageIcon::Warning);
    return WineTakeover::Imported;
}

}  // namespace levrix::ui
