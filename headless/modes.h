// The headless modes, each asked for by an option of the table: which ones a command line asks
// for, and whether its options fit them.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include <QString>

#include "headless/options.h"
#include "headless/runner.h"

namespace headless {

struct ModeEntry {
    const char* Name;    // as the table's Serves names it: "record"
    const char* Option;  // the option that asks for it: "--record"
    bool Alone;          // runs with no other mode (the capture drives the board itself)
    std::unique_ptr<TMode> (*Make)();
};

std::span<const ModeEntry> Modes();

// Whether the command line asks for a headless mode (else it is the window's, or --help...).
bool AsksForAMode(const TCommandLine& line);

// Whether the options fit the modes asked for (or the window, when none is): every option
// serves one of them, the modes may go together, a mode has its port, the calibres exist, and
// each mode's own checks pass. False with *error in French.
bool Check(const TCommandLine& line, QString* error);

// The modes that the command line asks for, configured (Check first).
std::vector<std::unique_ptr<TMode>> MakeModes(const TCommandLine& line);

// Check, then Run: what `tarnvale --capture ...` and the like do. The exit code.
int RunModes(const TCommandLine& line);

}  // namespace headless
