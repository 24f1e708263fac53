#include "display/view_toggle.h"

#include "instrument/instrument.h"

void ButtonClick(TInstrument& f) {
    // Everything the next redraw depends on is in place before it is asked for; the readouts
    // are the display thread's business (it blanks them on entering the spectrum view).
    const bool toSpectrum = f.SpectrumView.load() == 0;
    f.SpectrumView = toSpectrum ? 1 : 0;
    f.Ui.SetText(TControl::Button, toSpectrum ? "Courbe" : "FFT");
    f.Ui.SetEnabled(TControl::ButtonTrig, !toSpectrum);
    f.Cursor1Placed = 0;
    f.Cursor2Placed = 0;
    f.Signal(Redraw);
}
