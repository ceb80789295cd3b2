// MainForm: the interface language. The start-up's language step and the
// language selector ComboBox2 set the same captions (captions.h), then the
// captions of the selected mode.

#include <cstddef>
#include <string>

#include "app/profiles/profile_store.h"
#include "app/ui/captions.h"
#include "app/ui/main_form.h"

namespace levrix {

namespace {

// The Spanish item of ComboBox2 as it is stored.
constexpr std::string_view kSpanishName = "Espa\xC3\xB1ol";

}  // namespace

void MainForm::applyLanguage() {
    // Exact, case-sensitive; anything else is German.
    int language = 0;
    if (languageName_ == "english") {
        language = 1;
    } else if (languageName_ == kSpanishName) {
        language = 2;
    }
    applyCaptions(language, CaptionSource::StartUp);
    // Selected from code: nothing is written back to the store.
    ComboBox2.setItemIndex(language);
    setModeCaptions(leverMode());
    connectionTextMayHaveChanged();
}

void MainForm::ComboBox2Change() {
    const int language = ComboBox2.itemIndex();
    if (language < 0 || language > 2) {
        return;
    }
    applyCaptions(language, CaptionSource::Selector);
    setModeCaptions(leverMode());
    connectionTextMayHaveChanged();
    // The captions stay changed when the store refuses the choice.
    asCommand([this] { profiles::writeLanguageName(store_, ComboBox2.text()); });
}

void MainForm::applyCaptions(int language, CaptionSource source) {
    const auto i = static_cast<std::size_t>(language);
    caption_ = std::string(ui::kWindowCaption);
    for (const ui::CaptionRow& row : ui::captionTable()) {
        auto* control = dynamic_cast<ui::TextControl*>(findControl(row.control));
        if (control == nullptr) {
            continue;
        }
        std::string_view text = row.texts.at(i);
        if (i == 2 && source == CaptionSource::Selector && !row.spanishBySelector.empty()) {
            text = row.spanishBySelector;
        }
        control->setText(std::string(text));
    }
    updateStartButtonMenu();
}

}  // namespace levrix
