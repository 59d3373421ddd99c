/*
 * Delays a stereo signal in place by an adjustable number of samples. prepare sizes two rings that
 * share one write index; process writes each scaled input sample before it reads, so a delay of 0
 * returns the sample just written. A changed delay is reached by a crossfade whose progress
 * carries over between calls.
 */
#include "roomengine/RoomChain.h"

#include <algorithm>
#include <cmath>

namespace rev
{

void PreDelayLine::prepare (int minimumSamples, int crossfadeSamples)
{
    // Indices wrap with a bit mask, which needs a power of two: a minimum of 26411 gives 32768 and
    // the mask 32767.
    int size = 1;
    while (size <= minimumSamples)
        size <<= 1;
    left.assign (static_cast<size_t> (size), 0.0f);
    right.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    fadeLength = crossfadeSamples;
    write = current = target = fadeLeft = 0;
}

void PreDelayLine::clear() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    if (fadeLeft > 0)
        current = target;
    fadeLeft = 0;
}

void PreDelayLine::process (float* l, float* r, const float* gain, int n, int delaySamples) noexcept
{
    const int requested = std::min (delaySamples, mask - 4);
    for (int i = 0; i < n; ++i)
    {
        left[static_cast<size_t> (write)] = l[i] * gain[i];
        right[static_cast<size_t> (write)] = r[i] * gain[i];
        if (fadeLeft == 0 && requested != current)
        {
            target = requested;
            fadeLeft = fadeLength;
        }
        const auto from = static_cast<size_t> ((write - current) & mask);
        if (fadeLeft == 0)
        {
            l[i] = left[from];
            r[i] = right[from];
        }
        else
        {
            const auto to = static_cast<size_t> ((write - target) & mask);
            // Runs from 0 towards a quarter turn, so the first sample is all old tap and halfway
            // both gains are 0.707.
            const double theta = (1.0 - static_cast<double> (fadeLeft) / fadeLength) * 1.5707963267948966;
            const auto c = static_cast<float> (std::cos (theta));
            const auto s = static_cast<float> (std::sin (theta));
            l[i] = left[from] * c + left[to] * s;
            r[i] = right[from] * c + right[to] * s;
            if (fadeLeft <= 1)
            {
                current = target;
                fadeLeft = 0;
            }
            else
                --fadeLeft;
        }
        write = (write + 1) & mask;
    }
}

} // namespace rev
