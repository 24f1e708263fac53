/*
 * Matches a typed calibre name against the item tables of instrument/calibres.h and formats those
 * same tables as text, so lookup, error message and list cannot disagree. Both lookups share one
 * search, which compares normalised forms and yields a table index. Nothing here keeps state.
 */
#include "headless/calibre_names.h"

#include <array>

#include <QStringList>

#include "instrument/calibres.h"

namespace headless {

namespace {

// Spaces, case and the decimal comma do not count.
QString Normalised(const QString& name) {
    QString n = name.toLower();
    n.remove(QLatin1Char(' '));
    n.replace(QLatin1Char(','), QLatin1Char('.'));
    return n;
}

// Gives the first match's index, or -1; items equal once normalised would hide the later one.
template <size_t N>
int IndexOf(const QString& name, const std::array<const char*, N>& items) {
    for (size_t i = 0; i < N; ++i)
        if (Normalised(QString::fromUtf8(items[i])) == Normalised(name)) return int(i);
    return -1;
}

template <size_t N>
QString Listed(const std::array<const char*, N>& items) {
    QStringList names;
    for (const char* item : items) names << QStringLiteral("\"%1\"").arg(QString::fromUtf8(item));
    return names.join(QStringLiteral(", "));
}

template <size_t N>
QString Wrapped(const std::array<const char*, N>& items, int indent, int width) {
    QString out, line;
    for (size_t i = 0; i < N; ++i) {
        const QString word = QStringLiteral("\"%1\"").arg(QString::fromUtf8(items[i])) + (i + 1 < N ? "," : "");
        // The 1 is the joining space, and the word already carries its comma. With width 80 and
        // indent 20, a line holds 60 characters. An overlong word still gets its own line.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width - indent) {
            out += line + QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out + line;
}

}  // namespace

// The index also selects the row of kTimeCalibres, so both tables must keep the same order. On
// success *error is left untouched.
std::optional<int> TimeCalibreNamed(const QString& name, QString* error) {
    const int item = IndexOf(name, kTimeCalibreItems);
    if (item >= 0) return item;
    *error = QStringLiteral("pas de calibre de temps \"%1\" ; les calibres : %2").arg(name, Listed(kTimeCalibreItems));
    return std::nullopt;
}

std::optional<int> VoltCalibreNamed(const QString& name, QString* error) {
    const int item = IndexOf(name, kVoltCalibreItems);
    if (item >= 0) return item;
    *error = QStringLiteral("pas de calibre de tension \"%1\" ; les calibres : %2").arg(name, Listed(kVoltCalibreItems));
    return std::nullopt;
}

QString TimeCalibreList(int indent, int width) {
    return Wrapped(kTimeCalibreItems, indent, width);
}

QString VoltCalibreList(int indent, int width) {
    return Wrapped(kVoltCalibreItems, indent, width);
}

}  // namespace headless
