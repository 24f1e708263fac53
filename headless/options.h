// The command line, all of it in one table: the window's options and every headless mode's. The
// parser, the checks of which option goes with which mode, and the usage text are made from it,
// so that an option is added in one place (options.cpp) and told by --help at once.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace headless {

enum class Kind {
    Flag,     // no value
    Text,     // any value (a calibre's name, a level, a port)
    Seconds,  // a number of seconds above 0 (or above Least), with a decimal point or comma
    Output,   // a file the mode writes ("-": standard output), checked with every other output
    Paths,    // two values: a file read, then a file written (--convert)
};

struct OptionSpec {
    const char* Name;     // "--record"
    const char* Value;    // the value's word in the usage ("FICHIER"); nullptr for a flag
    Kind Is;
    // The modes it serves, separated by spaces: "window" for the window, a mode's name (modes.cpp)
    // for that mode; "" for every command line (--help, --version).
    const char* Serves;
    // The usage section that tells it (kSections, options.cpp), and its help in French: lines
    // joined by '\n', each shown after the option's column. {time} and {volts} stand for the
    // lists of the calibres' names; {time_default} and {volts_default} for their defaults.
    int Section;
    const char* Help;
    double Least = 0;     // Seconds: the smallest value taken; 0: any above 0
};

// The largest number of seconds an option takes (about 31 years): beyond it, its nanoseconds
// from the monotonic clock's start would no longer fit 64 bits (--duration 1e10 would end at once).
inline constexpr double kMostSeconds = 1e9;

// Every option, in the order the usage tells them.
std::span<const OptionSpec> Options();
const OptionSpec* OptionNamed(std::string_view name);

// What a command line asked: each option given, in order, with its value ("" for a flag).
class TCommandLine {
public:
    bool Has(std::string_view name) const;
    QString Value(std::string_view name) const;  // the last one given; "" when none
    QStringList Values(std::string_view name) const;  // every value given to it, in order
    std::optional<double> Seconds(std::string_view name) const;
    void Add(const QString& name, const QString& value) { given_.emplace_back(name, value); }
    const std::vector<std::pair<QString, QString>>& Given() const { return given_; }

private:
    std::vector<std::pair<QString, QString>> given_;
};

// Parses `arguments` (arguments[0] the program). An option's value comes as "NAME VALUE" or
// "NAME=VALUE", and never starts with "--" ("--port --capture x.csv" lacks the port). False,
// with *error in French, on an option that is not in the table, a missing value or a number that
// is none.
bool Parse(const QStringList& arguments, TCommandLine* line, QString* error);

// A number of seconds above 0, with a decimal point or comma.
std::optional<double> PositiveSeconds(const QString& text);

// Volts, with an optional unit: "0.5", "-1,2", "0.5 V", "500 mV". Nothing when it is no number.
std::optional<double> Volts(const QString& text);

// The help text, made from the table.
QString Usage();

}  // namespace headless
