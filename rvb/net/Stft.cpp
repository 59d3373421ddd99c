#include "rvb/net/Stft.h"

#include <cmath>
#include <numbers>

namespace rvb
{

void Stft::prepare()
{
    window.resize (nFft);
    windowSquared.resize (nFft);
    for (int j = 0; j < nFft; ++j)
    {
        window[static_cast<size_t> (j)] =
            static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / nFft));
        windowSquared[static_cast<size_t> (j)] = window[static_cast<size_t> (j)] * window[static_cast<size_t> (j)];
    }
    cachedFrames = -1;
    fft.reset (nFft);
}

} // namespace rvb
