// Scripted dialogs: what each dialog logs, which answers fit it, and that a
// message box with only OK never needs a queued answer and takes only an ok.

#include "app/ui/scripted_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace levrix {
namespace {

using ::testing::ElementsAre;

// The queued no does not fit a box that has only OK. The box must neither take it nor fail on it,
// but leave it for the yes/no question that follows.
TEST(ScriptedDialogs, AnOkOnlyMessageIsAcknowledgedAndLeavesTheQueueAlone) {
    ScriptedDialogs d;
    d.queue(DialogAnswer::no());
    EXPECT_EQ(d.message("Hi", "Info", MessageButtons::Ok, MessageIcon::Error), MessageResult::Ok);
    EXPECT_EQ(d.queued(), 1u);
    EXPECT_EQ(d.message("Sure?", "Info", MessageButtons::YesNo, MessageIcon::Question),
              MessageResult::No);
    EXPECT_THAT(d.log, ElementsAre("message \"Hi\" \"Info\" ok", "answer ok",
                                   "message \"Sure?\" \"Info\" yesno", "answer no"));
}

// The counterpart to leaving the queue alone: an ok at the front is consumed, so a script may
// spell out the acknowledgement or omit it.
TEST(ScriptedDialogs, AnOkOnlyMessageTakesAQueuedOkThatStandsFirst) {
    ScriptedDialogs d;
    d.queue(DialogAnswer::ok());
    d.queue(DialogAnswer::yes());
    EXPECT_EQ(d.message("Done", "Info", MessageButtons::Ok, MessageIcon::Information),
              MessageResult::Ok);
    // The ok was this box's; the yes still waits for the question after it.
    EXPECT_EQ(d.queued(), 1u);
    EXPECT_EQ(d.message("Sure?", "Info", MessageButtons::YesNo, MessageIcon::Question),
              MessageResult::Yes);
    // With the queue empty the box acknowledges itself.
    EXPECT_EQ(d.message("Again", "Info", MessageButtons::Ok, MessageIcon::Information),
              MessageResult::Ok);
    EXPECT_THAT(d.log, ElementsAre("message \"Done\" \"Info\" ok", "answer ok",
                                   "message \"Sure?\" \"Info\" yesno", "answer yes",
                                   "message \"Again\" \"Info\" ok", "answer ok"));
}

TEST(ScriptedDialogs, PromptAndFileDialogsTakeTextOrCancel) {
    ScriptedDialogs d;
    std::vector<std::string> seen;
    // Collects the lines as they are reported, to be compared with the finished log at the end.
    d.onLine = [&](const std::string& l) { seen.push_back(l); };
    // The quotes inside the text must come back unchanged from the prompt. The log records only
    // the kind of answer, "answer text" or "answer file", and not what was entered.
    d.queue(DialogAnswer::withText("BR \"1\""));
    d.queue(DialogAnswer::cancel());
    d.queue(DialogAnswer::file("/tmp/a.lvx"));
    d.queue(DialogAnswer::cancel());
    d.queue(DialogAnswer::ok());
    EXPECT_EQ(d.prompt("Name?", "Eingabe", ""), "BR \"1\"");
    EXPECT_EQ(d.prompt("Name?", "Eingabe", ""), std::nullopt);
    EXPECT_EQ(d.saveFile(), "/tmp/a.lvx");
    EXPECT_EQ(d.openFile(), std::nullopt);
    EXPECT_EQ(d.message("Go?", "Info", MessageButtons::OkCancel, MessageIcon::Question),
              MessageResult::Ok);
    // The five queued answers are used up by now, so this also shows that an error report needs
    // none. Its single backslash appears doubled in the log, which keeps quoted text unambiguous.
    d.errorReport("disk \\ full");
    EXPECT_THAT(d.log, ElementsAre("prompt \"Name?\" \"Eingabe\"", "answer text",
                                   "prompt \"Name?\" \"Eingabe\"", "answer cancel",
                                   "filedialog save", "answer file", "filedialog open",
                                   "answer cancel", "message \"Go?\" \"Info\" okcancel",
                                   "answer ok", "error \"disk \\\\ full\""));
    EXPECT_EQ(seen, d.log);
}

struct MismatchRow {
    const char* name;
    DialogAnswer answer;
    int dialog;  // 0 yes/no box, 1 ok/cancel box, 2 prompt, 3 file dialog
    friend void PrintTo(const MismatchRow& r, std::ostream* os) { *os << r.name; }
};

class AnswerMismatchTest : public ::testing::TestWithParam<MismatchRow> {};

// An answer of the wrong kind must stop the script at the dialog where it went wrong, not be
// converted or skipped in search of one that fits.
TEST_P(AnswerMismatchTest, ThrowsAndShowsNoAnswer) {
    ScriptedDialogs d;
    d.queue(GetParam().answer);
    // Wrapped in a lambda so that the dialog chosen by the row opens inside EXPECT_THROW.
    const auto open = [&] {
        switch (GetParam().dialog) {
            case 0:
                d.message("?", "Info", MessageButtons::YesNo, MessageIcon::Question);
                break;
            case 1:
                d.message("?", "Info", MessageButtons::OkCancel, MessageIcon::Question);
                break;
            case 2:
                d.prompt("?", "Eingabe", "");
                break;
            default:
                d.openFile();
                break;
        }
    };
    EXPECT_THROW(open(), NoDialogAnswer);
    // The dialog is logged before its answer is examined, so the log of a failed script ends with
    // the dialog that could not be answered.
    ASSERT_EQ(d.log.size(), 1u);  // the dialog, but no answer
}

// Text and file answers are not interchangeable even when both carry the same "x": a prompt
// refuses a file and a file dialog refuses text.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnswerMismatchTest,
    ::testing::Values(MismatchRow{"OkForYesNo", DialogAnswer::ok(), 0},
                      MismatchRow{"YesForOkCancel", DialogAnswer::yes(), 1},
                      MismatchRow{"YesForPrompt", DialogAnswer::yes(), 2},
                      MismatchRow{"TextForFileDialog", DialogAnswer::withText("x"), 3},
                      MismatchRow{"FileForPrompt", DialogAnswer::file("x"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty queue raises the same exception as an unsuitable answer. Neither dialog falls back to
// cancel, so a script has to queue a cancel explicitly.
TEST(ScriptedDialogs, ADialogWithNothingQueuedThrows) {
    ScriptedDialogs d;
    EXPECT_THROW(d.prompt("?", "Eingabe", ""), NoDialogAnswer);
    EXPECT_THROW(d.saveFile(), NoDialogAnswer);
}

}  // namespace
}  // namespace levrix
