/*
 * Holds the translated captions as one compile-time table and hands it out as a read-only view.
 * Each row pairs a control name with its German, English and Spanish texts, so the language index
 * picks the column: index 1 of the telok row gives "e-engine". Two rows, Label9 and nullbereich,
 * also carry a separate Spanish text for the language selector; the others leave it empty. The
 * array size is written out, so a new row needs the count raised with it, while a count left too
 * high would add rows with an empty control name.
 */
#include "app/ui/captions.h"

namespace levrix::ui {

namespace {

// Literals are UTF-8; an escape is closed before a following hex digit.
constexpr std::array<CaptionRow, 29> kCaptions = {{
    {"Label6", {"Tastenbelegung", "button occupancy", "Perfil del teclado"}},
    {"telok",
     {"E-Lok", "e-engine",
      "El\xC3\xA9"
      "ctrica"}},
    {"tdiesel", {"Diesel-Lok", "diesel-engine", "Diesel"}},
    {"tdampf", {"Dampf-Lok", "steam-engine", "Vapor"}},
    {"Label13", {"Version 1.6", "Version 1.6", "Versi\xC3\xB3n 1.6"}},
    {"Label7", {"Hebel- Profile", "lever- selection", "Selecci\xC3\xB3n mando"}},
    {"gashebel", {"Fahr- Hebel rechts", "throttle right", "Regulador derecho"}},
    {"kombihebell", {"Kombi- Fahr- Hebel +L", "combi-drive-throttle +E", "Mando Combinado +E"}},
    // The English caption has three t's in the window.
    {"kombihebelb", {"Kombi- Fahr- Hebel +B", "combi-drive-throtttle +S", "Mando Combinado +S"}},
    {"dampf", {"Dampf-Lok", "steam-engine", "Locomotora Vapor"}},
    {"ubahn",
     {"U- (S) Bahn", "subway/suburban train",
      "Metro/Cercan\xC3\xAD"
      "as"}},
    {"Label2", {"Fahr- Hebelfaktor:", "throttle- factor:", "Factor Regulador:"}},
    {"Label1", {"Brems- Hebelfaktor:", "train brakes- factor:", "Factor freno del tren:"}},
    {"Label3", {"Richtungs- Hebelfaktor:", "direction- factor:", "Factor inversor:"}},
    {"Label4", {"Lokbrems- Hebelfaktor:", "engine brake- factor:", "Factor freno locomotora:"}},
    {"Label9", {"Zugbremse", "train brakes", "Freno del tren"}, "freno del tren"},
    {"Label10", {"Richtung", "direction", "direcci\xC3\xB3n"}},
    {"Label11", {"Fahrhebel", "throttle", "Regulador"}},
    {"nullbereich", {"Null Bereich", "zero range", "rango cero"}, "cero gama"},
    {"Label16", {"Position: 0", "position: 0", "Posici\xC3\xB3n: 0"}},
    {"CheckBox6", {"R- Richtung", "r- direction", "R- Inversor"}},
    {"CheckBox1", {"R- Richtung", "r- direction", "R- Inversor"}},
    {"CheckBox4", {"R- Richtung", "r- direction", "R- Inversor"}},
    {"CheckBox7", {"Lautsprecher", "speaker", "altavoz"}},
    {"BitBtn3", {"speichern", "save", "guardar"}},
    {"BitBtn2", {"l\xC3\xB6schen 1", "erase 1", "borrar 1"}},
    {"BitBtn10", {"l\xC3\xB6schen...", "erase...", "borrar..."}},
    {"BitBtn4", {"neu", "new", "nuevo"}},
    {"BitBtn5", {"Kalibr.", "calibr.", "calibr."}},
}};

}  // namespace

// The span and the string views in its rows refer to static data, so a caller may keep them for
// the whole run without owning anything.
std::span<const CaptionRow> captionTable() {
    return kCaptions;
}

}  // namespace levrix::ui
