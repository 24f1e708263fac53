#include "headless/convert_mode.h"

#include <string>

#include "headless/runner.h"
#include "interchange/convert.h"

namespace headless {

int RunConvert(const TCommandLine& line) {
    const QStringList files = line.Values("--convert");
    // A signal stops the conversion between two files, before any has its name: the folder
    // stays as it was.
    const TCaughtSignals caught;
    std::string messages;
    const int status = interchange::Convert(files[0].toStdString(), files[1].toStdString(), &messages, &caught.Caught());
    for (const QString& m : QString::fromStdString(messages).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) Say(m);
    if (status > 128)
        Say(QStringLiteral("conversion arrêtée par %1 : aucun fichier n'est écrit").arg(TCaughtSignals::Name(status - 128)));
    return status;
}

}  // namespace headless
