/*
 * Decides which headless modes a command line asks for, refuses options that do not fit them, then
 * builds and runs the modes. kModes ties each mode to its option and its factory, and its order is
 * the order in which modes are checked and built. Check holds each given option against the Serves
 * words of the option table, then lets each mode check its own part. RunModes builds the modes
 * only once Check has passed, because MakeModes ignores configuration failures.
 */
#include "headless/modes.h"

#include <algorithm>

#include "headless/annotate_mode.h"
#include "headless/builtin_modes.h"
#include "headless/calibre_names.h"
#include "headless/trigger_choice.h"

namespace headless {

namespace {

// Every headless mode, in the order they start (the server first: an address it cannot listen on
// ends the run before a recording's file is made; the recording before the measurement log,
// whose times start where the recording's do).
constexpr ModeEntry kModes[] = {
    {"capture", "--capture", true, MakeCaptureMode},
    {"serve", "--serve", false, MakeServeMode},
    {"record", "--record", false, MakeRecordMode},
    {"measures", "--record-measures", false, MakeMeasuresMode},
};

// Compares whole words, so "record" is not found in "records". The last word has no space after
// it: find gives npos, which min brings back to the string's size. An empty Serves matches
// nothing.
bool Serves(const OptionSpec& o, std::string_view mode) {
    const std::string_view serves = o.Serves;
    for (size_t at = 0; at < serves.size();) {
        const size_t end = std::min(serves.find(' ', at), serves.size());
        if (serves.substr(at, end - at) == mode) return true;
        at = end + 1;
    }
    return false;
}

// The options that ask for the modes an option serves: "--record ou --record-measures".
QString AskersOf(const OptionSpec& o) {
    QStringList askers;
    for (const ModeEntry& m : kModes)
        if (Serves(o, m.Name)) askers << QString::fromLatin1(m.Option);
    return askers.join(QStringLiteral(" ou "));
}

// The pointers lead into the static kModes and come in its order, not the command line's: front()
// is the first in the table.
std::vector<const ModeEntry*> Asked(const TCommandLine& line) {
    std::vector<const ModeEntry*> asked;
    for (const ModeEntry& m : kModes)
        if (line.Has(m.Option)) asked.push_back(&m);
    return asked;
}

}  // namespace

std::span<const ModeEntry> Modes() {
    return kModes;
}

// --convert and --annotate have no entry in kModes, so they do not count as modes here, though
// Check handles them.
bool AsksForAMode(const TCommandLine& line) {
    return !Asked(line).empty();
}

bool Check(const TCommandLine& line, QString* error) {
    if (line.Has("--decode") && !line.Has("--annotate")) {
        *error = QStringLiteral("--decode ne sert qu'avec --annotate ENTRÉE SORTIE");
        return false;
    }
    if (line.Has("--annotate")) return CheckAnnotate(line, error);
    if (line.Has("--convert")) {
        // A file to a file: no board, no window, nothing else on the line.
        for (const auto& [name, value] : line.Given()) {
            if (name == QLatin1String("--convert")) continue;
            *error = QStringLiteral("--convert ne va pas avec %1").arg(name);
            return false;
        }
        // Parse stores the two files of one --convert as two values, so a second --convert makes
        // four.
        if (line.Values("--convert").size() != 2) {
            *error = QStringLiteral("--convert ne se donne qu'une fois");
            return false;
        }
        return true;
    }
    const auto asked = Asked(line);
    for (const ModeEntry* m : asked) {
        if (!m->Alone || asked.size() == 1) continue;
        // At least two modes are asked for at this point, so asked[1] exists. With --capture and
        // --serve, m is the capture and other the server.
        const ModeEntry* other = asked.front() == m ? asked[1] : asked.front();
        *error = QStringLiteral("%1 et %2 ne vont pas ensemble").arg(QString::fromLatin1(other->Option),
                                                                      QString::fromLatin1(m->Option));
        return false;
    }
    // Each option serves one of the modes asked for, or the window when none is.
    for (const auto& [name, value] : line.Given()) {
        // OptionNamed returns nullptr for a name outside the table; the line must come from Parse,
        // which adds table names only.
        const OptionSpec& o = *OptionNamed(name.toStdString());
        if (*o.Serves == '\0') continue;
        if (asked.empty()) {
            if (Serves(o, "window")) continue;
            *error = QStringLiteral("%1 ne sert qu'avec %2").arg(name, AskersOf(o));
            return false;
        }
        // One served mode is enough: --duration passes with --serve and --record together, thanks
        // to --record.
        if (std::any_of(asked.begin(), asked.end(), [&](const ModeEntry* m) { return Serves(o, m->Name); })) continue;
        const QString first = QString::fromLatin1(asked.front()->Option);
        if (Serves(o, "window") && AskersOf(o).isEmpty()) {
            *error = QStringLiteral("%1 ne va pas avec %2, qui n'ouvre pas de fenêtre").arg(name, first);
        } else {
            *error = QStringLiteral("%1 ne va pas avec %2 : il ne sert qu'avec %3").arg(name, first, AskersOf(o));
        }
        return false;
    }
    if (!asked.empty() && line.Value("--port").isEmpty()) {
        *error = QStringLiteral("%1 demande --port").arg(QString::fromLatin1(asked.front()->Option));
        return false;
    }
    if (line.Has("--time") && !TimeCalibreNamed(line.Value("--time"), error)) return false;
    if (line.Has("--volts") && !VoltCalibreNamed(line.Value("--volts"), error)) return false;
    if (!TriggerChoiceOf(line, nullptr, error)) return false;
    // These instances last only for the check. MakeModes configures new ones, so nothing that
    // Configure stores here reaches the run.
    for (const ModeEntry* m : asked)
        if (!m->Make()->Configure(line, error)) return false;
    return true;
}

std::vector<std::unique_ptr<TMode>> MakeModes(const TCommandLine& line) {
    std::vector<std::unique_ptr<TMode>> modes;
    QString unused;
    for (const ModeEntry* m : Asked(line)) {
        modes.push_back(m->Make());
        modes.back()->Configure(line, &unused);
    }
    return modes;
}

int RunModes(const TCommandLine& line) {
    QString error;
    if (!Check(line, &error)) {
        Say(error);
        return kUsageError;
    }
    return Run(line, MakeModes(line));
}

}  // namespace headless
