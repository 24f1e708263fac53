#include "headless/convert_mode.h"

#include <string>

#include "headless/runner.h"
#include "interchange/convert.h"

namespace headless {

int RunConvert(const TCommandLine& line) {
    const QStringList files = line.Values("--convert");
    std::string messages;
    const int status = interchange::Convert(files[0].toStdString(), files[1].toStdString(), &messages);
    for (const QString& m : QString::fromStdString(messages).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) Say(m);
    return status;
}

}  // namespace headless
