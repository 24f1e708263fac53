// The calibres by the names of their boxes, as the command line gives them (--time, --volts):
// "0.5 ms", "0.5ms" and "0,5 MS" are one name.
#pragma once

#include <optional>

#include <QString>

namespace headless {

inline constexpr const char* kDefaultTime = "0.5 ms";
inline constexpr const char* kDefaultVolts = "5 V";

// The item of the "Calibre de Temps" (or "Calibre de Tension") box that `name` names. None,
// with *error listing the names, when it names none.
std::optional<int> TimeCalibreNamed(const QString& name, QString* error);
std::optional<int> VoltCalibreNamed(const QString& name, QString* error);

// The names of a box, quoted and separated by commas, in lines of at most `width` characters,
// all but the first indented by `indent`.
QString TimeCalibreList(int indent, int width);
QString VoltCalibreList(int indent, int width);

}  // namespace headless
