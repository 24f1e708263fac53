#include "display/spectrum.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/surface.h"
#include "window/instrument.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kSpectrumPoints = 512;
// Tables are kept for transforms up to this size; larger ones build theirs per call.
constexpr int kLogTableMax = 10;
constexpr int kTableMax = 1 << kLogTableMax;

void BitReverseInto(int* values, int count, int* scratch) {
    if (count <= 1) return;
    const int half = count / 2;
    for (int i = 0; i < half; ++i) {
        scratch[i] = values[2 * i];
        scratch[half + i] = values[2 * i + 1];
    }
    for (int i = 0; i < count; ++i) values[i] = scratch[i];
    BitReverseInto(values, half, scratch);
    BitReverseInto(values + half, half, scratch);
}

void FillBitReversed(int* index, int n) {
    for (int i = 0; i < n; ++i) index[i] = i;
    BitReverseOrder(index, n);
}

// Twiddles of the span c: w0 = (1, 0), w(j+1) = w(j) * (cos d, sin d), d = 2 pi / c; c/2 of
// them as re, im pairs. Every group of a span restarts the same running product, so the
// sequence is computed once and shared.
void FillTwiddles(double* w, int c) {
    const double d = kTwoPi / c;
    const double rr = std::cos(d), ri = std::sin(d);
    double wr = 1.0, wi = 0.0;
    for (int j = 0; j < c / 2; ++j) {
        w[2 * j] = wr;
        w[2 * j + 1] = wi;
        const double nr = wr * rr - wi * ri;
        const double ni = wr * ri + wi * rr;
        wr = nr;
        wi = ni;
    }
}

// Bit-reversal tables of every size up to kTableMax and the twiddles of every span up to it,
// built once (they depend on nothing but the size).
struct Tables {
    std::vector<int> Reverse;      // size n at offset n - 1
    std::vector<double> Twiddles;  // span c at offset c - 2 (c/2 complex values)
    Tables() : Reverse(2 * kTableMax - 1), Twiddles(2 * kTableMax - 2) {
        for (int n = 1; n <= kTableMax; n *= 2) FillBitReversed(&Reverse[n - 1], n);
        for (int c = 2; c <= kTableMax; c *= 2) FillTwiddles(&Twiddles[c - 2], c);
    }
};

const Tables& SharedTables() {
    static const Tables t;
    return t;
}

void Butterflies(double* out, int n, int c, const double* w) {
    const int half = c / 2;
    for (int g = 0; g < n; g += c) {
        double* lo = out + 2 * g;
        double* hi = lo + 2 * half;
        for (int j = 0; j < half; ++j) {
            const double wr = w[2 * j], wi = w[2 * j + 1];
            const double br = hi[2 * j], bi = hi[2 * j + 1];
            const double tr = wr * br - wi * bi;
            const double ti = wr * bi + wi * br;
            const double ur = lo[2 * j], ui = lo[2 * j + 1];
            lo[2 * j] = ur + tr;
            lo[2 * j + 1] = ui + ti;
            hi[2 * j] = ur - tr;
            hi[2 * j + 1] = ui - ti;
        }
    }
}

}  // namespace

void BitReverseOrder(int* values, int count) {
    if (count <= 1) return;
    std::vector<int> scratch(count);
    BitReverseInto(values, count, scratch.data());
}

void ComputeFFT(const double* samples, int n, double* out) {
    const Tables& t = SharedTables();
    std::vector<int> ownIndex;
    const int* index;
    if (n <= kTableMax) {
        index = &t.Reverse[n - 1];
    } else {
        ownIndex.resize(n);
        FillBitReversed(ownIndex.data(), n);
        index = ownIndex.data();
    }
    for (int i = 0; i < n; ++i) {
        out[2 * index[i]] = samples[i];
        out[2 * index[i] + 1] = 0.0;
    }
    std::vector<double> ownTwiddles;
    for (int c = 2; c <= n; c *= 2) {
        const double* w;
        if (c <= kTableMax) {
            w = &t.Twiddles[c - 2];
        } else {
            ownTwiddles.resize(c);
            FillTwiddles(ownTwiddles.data(), c);
            w = ownTwiddles.data();
        }
        Butterflies(out, n, c, w);
    }
    const double whole = n, half = n / 2;
    out[0] /= whole;
    out[1] /= whole;
    for (int i = 2; i < 2 * n; ++i) out[i] /= half;
}

void DrawSpectrum(TInstrument& f) {
    // Kept from one redraw to the next (only this thread touches it), so a redraw allocates nothing.
    if (!f.SpectrumBuffer) f.SpectrumBuffer.reset(new double[2 * kScreenSamples]);
    double* d = f.SpectrumBuffer.get();
    ComputeFFT(f.Samples.get(), kSpectrumPoints, d);

    tv::Surface& s = *f.hScreenDC;
    s.FillRect(43, 20, 543, 276);
    s.SelectPen(f.GridPen);
    for (int y = 52; y <= 244; y += 32) {
        s.MoveTo(43, y);
        s.LineTo(543, y);
    }
    for (int x = 43; x <= 493; x += 50) {
        s.MoveTo(x, 20);
        s.LineTo(x, 276);
    }
    // One bar per double of the result, real and imaginary parts side by side, 6 px a count.
    s.SelectPen(f.TracePen);
    for (int i = 0; i < kScreenWidth; ++i) {
        const double a = std::fabs(6.0 * d[i]);
        const int height = a < 255.0 ? int(a) : 255;
        s.MoveTo(43 + i, 275);
        s.LineTo(43 + i, 275 - height);
    }
}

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
