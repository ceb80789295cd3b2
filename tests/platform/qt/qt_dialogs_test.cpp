// The Qt dialogs, operated the way an operator would: each test finds the
// dialog that opened (the active modal widget) from a timer, reads it and
// presses its button.

#include "platform/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/qt_event_loop.h"
#include "platform/qt_translations.h"

namespace levrix {
namespace {

constexpr int kDialogTimeoutMs = 5000;

// Calls act on the first modal dialog of type T that opens while this object
// lives. Any dialog still open after kDialogTimeoutMs fails the test and is
// closed (and again each kDialogTimeoutMs), so a broken test cannot hang.
template <typename T>
class OnDialog {
  public:
    // Has to be built before the call that opens the dialog: that call blocks in a nested event
    // loop, and the two timers started here fire inside it. The poll looks every 5 ms, so act_
    // runs while the blocking call is still on the stack. Both lambdas belong to member timers, so
    // they cannot fire once this object is destroyed.
    explicit OnDialog(std::function<void(T*)> act) : act_(std::move(act)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            // The cast gives null when no modal widget is open and when it is of another type, so
            // polling simply goes on until a T turns up.
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                // Stopped before act_ runs, so one object answers one dialog. A second box, or one
                // that act_ leaves open, is left to the watchdog.
                poll_.stop();
                seen_ = true;
                act_(dialog);
            }
        });
        poll_.start(5);
        // Independent of T and of the poll: a dialog of an unexpected type is rejected as well,
        // which ends its nested loop and lets the blocked test go on to its checks.
        QObject::connect(&watchdog_, &QTimer::timeout, [] {
            ADD_FAILURE() << "a dialog was not answered in time";
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                open->reject();
            }
        });
        watchdog_.start(kDialogTimeoutMs);
    }
    // Tests check this first, because without a dialog the variables filled by act_ still hold
    // their starting values.
    bool seen() const { return seen_; }

  private:
    std::function<void(T*)> act_;
    QTimer poll_;
    QTimer watchdog_;
    bool seen_ = false;
};

// Strips the mnemonic marker, so "&Yes" compares as "Yes". A missing button becomes "(none)",
// which shows up as a readable mismatch instead of a null dereference.
QString plain(QAbstractButton* button) {
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("(none)");
}

// toStdString encodes as UTF-8, which matches the accented literals in this file and lets a failed
// comparison print readable text.
std::string utf8(const QString& s) {
    return s.toStdString();
}

// ---- message boxes ---------------------------------------------------------

struct MessageCase {
    // Also used as the test name's suffix, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    MessageButtons buttons;
    MessageIcon icon;
    QMessageBox::Icon qtIcon;
    // The complete set: it is compared for equality, so an extra button fails as much as a missing
    // one.
    QMessageBox::StandardButtons qtButtons;
    QMessageBox::StandardButton press;  // NoButton: close the box instead
    MessageResult result;
};

// GoogleTest finds this by argument-dependent lookup; without it the parameter would be printed as
// raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class QtDialogsMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(QtDialogsMessage, ShowsTextCaptionIconAndButtonsAndReturnsTheAnswer) {
    const MessageCase& c = GetParam();
    QWidget window;
    // The callback supplies the language index. In the tests below 0 gives German, 1 English and 2
    // Spanish button texts.
    QtDialogs dialogs([] { return 1; });
    dialogs.setParent(&window);
    // Names come from the operator: markup in them is shown as typed.
    const std::string text = "Aktuelles Profil löschen?\n<b>BR 101</b>";

    // The icon and text format start at values that no row expects, so those checks pass only if
    // the box was really read.
    QString shownText;
    QString shownCaption;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons;
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;
    // Everything is copied out before the button is pressed, while the box is certainly still
    // alive.
    OnDialog<QMessageBox> answer([&](QMessageBox* box) {
        shownText = box->text();
        shownCaption = box->windowTitle();
        shownIcon = box->icon();
        shownButtons = box->standardButtons();
        format = box->textFormat();
        parent = box->parentWidget();
        if (c.press == QMessageBox::NoButton) {
            // Closing takes the path of the box's escape button; the table expects Cancel for an
            // OkCancel box and No for a YesNo box.
            box->close();
        } else {
            box->button(c.press)->click();
        }
    });
    // Blocks until the lambda above has answered the box.
    const MessageResult result = dialogs.message(text, "Información", c.buttons, c.icon);

    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(utf8(shownText), text);
    EXPECT_EQ(utf8(shownCaption), "Información");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shownIcon, c.qtIcon);
    EXPECT_EQ(shownButtons, c.qtButtons);
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(result, c.result);
}

