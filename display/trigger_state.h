// The trigger's settings as the instrument holds them, and the entry points that change them: the
// window's "Déclenchement" menu, the command line and a remote client all go through these, so
// that the screen shows what any of them did. Widget-free.
#pragma once

#include <cstdint>
#include <string>

#include "display/trigger_search.h"

class TInstrument;

namespace display {

// ---- any thread

// The search as the screen makes it now: the trigger bar's level, the sensitivity bar, the slope
// and the column chosen.
TriggerSettings CurrentTrigger(const TInstrument& f);
TriggerMode CurrentTriggerMode(const TInstrument& f);

// Each takes effect with the next block and asks for a redraw. A new mode (even the same one
// again) starts the counts afresh and waits for a new crossing ("ATTENTE").
void SetTriggerMode(TInstrument& f, TriggerMode mode);
void SetTriggerSlope(TInstrument& f, TriggerSlope slope);
// 0..450; other values are brought to the nearest end.
void SetTriggerColumn(TInstrument& f, int column);
// The trigger bar's position (0..255), as moving the bar sets it.
void SetTriggerBar(TInstrument& f, int position);
// "Remettre à zéro": the counts start again from now.
void ResetTriggerCounts(TInstrument& f);

// ---- the control thread, for every block it copies (the instrument's BlockGate)

// Counts the block (an event: a crossing anywhere in it) and says whether the screen takes it:
// always in Auto; in Normal and Unique only with a crossing that can be drawn at the chosen
// column. In Unique the first crossing freezes the acquisition as "Freeze ! :)" does; the block
// after a resume re-arms.
// A block of one sample (the rolling calibres) has joined the run already: each is a block
// counted, and each crossing that FindTriggersInRun finds in the run (once, as the window that
// places it at the chosen column has come) an event. In Normal and Unique the screen then holds
// that window (THeldWindow) until a newer one comes; Unique freezes on the first.
bool GateBlock(TInstrument& f, const uint8_t* samples, int length, int64_t arrivalNs);

// ---- the display thread, as it redraws (DisplayLock held)

// At the rolling calibres, in Normal and Unique: until a window has been held under the mode
// chosen last, the screen holds what it shows now (the run's newest samples), as it keeps its
// frame at the fast calibres until a block crosses.
void HoldTheScreenUntilACrossing(TInstrument& f);

// ---- texts

// "" in Auto; "ATTENTE" until a crossing since the mode was chosen or re-armed; then
// "DÉCL. il y a 12 s" (whole seconds since the last one).
std::string TriggerStateText(const TInstrument& f, int64_t nowNs);
// "Déclenchements : N sur M blocs (x par seconde)" since the mode was chosen or the counts reset.
std::string TriggerCountText(const TInstrument& f, int64_t nowNs);

}  // namespace display
