#pragma once

// Qt's own translations (qtbase_de, qtbase_es), so that the texts Qt puts on
// dialogs, above all the buttons of a message box, read in the window's
// language. One translator is installed at a time, for the language the next
// dialog opens in; English needs none.

#include <iosfwd>
#include <memory>
#include <set>
#include <string>

class QTranslator;

namespace levrix {

class QtTranslations {
  public:
    // directory: where the qtbase_*.qm files are; warnings: where a missing
    // file is reported, once per file.
    QtTranslations(std::string directory, std::ostream& warnings);
    // Qt's translations folder, warnings on standard error.
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // 0 German, 1 English, 2 Spanish; any other value (-1: none chosen yet)
    // German. Falls back to English when the file cannot be loaded.
    void use(int language);

  private:
    std::string directory_;
    std::ostream& warnings_;
    std::unique_ptr<QTranslator> installed_;
    std::string installedFile_;  // empty: none installed
    std::set<std::string> missing_;
};

}  // namespace levrix
