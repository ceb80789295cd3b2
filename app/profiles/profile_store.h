#pragma once

// The layout of LEVRIX's settings below "SOFTWARE\Levrix" and the routines
// that read and write it: the minimum content brought about at every start,
// the profile list, one profile's values, the calibration bounds and the
// language. Each routine opens the key it needs and closes it again before it
// returns; store failures leave as StoreError (see settings_store.h).
//
// The form model (app/ui/main_form.h) moves these values into and out of the
// window's controls.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/levers/lever_state.h"
#include "app/profiles/settings_store.h"

namespace levrix::profiles {

inline constexpr std::string_view kAppKey = "SOFTWARE\\Levrix";
// The subkey of the calibration values; every other subkey is a profile.
inline constexpr std::string_view kCalibrationName = "Kalibrierung";
// A leftover key that is removed at every start.
inline constexpr std::string_view kNewName = "!Neu";
// Value of the application key holding the language's name.
inline constexpr std::string_view kLanguageValue = "Sprache";
// Values of the application key beside the language: the simulator program
// the operator chose (a path of this system; none: the installation record's
// train.exe), and the program file name whose window alone gets keys (none:
// keys go to whatever window has the focus).
inline constexpr std::string_view kSimulatorValue = "Simulator";
inline constexpr std::string_view kKeysOnlyIntoValue = "TastenNurIn";

// The built-in profiles in the order they are created.
inline constexpr std::array<std::string_view, 5> kBuiltInProfiles = {
    "E-Lok", "Diesel-Lok", "Dampf-Lok", "U- (S) Bahn", "WOS"};
// The profile loaded by a first start and after delete-all: the alphabetically
// first built-in profile.
inline constexpr std::string_view kFirstProfile = "Dampf-Lok";

// The 14 values of a profile in their canonical order (the order of the
// exchange file).
inline constexpr std::array<std::string_view, 14> kProfileValueNames = {
    "bremse",  "gas",     "lokbremse", "reverser", "xlok",   "yhebel", "zhaken1",
    "zhaken3", "zhaken5", "zhaken7",   "nullwert", "dummy1", "dummy2", "dummy3"};
// What the reserved values "dummy1" to "dummy3" are always written as.
inline constexpr std::string_view kReservedText = "leer";

// Where the slider of the dead zone's zero point starts, and its range.
inline constexpr int kZeroPointDefault = 120;
inline constexpr int kZeroPointMin = 80;
inline constexpr int kZeroPointMax = 160;
// Bail-off bounds used when the calibration has no "c5max".
inline constexpr std::int32_t kBailOffMinDefault = 126;
inline constexpr std::int32_t kBailOffMaxDefault = 201;

// "SOFTWARE\Levrix\" followed by name.
std::string profilePath(std::string_view name);
std::string calibrationPath();

// One of the five built-in names, compared exactly (case-sensitive).
bool isBuiltInProfile(std::string_view name);

// The 14 default values of a built-in profile in canonical order, with
// "nullwert" as zeroPoint; empty for any other name.
std::vector<StoredValue> builtInDefaults(std::string_view name, int zeroPoint);
// The ten calibration defaults.
std::vector<StoredValue> calibrationDefaults();

// Brings the store to its minimum content: every missing built-in profile key
// and a missing calibration key are created with their defaults ("nullwert"
// from zeroPoint); a key "!Neu" is removed. Existing keys are left as they
// are, whatever they hold.
void ensureMinimumContent(SettingsStore& store, int zeroPoint);

// The names of all profiles (the subkeys of the application key except the
// calibration), ordered without regard to case; none when the application key
// is missing.
std::vector<std::string> readProfileNames(SettingsStore& store);

// A profile's stored texts by canonical value name; a missing value (or a
// missing key) reads as empty text.
using ProfileTexts = std::map<std::string, std::string, std::less<>>;
ProfileTexts readProfile(SettingsStore& store, std::string_view name);

// The longest text of a profile value that is loaded into the window: far
// beyond any real value (a factor, a digit), and short enough for every
// control that lays its text out (some take time growing faster than the
// length). A longer one loads as a missing value.
inline constexpr std::size_t kMaxLoadedTextLength = 4096;
// Whether text has more than kMaxLoadedTextLength characters.
bool tooLongToLoad(std::string_view text);

// Opens the key at path, creating it when missing, writes values in their
// order and closes it.
void writeValues(SettingsStore& store, std::string_view path,
                 const std::vector<StoredValue>& values);

// Reads the calibration into the ten bounds of s, one after the other. A value
// that is not a decimal integer (a missing one included) is a StoreError that
// names it; the bounds read before it keep their new values, the others their
// old ones. Without "c5max" the bail-off bounds are 126 and 201.
void readCalibration(SettingsStore& store, LeverState& s);

// Deletes the profile's key with everything below it, through the application
// key; nothing happens when the application key is missing. False when there
// was no such profile.
bool deleteProfile(SettingsStore& store, std::string_view name);

// Deletes every profile of names that is not one of the five built-in ones,
// with everything below it, through the application key; all together when
// the key is closed. Nothing happens when the application key is missing.
void deleteAddedProfiles(SettingsStore& store, const std::vector<std::string>& names);

// The stored language name; empty when there is none.
std::string readLanguageName(SettingsStore& store);
// Stores name as the language, creating the application key when missing.
void writeLanguageName(SettingsStore& store, std::string_view name);
// A text value of the application key; empty when it or the key is missing.
std::string readAppText(SettingsStore& store, std::string_view valueName);
// Stores a text value of the application key, creating the key when missing.
void writeAppText(SettingsStore& store, std::string_view valueName, std::string_view text);

// ---- texts ----------------------------------------------------------------

// A decimal integer: an optional sign and digits, nothing else, within the
// range of a 32-bit integer.
std::optional<std::int32_t> parseInteger(std::string_view text);

// A lever factor: optional leading spaces, an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent ("E" or
// "e", an optional sign, at least one digit), nothing after. Independent of
// the locale. A number too large or too small for a double is not a number.
std::optional<double> parseFactor(std::string_view text);

enum class FactorCheck { Valid, NotANumber, BelowHalf };
// Valid: 0, or from 0.5 upwards.
FactorCheck checkFactor(std::string_view text);

// Why a name typed for a new profile cannot be used.
enum class NameProblem {
    None,
    Blank,         // nothing but spaces
    Reserved,      // "Kalibrierung" or "!Neu", in any case
    BadCharacter,  // a backslash or a control character
};
// A new profile's name may only ever address its own key directly below the
// application key. The empty text is not checked here (it is a cancel).
NameProblem checkProfileName(std::string_view name);

}  // namespace levrix::profiles
