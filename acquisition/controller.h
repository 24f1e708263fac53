// The acquisition state machine of the control thread.
#pragma once

#include "instrument/window_link.h"

class TInstrument;

bool OpenBoard(TInstrument& f);
bool RunAcquisition(TInstrument& f);
bool CaptureTriggered(TInstrument& f);
void ReportBoardError(TInstrument& f);

namespace acquisition {

// The block in RxBuffer (positions 1..len) to ScreenSample(firstPosition + 1 ..), under both locks.
void CopyBlock(TInstrument& f, int firstPosition, int len);

// Shows a box and waits for the user's answer, or for the program to stop (TBoxAnswer::None).
TBoxAnswer AskUser(TInstrument& f, TBoxRequest request);

}  // namespace acquisition
