// Qt's own texts (file dialogs, their buttons and questions, shortcut names) in French.
#pragma once

class QCoreApplication;

namespace tv::app {

// Loads Qt's French translation when the system has it (Debian: qt6-translations-l10n);
// without it those texts stay in English and nothing else changes.
bool InstallFrenchTranslation(QCoreApplication& app);

}  // namespace tv::app