constexpr auto kOkCancel = QMessageBox::Ok | QMessageBox::Cancel;
constexpr auto kYesNo = QMessageBox::Yes | QMessageBox::No;

// The lambda at the end turns the name into the suffix, giving for example
// QtDialogs/QtDialogsMessage.<test>/Ok_Warning, which can be used to run a single row.
INSTANTIATE_TEST_SUITE_P(
    QtDialogs, QtDialogsMessage,
    testing::Values(
        MessageCase{"Ok_Information", MessageButtons::Ok, MessageIcon::Information,
                    QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, MessageResult::Ok},
        MessageCase{"Ok_Warning", MessageButtons::Ok, MessageIcon::Warning, QMessageBox::Warning,
                    QMessageBox::Ok, QMessageBox::Ok, MessageResult::Ok},
        MessageCase{"Ok_ErrorIsCritical", MessageButtons::Ok, MessageIcon::Error,
                    QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, MessageResult::Ok},
        MessageCase{"OkCancel_Ok", MessageButtons::OkCancel, MessageIcon::Information,
                    QMessageBox::Information, kOkCancel, QMessageBox::Ok, MessageResult::Ok},
        MessageCase{"OkCancel_Cancel", MessageButtons::OkCancel, MessageIcon::Information,
                    QMessageBox::Information, kOkCancel, QMessageBox::Cancel,
                    MessageResult::Cancel},
        MessageCase{"OkCancel_ClosedIsCancel", MessageButtons::OkCancel, MessageIcon::Information,
                    QMessageBox::Information, kOkCancel, QMessageBox::NoButton,
                    MessageResult::Cancel},
        MessageCase{"YesNo_Yes", MessageButtons::YesNo, MessageIcon::Information,
                    QMessageBox::Information, kYesNo, QMessageBox::Yes, MessageResult::Yes},
        MessageCase{"YesNo_Question_No", MessageButtons::YesNo, MessageIcon::Question,
                    QMessageBox::Question, kYesNo, QMessageBox::No, MessageResult::No},
        MessageCase{"YesNo_ClosedIsNo", MessageButtons::YesNo, MessageIcon::Question,
                    QMessageBox::Question, kYesNo, QMessageBox::NoButton, MessageResult::No}),
    [](const auto& info) { return std::string(info.param.name); });

// The button texts follow the window's language at the moment each box
// opens; -1 (no language chosen yet) is German.
TEST(QtDialogs, ButtonTextsFollowTheLanguageInForceWhenTheBoxOpens) {
    struct Row {
        int language;
        const char* yes;
        const char* no;
        const char* ok;
        const char* cancel;
    };
    // The order matters: the first row runs before any language was chosen through this object,
    // and English comes once after Spanish and once after German, so texts left over from the
    // previous language would be noticed.
    const Row rows[] = {
        {-1, "Ja", "Nein", "OK", "Abbrechen"}, {2, "Sí", "No", "Aceptar", "Cancelar"},
        {1, "Yes", "No", "OK", "Cancel"},      {0, "Ja", "Nein", "OK", "Abbrechen"},
        {1, "Yes", "No", "OK", "Cancel"},
    };
    int language = 0;
    // Captured by reference, so the one QtDialogs object sees each new value without being told of
    // the change.
    QtDialogs dialogs([&] { return language; });
    for (const Row& row : rows) {
        language = row.language;
        QString yes, no, ok, cancel;
        {
            // Each box needs its own OnDialog, since one stops polling after its first dialog. The
            // inner block ends its watchdog too, before the next box opens.
            OnDialog<QMessageBox> answer([&](QMessageBox* box) {
                yes = plain(box->button(QMessageBox::Yes));
                no = plain(box->button(QMessageBox::No));
                box->button(QMessageBox::Yes)->click();
            });
            dialogs.message("?", "Info", MessageButtons::YesNo, MessageIcon::Information);
        }
        {
            OnDialog<QMessageBox> answer([&](QMessageBox* box) {
                ok = plain(box->button(QMessageBox::Ok));
                cancel = plain(box->button(QMessageBox::Cancel));
                box->button(QMessageBox::Ok)->click();
            });
            dialogs.message("?", "Info", MessageButtons::OkCancel, MessageIcon::Information);
        }
        EXPECT_EQ(utf8(yes), row.yes) << "language " << row.language;
        EXPECT_EQ(utf8(no), row.no) << "language " << row.language;
        EXPECT_EQ(utf8(ok), row.ok) << "language " << row.language;
        EXPECT_EQ(utf8(cancel), row.cancel) << "language " << row.language;
    }
}

