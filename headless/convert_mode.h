// tarnvale --convert ENTRÉE SORTIE: a recording into the field's formats, without a board.
#pragma once

#include "headless/options.h"

namespace headless {

// Converts the two files of --convert, tells on standard error what the user should know (the
// files written, a rate rounded, the reason of a failure) and returns the exit status.
int RunConvert(const TCommandLine& line);

}  // namespace headless
