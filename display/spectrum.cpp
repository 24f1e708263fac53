#include "display/spectrum.h"

#include <cmath>

#include "display/fft.h"
#include "display/refresh.h"
#include "instrument/instrument.h"
#include "platform/surface.h"

namespace {
// The transform takes the first half of the frame.
constexpr int kSpectrumPoints = 512;
}  // namespace

void DrawSpectrum(TInstrument& f) {
    // Kept from one redraw to the next (only this thread touches it), so a redraw allocates nothing.
    if (!f.SpectrumBuffer) f.SpectrumBuffer.reset(new double[2 * kScreenSamples]);
    double* d = f.SpectrumBuffer.get();
    ComputeFFT(f.Samples.get(), kSpectrumPoints, d);

    platform::Surface& s = *f.hScreenDC;
    display::ClearWithGrid(f, 276, 43);  // the screen alone; a line on the left edge too
    // One bar per double of the result, real and imaginary parts side by side, 6 px a count.
    s.SelectPen(f.TracePen);
    for (int i = 0; i < kScreenWidth; ++i) {
        const double a = std::fabs(6.0 * d[i]);
        const int height = a < 255.0 ? int(a) : 255;
        s.MoveTo(43 + i, 275);
        s.LineTo(43 + i, 275 - height);
    }
}
