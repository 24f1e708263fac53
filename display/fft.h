// The transform behind the spectrum view: a pure kernel, no instrument state.
#pragma once

// Transform of samples[0..n-1] (n a power of two) with a positive exponent, scaled to
// one-sided amplitudes: out[0] the mean, out[k] = (2/n) sum samples[m] e^(+2 pi i k m / n).
// `out` holds n complex values as 2n doubles: real 0, imaginary 0, real 1, ...
void ComputeFFT(const double* samples, int n, double* out);
namespace display {
// Lets ComputeFFT use AVX where the processor has it (the default), or keeps it to SSE2, so
// that both versions can be checked on one machine.
void AllowAvxTransform(bool allow);
}  // namespace display
// Even positions first, then odd ones, recursively on both halves: the bit-reversal
// permutation of 0..count-1 (count a power of two).
void BitReverseOrder(int* values, int count);
