// The view toggle: the time trace or the spectrum of the same samples ("FFT" / "Courbe").
#pragma once

class TInstrument;

// Window thread: switches the view, drops the placed cursors and asks for a redraw.
void ButtonClick(TInstrument& f);
