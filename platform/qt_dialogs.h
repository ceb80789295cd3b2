#pragma once

// The dialogs of the Linux desktop program: Qt message boxes, the name
// prompt, non-native file dialogs and an import's progress.
//
// Every dialog is modal and runs Qt's nested loop while it is open, so the
// window's timers and the controller's events keep running behind it. The
// texts Qt adds itself (button texts) follow the window's language at the
// moment the dialog opens.

#include <functional>
#include <memory>

#include "app/ui/dialogs.h"

class QWidget;

namespace levrix {

class QtDialogs final : public Dialogs {
  public:
    // language: the window's language now (0 German, 1 English, 2 Spanish;
    // -1, none chosen yet, counts as German).
    explicit QtDialogs(std::function<int()> language);
    ~QtDialogs() override;
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;

    // The window the dialogs belong to: they are centred on it and block it.
    // nullptr (the default) makes them top-level.
    void setParent(QWidget* window);

    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                      std::string_view initial) override;
    std::optional<std::string> saveFile() override;
    std::optional<std::string> openFile() override;
    // An existing file, offered as "Programs (*.exe)" or "All files (*)",
    // starting in the folder of current with current selected.
    std::optional<std::string> chooseProgram(std::string_view current) override;
    void errorReport(std::string_view text) override;
    // A window-modal progress box without a cancel button, shown only when
    // the command lasts; done >= total closes it.
    void progress(std::size_t done, std::size_t total) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace levrix
