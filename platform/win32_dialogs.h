#pragma once

// The dialogs of the Windows program: the system's message boxes and file
// dialogs, a name prompt of our own and an import's progress.
//
// Every dialog is modal to the owner window: the system's modal message loop
// runs while it is open and returns when the operator has answered. The
// message boxes' button texts are the system's, in the system's language; the
// name prompt's buttons follow the window's language at the moment it opens.

#include <cstdint>
#include <functional>
#include <string>

#include "app/ui/dialogs.h"

namespace levrix {

class Win32Dialogs final : public Dialogs {
  public:
    // language: the window's language now (0 German, 1 English, 2 Spanish;
    // -1, none chosen yet, counts as German).
    explicit Win32Dialogs(std::function<int()> language);
    ~Win32Dialogs() override;
    Win32Dialogs(const Win32Dialogs&) = delete;
    Win32Dialogs& operator=(const Win32Dialogs&) = delete;

    // The window (an HWND) that owns the dialogs: they are centred on it and
    // disable it while open. Null (the default) makes them top-level.
    void setOwner(void* window) { owner_ = window; }

    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                      std::string_view initial) override;
    std::optional<std::string> saveFile() override;
    std::optional<std::string> openFile() override;
    // An open-file dialog for a program (*.exe, or any file) that must exist,
    // starting in current's folder with its file name filled in.
    std::optional<std::string> chooseProgram(std::string_view current) override;
    void errorReport(std::string_view text) override;
    // A small window with a progress bar, shown only when the command lasts;
    // done >= total closes it.
    void progress(std::size_t done, std::size_t total) override;

    // The MessageBoxW style for these buttons and icon (for tests).
    static unsigned messageBoxStyle(MessageButtons buttons, MessageIcon icon);

  private:
    std::optional<std::string> fileDialog(bool save);
    int language() const;

    std::function<int()> language_;
    void* owner_ = nullptr;
    void* progressWindow_ = nullptr;
    void* progressBar_ = nullptr;
    std::uint64_t progressStarted_ = 0;
};

// The file dialogs' filter in the system's form: "Name|*.a|Other|*.b" becomes
// "Name\0*.a\0Other\0*.b\0\0".
std::wstring win32Filter(std::string_view filter);

}  // namespace levrix
