// The two measuring cursors and the readouts under the mouse.
#pragma once

class TInstrument;

// Window thread: the mode buttons of the "Curseurs" group and the screen's mouse events
// (x, y in screen pixels, 0..499 and 0..255 over the screen).
void Button_NocurseurClick(TInstrument& f);
void Button_Curseur1Click(TInstrument& f);
void Button_Curseur2Click(TInstrument& f);
void Im_CurseurClick(TInstrument& f);
void Im_CurseurMouseMove(TInstrument& f, int x, int y);
// Display thread, last step of a redraw: the cross-hairs.
void DrawCursors(TInstrument& f);
