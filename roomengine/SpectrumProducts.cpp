/*
 * Accumulates bin-by-bin complex products into a running sum, one function adding them and the
 * other taking them away.
 */
#include "roomengine/SpectrumProducts.h"

namespace rev
{

void spectrumMultiplyAdd (const float* __restrict aRe, const float* __restrict aIm, const float* __restrict bRe,
                          const float* __restrict bIm, float* __restrict accRe, float* __restrict accIm, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        // For example, (1 + 2i) × (3 + 4i) adds 3 - 8 = -5 here and 4 + 6 = 10 to the imaginary
        // part.
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

void spectrumMultiplySubtract (const float* __restrict aRe, const float* __restrict aIm, const float* __restrict bRe,
                               const float* __restrict bIm, float* __restrict accRe, float* __restrict accIm, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        accRe[k] -= aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] -= aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

} // namespace rev