TEST(QtTranslations, MissingFileFallsBackToEnglishAndIsReportedOnce) {
    std::ostringstream warnings;
    QtTranslations translations("/nonexistent/translations", warnings);
    // German is asked for three times: twice in a row, then again after Spanish. Neither the
    // direct repeat nor the return may add another warning.
    translations.use(0);
    translations.use(0);
    translations.use(2);
    translations.use(0);
    // translate() hands back the source text when no installed translator knows it, which is what
    // the English fallback rests on.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    const std::string w = warnings.str();
    EXPECT_NE(w.find("qtbase_de"), std::string::npos) << w;
    // First and last occurrence at the same position means exactly one. The check before it is
    // needed, as both searches would also agree on npos if the name were absent.
    EXPECT_EQ(w.find("qtbase_de"), w.rfind("qtbase_de")) << w;
    EXPECT_NE(w.find("qtbase_es"), std::string::npos) << w;
}

TEST(QtTranslations, SwitchingLanguageReplacesTheTranslator) {
    std::ostringstream warnings;
    // Uses the translation folder of the Qt installation itself, so the German and Spanish Qt base
    // translations must be installed there for this test to pass.
    QtTranslations translations(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString(),
                                warnings);
    translations.use(0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    translations.use(2);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sí"));
    // English gives the source text back, so the Spanish translator must no longer be in effect;
    // the empty warnings below show that this is not reported as a missing file.
    translations.use(1);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    EXPECT_EQ(warnings.str(), "");
}

TEST(QtDialogs, ErrorReportIsACriticalBoxCaptionedLevrix) {
    QtDialogs dialogs([] { return 0; });
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    OnDialog<QMessageBox> answer([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    // The path is only part of the message text; the test touches no such file.
    dialogs.errorReport("cannot write /home/op/.config/levrix/settings.reg: disk full");
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(utf8(text), "cannot write /home/op/.config/levrix/settings.reg: disk full");
    EXPECT_EQ(utf8(caption), "LEVRIX");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

// ---- name prompt -----------------------------------------------------------

TEST(QtDialogs, PromptShowsTextCaptionAndInitialTextAndReturnsTheTypedName) {
    QtDialogs dialogs([] { return 0; });
    QString label, caption, initial;
    OnDialog<QInputDialog> answer([&](QInputDialog* dialog) {
        // Label, caption and initial text are read first, because setTextValue below overwrites
        // the initial one.
        label = dialog->labelText();
        caption = dialog->windowTitle();
        initial = dialog->textValue();
        dialog->setTextValue(QStringLiteral("Köf II"));
        dialog->accept();
    });
    const auto name =
        dialogs.prompt("Bitte geben Sie einen Namen für die Lok ein!", "Eingabe", "E-Lok");
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(utf8(label), "Bitte geben Sie einen Namen für die Lok ein!");
    EXPECT_EQ(utf8(caption), "Eingabe");
    EXPECT_EQ(utf8(initial), "E-Lok");
    // The accented name has to survive the way from QString to std::string as UTF-8.
    EXPECT_EQ(name, std::optional<std::string>("Köf II"));
}

TEST(QtDialogs, PromptCancelledGivesNoName) {
    QtDialogs dialogs([] { return 0; });
    OnDialog<QInputDialog> answer([](QInputDialog* dialog) {
        // Text is entered before rejecting to show that a cancelled prompt yields nullopt, neither
        // the typed text nor an empty string.
        dialog->setTextValue(QStringLiteral("typed, then cancelled"));
        dialog->reject();
    });
    EXPECT_EQ(dialogs.prompt("Name?", "Eingabe", ""), std::nullopt);
    EXPECT_TRUE(answer.seen());
}

// ---- file dialogs ----------------------------------------------------------

struct FileCase {
    const char* name;
    // Chooses the call under test: saveFile() when true, openFile() when false.
    bool save;
    const char* typed;     // nullptr: cancel
    const char* existing;  // a file made before the dialog opens, or nullptr
    const char* chosen;    // the result's file name, nullptr for none
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class QtDialogsFile : public testing::TestWithParam<FileCase> {};

TEST_P(QtDialogsFile, FiltersLvxAddsTheExtensionAndReturnsTheChosenPath) {
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates an empty file; leaving the block closes it before the dialog opens.
    if (c.existing) {
        QFile f(dir.filePath(QString::fromUtf8(c.existing)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs([] { return 1; });
    QStringList filters;
    QString suffix;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool nonNative = false;
    OnDialog<QFileDialog> answer([&](QFileDialog* dialog) {
        // Read before the cancel branch, so the dialog's settings are checked for the cancelled
        // rows as well.
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        mode = dialog->acceptMode();
        // The test works on the QFileDialog widget itself, and a native platform dialog could not
        // be relied on to follow it.
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        if (!c.typed) {
            dialog->reject();
            return;
        }
        // Moves the dialog into the temporary folder, so the bare name selected next resolves
        // there: "profiles" must come back as that folder's path plus "/profiles.lvx".
        dialog->setDirectory(dir.path());
        dialog->selectFile(QString::fromUtf8(c.typed));
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own handling, including the default
        // suffix.
        static_cast<QDialog*>(dialog)->accept();  // the Save/Open button
    });
    const auto path = c.save ? dialogs.saveFile() : dialogs.openFile();

    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(filters, QStringList{QStringLiteral("Levrix (*.lvx)")});
    EXPECT_EQ(suffix, QStringLiteral("lvx"));
    EXPECT_EQ(mode, c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    EXPECT_TRUE(nonNative);
    if (c.chosen) {
        EXPECT_EQ(path,
                  std::optional<std::string>(utf8(dir.filePath(QString::fromUtf8(c.chosen)))));
    } else {
        EXPECT_EQ(path, std::nullopt);
    }
}

// Covers names with and without the extension: "profiles" becomes "profiles.lvx", while "Köf.lvx"
// stays as it is and does not get a second suffix.
INSTANTIATE_TEST_SUITE_P(
    QtDialogs, QtDialogsFile,
    testing::Values(
        FileCase{"Save_NameWithoutExtensionGetsLvx", true, "profiles", nullptr, "profiles.lvx"},
        // A confirmation box here would never be answered: the watchdog fails.
        FileCase{"Save_ExistingFileIsReplacedWithoutAsking", true, "Köf.lvx", "Köf.lvx", "Köf.lvx"},
        FileCase{"Save_Cancel", true, nullptr, nullptr, nullptr},
        FileCase{"Open_ExistingFile", false, "E-Lok.lvx", "E-Lok.lvx", "E-Lok.lvx"},
        // Any typed name is taken; reading the missing file reports it.
        FileCase{"Open_MissingNameGetsLvx", false, "missing", nullptr, "missing.lvx"},
        FileCase{"Open_Cancel", false, nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtDialogs, ChooseProgramStartsInTheCurrentProgramsFolderAndOffersPrograms) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The space in the folder name checks that the path is taken whole.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Train Simulator")));
    const QString folder = dir.filePath(QStringLiteral("Train Simulator"));
    // Both files must exist, because the dialog is expected in ExistingFile mode. "run.sh" does
    // not match *.exe, so choosing it shows that a program outside the first filter can be
    // returned.
    for (const char* name : {"train.exe", "run.sh"}) {
        QFile f(folder + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs([] { return 1; });
    QStringList filters;
    QString startFolder;
    QStringList preselected;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    OnDialog<QFileDialog> answer([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        startFolder = dialog->directory().absolutePath();
        // Taken before selectFile below replaces the preselection.
        preselected = dialog->selectedFiles();
        fileMode = dialog->fileMode();
        dialog->selectFile(QStringLiteral("run.sh"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // Receives the full path of the current program; its folder becomes the start folder and the
    // file itself the preselection.
    const auto chosen = dialogs.chooseProgram(utf8(folder + QStringLiteral("/train.exe")));

    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(filters,
              (QStringList{QStringLiteral("Programs (*.exe)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(startFolder, folder);
    EXPECT_EQ(preselected, QStringList{folder + QStringLiteral("/train.exe")});
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(chosen, std::optional<std::string>(utf8(folder + QStringLiteral("/run.sh"))));
}

TEST(QtDialogs, ChooseProgramCancelled) {
    QtDialogs dialogs([] { return 1; });
    OnDialog<QFileDialog> answer([](QFileDialog* dialog) { dialog->reject(); });
    // An empty current program still opens the dialog, and cancelling gives nullopt.
    EXPECT_EQ(dialogs.chooseProgram(""), std::nullopt);
    EXPECT_TRUE(answer.seen());
}

// ---- progress --------------------------------------------------------------

TEST(QtDialogs, ProgressIsAWindowModalBoxWithoutCancelClosedWhenDone) {
    QWidget window;
    QtDialogs dialogs([] { return 0; });
    dialogs.setParent(&window);
    // Searches anew on each call, since the box comes and goes. No OnDialog is needed: progress()
    // returns while the box stays up, so the test can inspect it directly.
    const auto boxes = [&] { return window.findChildren<QProgressDialog*>(); };

    dialogs.progress(0, 5);
    ASSERT_EQ(boxes().size(), 1);
    QProgressDialog* box = boxes().front();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->maximum(), 5);
    EXPECT_EQ(box->value(), 0);
    EXPECT_TRUE(box->findChildren<QPushButton*>().isEmpty());

    // The second call must update the same box, not add another; the pointer taken above is still
    // used to read the new value.
    dialogs.progress(3, 5);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(box->value(), 3);

    // Reaching the total removes the box. It must be gone from the window's children by the time
    // the call returns, not just hidden, and the pointer must not be used from here on.
    dialogs.progress(5, 5);
    EXPECT_TRUE(boxes().isEmpty());
    // A total of zero counts as finished at once, so no box appears.
    dialogs.progress(0, 0);
    EXPECT_TRUE(boxes().isEmpty());
}

// ---- the program keeps running behind a dialog -----------------------------

TEST(QtDialogs, TimersKeepTickingWhileAMessageBoxIsOpen) {
    QtEventLoop loop;
    QtDialogs dialogs([] { return 0; });
    int ticksWhileOpen = 0;
    auto timer = loop.createTimer([&] {
        // Adds 1 when the active modal widget is a message box and 0 otherwise, so ticks outside
        // the box's lifetime do not count.
        ticksWhileOpen += qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    });
    timer->setInterval(10);
    timer->start();
    QTimer closer;
    OnDialog<QMessageBox> answer([&](QMessageBox* box) {
        // Instead of clicking at once, this checks every 5 ms until three ticks have been counted,
        // about 30 ms at the 10 ms interval. The box pointer is captured by value because the
        // parameter is gone once this function returns. If the ticks never come, the OnDialog
        // watchdog closes the box.
        QObject::connect(&closer, &QTimer::timeout, [&, box] {
            if (ticksWhileOpen >= 3) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        closer.start(5);
    });
    dialogs.message("Hebel auf 0 stellen", "Kalibrierung", MessageButtons::Ok,
                    MessageIcon::Information);
    // The box has been answered, so its pointer must not be used by a later timeout.
    closer.stop();
    EXPECT_TRUE(answer.seen());
    EXPECT_GE(ticksWhileOpen, 3);
}

// The program ending (a signal, the window closed) while a box is open: the
// box goes, and the application's loop ends.
TEST(QtDialogs, QuitWhileABoxIsOpenEndsTheBoxAndTheApplication) {
    QtEventLoop loop;
    QtDialogs dialogs([] { return 0; });
    std::optional<MessageResult> answer;
    QObject context;
    // Runs once exec() below has started, so the message box's loop is nested inside the
    // application's loop, as in the running program. The context object ties the callback to this
    // scope, whose locals it refers to.
    QTimer::singleShot(0, &context, [&] {
        answer = dialogs.message("Alle Profile löschen?", "Info", MessageButtons::YesNo,
                                 MessageIcon::Information);
    });
    auto quitter = loop.createTimer([&] {
        // Waits for the box to be up, so that quit() arrives while message() is still blocked.
        if (QApplication::activeModalWidget()) {
            loop.quit();
        }
    });
    quitter->setInterval(10);
    quitter->start();
    QTimer watchdog;
    // Leaves the application's loop with code 1, which fails the exec() check below, so a quit
    // that does not get through is told apart from a normal end.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(kDialogTimeoutMs);

    EXPECT_EQ(QApplication::exec(), 0);
    // A YesNo box ended by the quit answers No, the same as one closed by the operator.
    EXPECT_EQ(answer, std::optional<MessageResult>(MessageResult::No));
    EXPECT_TRUE(loop.quitting());
}

}  // namespace
}  // namespace levrix
