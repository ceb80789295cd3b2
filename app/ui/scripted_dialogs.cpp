/*
 * Stands in for dialogs on screen: each call is written to the log as a line of text and, where a
 * choice is needed, answered from a queue filled beforehand. Answers are used up front to back, so
 * they must be queued in the order the dialogs come. A dialog that finds the queue empty or an
 * answer of the wrong kind throws NoDialogAnswer; a message box with only an OK button needs no
 * answer.
 */
#include "app/ui/scripted_dialogs.h"

#include "app/ui/controls.h"

namespace levrix {

namespace {

const char* buttonsWord(MessageButtons b) {
    switch (b) {
        case MessageButtons::Ok:
            return "ok";
        case MessageButtons::OkCancel:
            return "okcancel";
        case MessageButtons::YesNo:
            return "yesno";
    }
    return "ok";
}

}  // namespace

std::string answerWord(DialogAnswer::Kind kind) {
    switch (kind) {
        case DialogAnswer::Kind::Yes:
            return "yes";
        case DialogAnswer::Kind::No:
            return "no";
        case DialogAnswer::Kind::Ok:
            return "ok";
        case DialogAnswer::Kind::Cancel:
            return "cancel";
        case DialogAnswer::Kind::Text:
            return "text";
        case DialogAnswer::Kind::File:
            return "file";
    }
    return "ok";
}

// The line is stored before onLine is called, so a listener that looks at the log finds it there.
void ScriptedDialogs::add(std::string line) {
    log.push_back(line);
    if (onLine) {
        onLine(line);
    }
}

// An empty queue throws instead of inventing an answer; dialog names the caller in the error text.
DialogAnswer ScriptedDialogs::take(const std::string& dialog) {
    if (answers_.empty()) {
        throw NoDialogAnswer(dialog + " needs an answer and none is queued");
    }
    // Moved out before the pop, which destroys the front element.
    DialogAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

MessageResult ScriptedDialogs::message(std::string_view text, std::string_view caption,
                                       MessageButtons buttons, MessageIcon /*icon*/) {
    // Logged before an answer is taken, so after a throw the log still shows which dialog was left
    // without one.
    add("message " + ui::quoted(text) + ' ' + ui::quoted(caption) + ' ' + buttonsWord(buttons));
    if (buttons == MessageButtons::Ok) {
        // A queued ok meant for this box is taken; any other answer waits for
        // the dialog it was meant for.
        if (!answers_.empty() && answers_.front().kind == DialogAnswer::Kind::Ok) {
            answers_.pop_front();
        }
        add("answer ok");
        return MessageResult::Ok;
    }
    const std::string what = "the message box " + ui::quoted(text);
    const DialogAnswer a = take(what);
    using K = DialogAnswer::Kind;
    // Ok has returned above, so whatever is not YesNo is treated as OkCancel.
    const bool fits = buttons == MessageButtons::YesNo ? (a.kind == K::Yes || a.kind == K::No)
                                                       : (a.kind == K::Ok || a.kind == K::Cancel);
    // The unfitting answer has already left the queue. A YesNo box that meets a queued cancel
    // throws here, and no answer line is logged.
    if (!fits) {
        throw NoDialogAnswer(what + " has the buttons " + buttonsWord(buttons) +
                             ", but the queued answer is " + answerWord(a.kind));
    }
    add("answer " + answerWord(a.kind));
    switch (a.kind) {
        case K::Yes:
            return MessageResult::Yes;
        case K::No:
            return MessageResult::No;
        case K::Cancel:
            return MessageResult::Cancel;
        // Only Ok gets this far: the check above has turned away Text and File.
        default:
            return MessageResult::Ok;
    }
}

// Cancel gives nullopt, while a queued text is returned as it is, even when empty. The log says
// only "answer text", not the text itself.
std::optional<std::string> ScriptedDialogs::prompt(std::string_view prompt,
                                                   std::string_view caption,
                                                   std::string_view /*initial*/) {
    add("prompt " + ui::quoted(prompt) + ' ' + ui::quoted(caption));
    const std::string what = "the name prompt " + ui::quoted(prompt);
    const DialogAnswer a = take(what);
    if (a.kind != DialogAnswer::Kind::Text && a.kind != DialogAnswer::Kind::Cancel) {
        throw NoDialogAnswer(what + " takes text or cancel, but the queued answer is " +
                             answerWord(a.kind));
    }
    add("answer " + answerWord(a.kind));
    if (a.kind == DialogAnswer::Kind::Cancel) {
        return std::nullopt;
    }
    return a.text;
}

// Shared by the three file dialogs, which differ only in the word logged: openFile with a queued
// file logs "filedialog open", then "answer file". The path is returned unchecked.
std::optional<std::string> ScriptedDialogs::fileDialog(const char* which) {
    add(std::string("filedialog ") + which);
    const std::string what = std::string("the ") + which + " file dialog";
    const DialogAnswer a = take(what);
    if (a.kind != DialogAnswer::Kind::File && a.kind != DialogAnswer::Kind::Cancel) {
        throw NoDialogAnswer(what + " takes file or cancel, but the queued answer is " +
                             answerWord(a.kind));
    }
    add("answer " + answerWord(a.kind));
    if (a.kind == DialogAnswer::Kind::Cancel) {
        return std::nullopt;
    }
    return a.text;
}

std::optional<std::string> ScriptedDialogs::saveFile() {
    return fileDialog("save");
}

std::optional<std::string> ScriptedDialogs::openFile() {
    return fileDialog("open");
}

std::optional<std::string> ScriptedDialogs::chooseProgram(std::string_view current) {
    (void)current;
    return fileDialog("program");
}

// Takes nothing from the queue and logs no answer line, unlike a message box with an OK button.
void ScriptedDialogs::errorReport(std::string_view text) {
    add("error " + ui::quoted(text));
}

}  // namespace levrix
