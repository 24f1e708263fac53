/*
 * Folds the trigger options into one choice, stopping at the first wrong value, then tests the
 * level against the volts per count of the starting calibre. The choice reaches the caller only
 * after the checks have passed. StartTriggerBar runs those checks itself before converting the
 * level, so it needs no earlier call.
 */
#include "headless/trigger_choice.h"

#include "headless/calibre_names.h"
#include "instrument/calibres.h"
#include "platform/number_format.h"

namespace headless {

namespace {

constexpr const char* kTriggerOptions[] = {"--trigger-mode", "--trigger-slope", "--trigger-position", "--trigger-level"};

// The volts of one count at the calibre the run starts at.
double StartVoltsPerCount(const TCommandLine& line, int* item) {
    QString unused;
    // When no calibre is found for the name, item 0 keeps the table index valid.
    const QString volts = line.Has("--volts") ? line.Value("--volts") : QString::fromUtf8(kDefaultVolts);
    *item = VoltCalibreNamed(volts, &unused).value_or(0);
    return kVoltCalibres[size_t(*item)].VoltsPerCount;
}

}  // namespace

bool TriggerChoiceOf(const TCommandLine& line, display::TriggerChoice* choice, QString* error) {
    display::TriggerChoice c;
    for (const char* name : kTriggerOptions) {
        if (!line.Has(name)) continue;
        std::string why;
        if (!display::TakeTriggerOption(name, line.Value(name).toStdString(), c, why)) {
            *error = QString::fromStdString(why);
            return false;
        }
    }
    if (c.LevelVolts) {
        int item = 0;
        const double perCount = StartVoltsPerCount(line, &item);
        // The range in the message spans counts 1 to 255 around the zero at 128: at 0.1562 V per
        // count, 127 counts either way give about -19.84 V to 19.84 V.
        if (!display::TriggerBarOfVolts(*c.LevelVolts, perCount)) {
            const auto fixed = [](double v) {
                return QString::fromStdString(platform::FloatToStrF(v, platform::FloatFormat::Fixed, 4, 2));
            };
            *error = QStringLiteral("niveau de déclenchement \"%1\" impossible au calibre %2 : de %3 V à %4 V")
                         .arg(line.Value("--trigger-level"), QString::fromUtf8(kVoltCalibreItems[size_t(item)]),
                              fixed((1 - 128) * perCount), fixed((255 - 128) * perCount));
            return false;
        }
    }
    if (choice) *choice = c;
    return true;
}

std::optional<int> StartTriggerBar(const TCommandLine& line) {
    display::TriggerChoice c;
    QString unused;
    if (!TriggerChoiceOf(line, &c, &unused) || !c.LevelVolts) return std::nullopt;
    int item = 0;
    return display::TriggerBarOfVolts(*c.LevelVolts, StartVoltsPerCount(line, &item));
}

}  // namespace headless
