// The simulator's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/signal.h"

namespace sim {

struct Options {
    std::string Link;           // symlink kept to the port while running; empty: none
    std::string Record;         // event record appended to; empty: none
    bool Unpaced = false;
    SignalSpec Signal;
    bool SeedGiven = false;
    Faults BoardFaults;
    int HangupAfter = -1;       // <0: never
    int LatencyTimerMs = 0;     // 0: an adapter without a latency timer
    bool Help = false;
};

// False with a message for the user when the arguments (without the program name) are wrong.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);

std::string HelpText(const std::string& program);

}  // namespace sim
