// The trigger's settings as the command line gives them (`--trigger-mode`, `--trigger-slope`,
// `--trigger-position`, `--trigger-level`), and the pieces the headless modes share with the
// window: whether a block of the stream triggers and where, the line a triggered-only recording
// writes before each block, and the words of a capture that waited in vain. Widget-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/trigger_search.h"

class TInstrument;
struct TBlockRecord;

namespace display {

// "auto", "normal", "unique".
std::optional<TriggerMode> TriggerModeNamed(const std::string& text);
// "montant", "descendant".
std::optional<TriggerSlope> TriggerSlopeNamed(const std::string& text);
// A whole percent from 0 to 90 ("50", "50 %", "50%") to the column the crossing is drawn at.
std::optional<int> TriggerColumnOfText(const std::string& text);
// The trigger bar's position (0 at the top .. 255) nearest to `volts` at `voltsPerCount`; nothing
// when the level lies beyond what the bar can set (counts 1 to 255, half a count either side).
std::optional<int> TriggerBarOfVolts(double volts, double voltsPerCount);

// What the command line asked for; what it did not say stays as the instrument has it.
struct TriggerChoice {
    std::optional<TriggerMode> Mode;
    std::optional<TriggerSlope> Slope;
    std::optional<int> Column;
    std::optional<double> LevelVolts;
};

// One option of the four with its value into `choice`; false with the reason, in French, when the
// value is wrong. An option that is none of the four is left alone (false, `error` empty).
bool TakeTriggerOption(const std::string& name, const std::string& value, TriggerChoice& choice, std::string& error);
// Through the same entry points as the window's menu (display/trigger_state.h). The level goes to
// the nearest position of the trigger bar at the voltage calibre selected now; false with the
// reason when it lies beyond the bar's reach.
bool ApplyTriggerChoice(TInstrument& f, const TriggerChoice& choice, std::string& error);
// The usage lines of the four options.
std::string TriggerOptionsUsage();

// ---- the headless modes and the triggered-only recording

// The first crossing of a block of the stream anywhere in it (AnywhereInBlock), if it has one:
// whole blocks only (1024 samples).
std::optional<TriggerPoint> BlockTrigger(const TBlockRecord& block, const TriggerSettings& s);
// "# déclenchement : bloc N, échantillon I", without the line's end.
std::string TriggerLine(uint64_t block, int sample);
// "aucun déclenchement en N s (M blocs)".
std::string NoTriggerText(double seconds, uint64_t blocks);

// The trigger bar's tooltip: the level it sets (256 - position, in counts) in volts at
// `voltsPerCount`, and what it does; and the sensitivity bar's, its band in volts.
std::string TriggerLevelTip(int position, double voltsPerCount);
std::string SensitivityTip(int sensitivity, double voltsPerCount);

}  // namespace display
