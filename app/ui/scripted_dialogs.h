#pragma once

// Dialogs answered from a queue: the dialogs of tests and levrix-replay.
//
// Every dialog shown is logged as one line in levrix-replay's trace format
// without the time ("message \"TEXT\" \"CAPTION\" yesno", "prompt ...",
// "filedialog save", "error \"TEXT\""), followed by the answer it took
// ("answer yes"). A dialog that needs an answer takes the next queued one; a
// message box whose only button is OK needs none: it takes a queued ok that
// stands first in the queue, and otherwise acknowledges itself and leaves the
// queue alone, so a message during start-up cannot stall a script. A dialog that needs an answer when none is queued, or whose queued
// answer does not fit it (yes for a file dialog), throws NoDialogAnswer.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui/dialogs.h"

namespace levrix {

class NoDialogAnswer : public DialogsAbort {
  public:
    using DialogsAbort::DialogsAbort;
};

struct DialogAnswer {
    enum class Kind { Yes, No, Ok, Cancel, Text, File };
    Kind kind;
    std::string text;  // Text, File

    static DialogAnswer yes() { return {Kind::Yes, {}}; }
    static DialogAnswer no() { return {Kind::No, {}}; }
    static DialogAnswer ok() { return {Kind::Ok, {}}; }
    static DialogAnswer cancel() { return {Kind::Cancel, {}}; }
    static DialogAnswer withText(std::string t) { return {Kind::Text, std::move(t)}; }
    static DialogAnswer file(std::string path) { return {Kind::File, std::move(path)}; }
};

// "yes", "no", "ok", "cancel", "text", "file".
std::string answerWord(DialogAnswer::Kind kind);

class ScriptedDialogs final : public Dialogs {
  public:
    void queue(DialogAnswer a) { answers_.push_back(std::move(a)); }
    std::size_t queued() const { return answers_.size(); }

    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                      std::string_view initial) override;
    std::optional<std::string> saveFile() override;
    std::optional<std::string> openFile() override;
    // Logged as "filedialog program"; takes a file answer.
    std::optional<std::string> chooseProgram(std::string_view current) override;
    void errorReport(std::string_view text) override;

    // Every line logged so far.
    std::vector<std::string> log;
    // Also called with each line as it is logged.
    std::function<void(const std::string&)> onLine;

  private:
    void add(std::string line);
    DialogAnswer take(const std::string& dialog);
    std::optional<std::string> fileDialog(const char* which);

    std::deque<DialogAnswer> answers_;
};

}  // namespace levrix
