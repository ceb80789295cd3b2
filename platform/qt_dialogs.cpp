#include "platform/qt_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QWidget>
#include <limits>

#include "app/ui/captions.h"
#include "platform/qt_translations.h"

namespace levrix {

namespace {

// A progress box appears only for a command that lasts longer than this.
constexpr int kProgressShowAfterMs = 500;

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The file dialogs' filter in Qt's form: "Name|*.a;*.b|Other|*.c" becomes
// "Name (*.a *.b);;Other (*.c)".
QString qtFilter(std::string_view filter) {
    const QStringList parts = fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons qtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// The answer of a box closed without a button (Escape, the application
// ending): the one that does not go on.
MessageResult declined(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageResult::Ok;
        case MessageButtons::OkCancel:
            return MessageResult::Cancel;
        case MessageButtons::YesNo:
            return MessageResult::No;
    }
    return MessageResult::Ok;
}

// Runs a file dialog; the file chosen, in the file system's encoding, or
// std::nullopt when it was cancelled.
std::optional<std::string> chosenFile(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(files.first()).toStdString();
}

}  // namespace

struct QtDialogs::Impl {
    std::function<int()> language;
    QPointer<QWidget> parent;
    QtTranslations translations;
    QPointer<QProgressDialog> progress;

    void useLanguage() { translations.use(language ? language() : -1); }

    std::optional<std::string> fileDialog(QFileDialog::AcceptMode mode) {
        useLanguage();
        QFileDialog dialog(parent);
        // Qt's own dialog on every desktop: the same behaviour everywhere, and
        // one a test can operate.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        // Any typed name is taken, also when opening; a missing file is then
        // reported by the command that reads it.
        dialog.setFileMode(QFileDialog::AnyFile);
        // Exports replace an existing file without asking.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilter(qtFilter(kExchangeFilter));
        dialog.setDefaultSuffix(fromUtf8(kExchangeExtension));
        return chosenFile(dialog);
    }
};

QtDialogs::QtDialogs(std::function<int()> language) : impl_(std::make_unique<Impl>()) {
    impl_->language = std::move(language);
}

QtDialogs::~QtDialogs() {
    delete impl_->progress.data();
}

void QtDialogs::setParent(QWidget* window) {
    impl_->parent = window;
}

MessageResult QtDialogs::message(std::string_view text, std::string_view caption,
                                 MessageButtons buttons, MessageIcon icon) {
    impl_->useLanguage();
    QMessageBox box(qtIcon(icon), fromUtf8(caption), fromUtf8(text), qtButtons(buttons),
                    impl_->parent);
    // The texts carry profile and file names: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageResult::Ok;
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        default:
            return declined(buttons);
    }
}

std::optional<std::string> QtDialogs::prompt(std::string_view prompt, std::string_view caption,
                                             std::string_view initial) {
    impl_->useLanguage();
    QInputDialog dialog(impl_->parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(fromUtf8(caption));
    dialog.setLabelText(fromUtf8(prompt));
    dialog.setTextValue(fromUtf8(initial));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtDialogs::saveFile() {
    return impl_->fileDialog(QFileDialog::AcceptSave);
}

std::optional<std::string> QtDialogs::openFile() {
    return impl_->fileDialog(QFileDialog::AcceptOpen);
}

std::optional<std::string> QtDialogs::chooseProgram(std::string_view current) {
    impl_->useLanguage();
    QFileDialog dialog(impl_->parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A Wine program is a .exe; a native one has no extension of its own.
    dialog.setNameFilters({QStringLiteral("Programs (*.exe)"), QStringLiteral("All files (*)")});
    if (!current.empty()) {
        const QFileInfo file(
            QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size()))));
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    }
    return chosenFile(dialog);
}

void QtDialogs::errorReport(std::string_view text) {
    message(text, ui::kWindowCaption, MessageButtons::Ok, MessageIcon::Error);
}

void QtDialogs::progress(std::size_t done, std::size_t total) {
    if (done >= total) {
        delete impl_->progress.data();
        return;
    }
    // QProgressDialog counts in int: a larger total is shown in thousandths.
    constexpr auto kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const bool scaled = total > kIntMax;
    const int maximum = scaled ? 1000 : static_cast<int>(total);
    const int value = scaled ? static_cast<int>(done / (total / 1000)) : static_cast<int>(done);
    if (!impl_->progress) {
        impl_->useLanguage();
        auto* box = new QProgressDialog(impl_->parent);
        box->setWindowTitle(fromUtf8(ui::kWindowCaption));
        box->setWindowModality(Qt::WindowModal);
        box->setCancelButton(nullptr);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->setMinimumDuration(kProgressShowAfterMs);
        box->setRange(0, maximum);
        impl_->progress = box;
    }
    impl_->progress->setMaximum(maximum);
    impl_->progress->setValue(value);
}

}  // namespace levrix
