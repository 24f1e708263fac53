// The acquisition state machine of the control thread.
#pragma once

#include "instrument/window_link.h"

class TInstrument;

bool OpenBoard(TInstrument& f);
// Calibres picked (TmpDivItem, VDivItem) that the control thread has not applied yet: a run of
// blocks ends on them, and none starts before they are applied.
bool CalibresPending(const TInstrument& f);
bool RunAcquisition(TInstrument& f);
bool CaptureTriggered(TInstrument& f);
void ReportBoardError(TInstrument& f);

namespace acquisition {

// The block in RxBuffer (positions 1..len) to ScreenSample(firstPosition + 1 ..) and to the
// current run (a run is started first when none has been, or when the calibres are not the
// run's), under both locks, and once into the block stream (f.Blocks).
void CopyBlock(TInstrument& f, int firstPosition, int len, bool triggered = false);
// A new run at the calibres selected now: what came before (a freeze, another calibre, an
// error) is no part of it. Takes DisplayLock for the moment.
void StartRun(TInstrument& f);
// The block in RxBuffer into the block stream; the caller holds BufferLock. Never waits.
void PublishBlock(TInstrument& f, int len, bool triggered);

// Shows a box and waits for the user's answer, or for the program to stop (TBoxAnswer::None).
TBoxAnswer AskUser(TInstrument& f, TBoxRequest request);

}  // namespace acquisition
