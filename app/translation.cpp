/*
 * Finds Qt's base catalogue in Qt's own translations folder and installs it application-wide.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tv::app {

bool InstallFrenchTranslation(QCoreApplication& app) {
    // Owned by app, since installTranslator keeps only the pointer.
    auto* translator = new QTranslator(&app);
    // Tries names from specific to general, such as qtbase_fr_FR.qm before qtbase_fr.qm.
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("tarnvale : pas de traduction française de Qt (paquet qt6-translations-l10n)");
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace tv::app
