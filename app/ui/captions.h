#pragma once

// The window's captions in its three languages: one row per control whose
// caption changes with the language. Controls not listed (Label5, BitBtn1,
// BitBtn6, BitBtn7, BitBtn8, world, Label12, Label15 and the items of
// ComboBox2) read the same in every language. The captions that depend on the
// lever-assignment mode (Label8 and the mode's versions of Label4 and
// Label11) are set after these, by the mode.

#include <array>
#include <span>
#include <string_view>

namespace levrix::ui {

// Texts by language index: 0 German, 1 English, 2 Spanish.
using LanguageTexts = std::array<std::string_view, 3>;

struct CaptionRow {
    std::string_view control;
    // The Spanish text is the one set at start-up.
    LanguageTexts texts;
    // Where the language selector sets another Spanish text; empty for none.
    std::string_view spanishBySelector = {};
};

// Every row, in the order the captions are set.
std::span<const CaptionRow> captionTable();

// The window caption, the same in every language.
inline constexpr std::string_view kWindowCaption = "LEVRIX";

}  // namespace levrix::ui
