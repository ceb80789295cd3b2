#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <iostream>

namespace levrix {

namespace {

// The qtbase file of a language; empty for English, Qt's own language.
QString fileOf(int language) {
    switch (language) {
        case 1:
            return {};
        case 2:
            return QStringLiteral("qtbase_es");
        default:
            return QStringLiteral("qtbase_de");
    }
}

}  // namespace

QtTranslations::QtTranslations(QString directory, std::ostream& warnings)
    : directory_(std::move(directory)), warnings_(warnings) {}

QtTranslations::QtTranslations()
    : QtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath), std::cerr) {}

QtTranslations::~QtTranslations() {
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
    }
}

void QtTranslations::use(int language) {
    QString file = fileOf(language);
    if (missing_.count(file) != 0) {
        file.clear();
    }
    if (installed_ ? file == installedFile_ : file.isEmpty()) {
        return;  // already in force
    }
    std::unique_ptr<QTranslator> next;
    if (!file.isEmpty()) {
        next = std::make_unique<QTranslator>();
        if (!next->load(file, directory_)) {
            missing_.insert(file);
            warnings_ << "levrix: cannot load Qt's translation " << file.toStdString()
                      << ".qm from " << directory_.toStdString()
                      << "; dialog buttons stay in English\n";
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
