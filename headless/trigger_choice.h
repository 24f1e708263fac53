// The four --trigger-* options of the command line (the window's and the headless modes') as one
// display::TriggerChoice, checked before anything is opened.
#pragma once

#include <optional>

#include <QString>

#include "display/trigger_options.h"
#include "headless/options.h"

namespace headless {

// What the options asked for; false with the reason in French when a value is wrong, or when
// the level lies beyond the trigger bar's reach at the voltage calibre the run starts at
// (--volts, or its default). `choice` may be null: only the checks.
bool TriggerChoiceOf(const TCommandLine& line, display::TriggerChoice* choice, QString* error);

// The trigger bar's position for the level asked, at the calibre the run starts at; nothing when
// no level was asked (or when it is wrong: TriggerChoiceOf tells why).
std::optional<int> StartTriggerBar(const TCommandLine& line);

}  // namespace headless
