// What the window's acquisition controls do, without the widgets: the window's handlers and
// the tests call these. Window thread; they never block, leaving the slow work to the control
// thread.
#pragma once

class TInstrument;

// "Ouvre Com": opens the board (whatever port the box shows by then).
void Ouvre_ComClick(TInstrument& f);
// "Freeze ! :)" / "Oscille :)": freezes or resumes the acquisition, only while connected.
void FrezBtnClick(TInstrument& f);
// A calibre picked in TmpDiv or VDiv (its item already copied into TmpDivItem or VDivItem):
// the block in progress ends with the old calibres, the next ones use the new. A frozen
// acquisition resumes with the pick; a freeze after it holds.
void TmpDivChange(TInstrument& f);
void VDivChange(TInstrument& f);
// "Activer Trigger" / "Desactiver Trigger": arms a capture of one frame, or disarms it and
// resumes the acquisition. Flag and caption change together.
void ButtonTrigClick(TInstrument& f);
