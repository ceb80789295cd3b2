/*
 * Keeps at most one Qt translator installed, following the language last passed to use(). Each
 * call maps the number to a file name, returns if that is already in force, and otherwise loads
 * the file and swaps translators.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <iostream>

namespace levrix {

namespace {

// The qtbase file of a language; empty for English, Qt's own language.
std::string fileOf(int language) {
    switch (language) {
        case 1:
            return {};
        case 2:
            return "qtbase_es";
        // Also takes -1, no language chosen yet, as German.
        default:
            return "qtbase_de";
    }
}

}  // namespace

QtTranslations::QtTranslations(std::string directory, std::ostream& warnings)
    : directory_(std::move(directory)), warnings_(warnings) {}

QtTranslations::QtTranslations()
    : QtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString(), std::cerr) {}

QtTranslations::~QtTranslations() {
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
    }
}

void QtTranslations::use(int language) {
    std::string file = fileOf(language);
    // A file that failed once is not tried again, so its warning comes once per object.
    if (missing_.count(file) != 0) {
        file.clear();
    }
    // After use(2), use(1) compares an empty name with qtbase_es and goes on to remove the
    // translator.
    if (installed_ ? file == installedFile_ : file.empty()) {
        return;  // already in force
    }
    std::unique_ptr<QTranslator> next;
    if (!file.empty()) {
        next = std::make_unique<QTranslator>();
        if (!next->load(QString::fromStdString(file), QString::fromStdString(directory_))) {
            missing_.insert(file);
            warnings_ << "levrix: cannot load Qt's translation " << file << ".qm from "
                      << directory_ << "; dialog buttons stay in English\n";
            // The swap below still runs, so a failed load also drops the previous language.
            next.reset();
            file.clear();
        }
    }
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
    }
    installed_ = std::move(next);
    installedFile_ = file;
    if (installed_) {
        QCoreApplication::installTranslator(installed_.get());
    }
}

}  // namespace levrix
