// Qt's own texts (context menus of the edit boxes and scroll bars, standard buttons) in
// French, whatever the machine's locale: every text of the program is French.
#pragma once

class QCoreApplication;

namespace app {

// Loads Qt's French translations into `app`, once; false when they are not installed
// (Debian: qt6-translations-l10n), and Qt then speaks English.
bool InstallFrenchQtTexts(QCoreApplication& app);

}  // namespace app
