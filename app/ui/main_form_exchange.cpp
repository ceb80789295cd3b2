// MainForm: the profile exchange file (export the selected profile, export
// all, import), the simulator start and the controller's speaker.

#include <algorithm>
#include <array>

#include "app/profiles/exchange_import.h"
#include "app/profiles/exchange_io.h"
#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"

namespace levrix {

namespace {

// Texts by language index: 0 German, 1 English, 2 Spanish.
using Texts = std::array<const char*, 3>;

constexpr const char* kExchangeCaption = "Info";
constexpr Texts kExportedOne = {"Aktuelles Profil gespeichert", "current profil has been saved",
                                "el perfil actual ha sido guardado"};
constexpr Texts kExportedAll = {"Alle Profile wurden gespeichert", "all profiles have been saved",
                                "todos los perfiles se han guardado"};
constexpr Texts kImported = {"Profile wurden erfolgreich importiert",
                             "all profiles successfull imported",
                             "perfiles importados con \xC3\xA9xito"};
// Added to the import message when records were not stored, by reason.
constexpr Texts kSkipped = {
    "Nicht importiert (Name nicht zul\xC3\xA4ssig): ", "not imported (name not allowed): ",
    "no importados (nombre no permitido): "};
constexpr Texts kSkippedIncomplete = {
    "Nicht importiert (unvollst\xC3\xA4ndig): ", "not imported (incomplete): ",
    "no importados (incompletos): "};
constexpr Texts kSkippedValue = {"Nicht importiert (Wert ung\xC3\xBCltig oder zu lang): ",
                                 "not imported (value not valid or too long): ",
                                 "no importados (valor no v\xC3\xA1lido o demasiado largo): "};

// The simulator's program in its folder.
constexpr const char* kSimulatorProgram = "\\train.exe";

// A name for a message: in quotes, a control character shown as "?".
std::string shownName(std::string_view name) {
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < name.size() &&
                   static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            out += '?';  // C1 control, two bytes in UTF-8
            ++i;
        } else {
            out += name[i];
        }
    }
    return out + "\"";
}

// ". " + what + the names in quotes, for a non-empty list of names.
void appendSkipped(std::string& text, const char* what, const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    text += ". ";
    text += what;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : ", ") + shownName(names[i]);
    }
}

}  // namespace

MainForm::MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore& store,
                   Dialogs& dialogs, Launcher& launcher)
    : MainForm(loop, hid, keys, store, dialogs) {
    launcher_ = &launcher;
}

std::size_t MainForm::messageLanguage() const {
    return static_cast<std::size_t>(std::clamp(ComboBox2.itemIndex(), 0, 2));
}

template <typename F>
void MainForm::asFileCommand(F&& command) {
    asCommand([&] {
        try {
            command();
        } catch (const ExchangeIoError& e) {
            dialogs_.errorReport(e.what());
        } catch (const ExchangeFileError& e) {
            dialogs_.errorReport(std::string(e.what()) + "; nothing was written");
        }
    });
}

// ---- exchange file ---------------------------------------------------------------

void MainForm::exportProfiles(const std::vector<std::string>& names, const char* done) {
    const auto chosen = dialogs_.saveFile();
    if (!chosen) {
        return;
    }
    // The dialog adds the default extension to a name typed without one.
    const std::string path = withDefaultExtension(*chosen, kExchangeExtension);
    // Every record is read and encoded before the file is touched: a profile
    // that cannot be written leaves no file behind.
    std::vector<ExchangeRecord> records;
    records.reserve(names.size());
    for (const std::string& name : names) {
        const profiles::ProfileTexts texts = profiles::readProfile(store_, name);
        ExchangeRecord r;
        r.name = name;
        for (std::size_t i = 0; i < kExchangeValueOrder.size(); ++i) {
            const auto it = texts.find(kExchangeValueOrder[i]);
            if (it != texts.end()) {
                r.values[i] = it->second;
            }
        }
        records.push_back(std::move(r));
    }
    replaceFile(path, encodeExchangeFile(records));
    dialogs_.message(done, kExchangeCaption, MessageButtons::Ok, MessageIcon::Information);
}

void MainForm::BitBtn7Click() {
    asFileCommand([this] {
        if (ComboBox1.itemIndex() < 0) {
            throw StoreError("no profile is selected: nothing was exported");
        }
        exportProfiles({ComboBox1.text()}, kExportedOne[messageLanguage()]);
    });
}

void MainForm::BitBtn8Click() {
    asFileCommand([this] { exportProfiles(ComboBox1.items(), kExportedAll[messageLanguage()]); });
}

void MainForm::BitBtn6Click() {
    asFileCommand([this] {
        const auto chosen = dialogs_.openFile();
        if (!chosen) {
            return;
        }
        const std::string path = withDefaultExtension(*chosen, kExchangeExtension);
        // One store transaction: every record that passes its checks is
        // stored, or none when the store refuses the write. Records that would
        // address another key, that the end of the file cut short or that
        // carry a value the store should not hold are named in the message.
        const ImportReport report = importExchangeFile(
            store_, path,
            [this](std::size_t done, std::size_t total) { dialogs_.progress(done, total); });

        const std::size_t language = messageLanguage();
        std::string text = kImported[language];
        appendSkipped(text, kSkipped[language], report.badNames);
        appendSkipped(text, kSkippedIncomplete[language], report.incomplete);
        appendSkipped(text, kSkippedValue[language], report.badValues);
        dialogs_.message(text, kExchangeCaption, MessageButtons::Ok, MessageIcon::Information);

        // The list again, with the same entry selected (matched without
        // regard to case); then a plain load of that profile.
        const std::string remembered = ComboBox1.text();
        const bool hadSelection = ComboBox1.itemIndex() >= 0;
        reglesen();
        const std::vector<std::string>& items = ComboBox1.items();
        const auto it = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
            return hadSelection && sameName(item, remembered);
        });
        ComboBox1.setItemIndex(it == items.end() ? -1 : static_cast<int>(it - items.begin()));
        reglesenwert();
        umw();
    });
}

// ---- simulator start and speaker --------------------------------------------------

void MainForm::BitBtn1Click() {
    // Once per run, whatever the start brings.
    BitBtn1.setEnabled(false);
    asCommand([this] { trainstart(); });
}

void MainForm::trainstart() {
    if (launcher_ == nullptr) {
        return;
    }
    // The operator's own choice of simulator: a start that fails is said,
    // and Start may be clicked again (the program put right, or another
    // chosen meanwhile).
    if (!simulatorProgram_.empty()) {
        const LaunchResult result = launcher_->startChosen(simulatorProgram_);
        startFailure_ = result.failure;
        connectionTextMayHaveChanged();
        if (!result.started()) {
            log("simulator " + simulatorProgram_ + " not started: " + result.failure);
            BitBtn1.setEnabled(true);
        }
        return;
    }
    // No installation record: the folder stays as it was.
    if (auto folder = launcher_->findSimulatorFolder()) {
        simulatorDir_ = std::move(*folder);
    }
    // The result is not examined and nothing is reported.
    launcher_->start(simulatorDir_ + kSimulatorProgram, simulatorDir_);
}

void MainForm::CheckBox7Click() {
    Motrix1().put_AudioOn(CheckBox7.checked() ? notchbox::kComTrue : notchbox::kComFalse);
}

}  // namespace levrix
