#pragma once

namespace rev
{

/** The convolver's products of split complex spectra (real and imaginary parts in separate arrays):
    the work of every partition it sums, built for the build's instruction set (SONAVEL_ARCH) like the
    other vector kernels. Plain functions on the audio thread: no state, no allocation. `bins` is a
    multiple of 4; the arrays do not overlap. */

/** acc += a × b over `bins` bins. */
void spectrumMultiplyAdd (const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* accRe,
                          float* accIm, int bins) noexcept;

/** acc -= a × b over `bins` bins. */
void spectrumMultiplySubtract (const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* accRe,
                               float* accIm, int bins) noexcept;

} // namespace rev
