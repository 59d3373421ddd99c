#pragma once

#include <cfloat>
#include <cmath>
#include <algorithm>

namespace rev
{

/** A value that moves linearly to a new target over a fixed number of samples: every smoothed
    audio-rate value of the room chains (30 ms ramps, 20 ms for levels). A target approximately equal
    to the one already set starts no ramp. Plain data; never allocates. */
struct LinearRamp
{
    float current = 0;
    float target = 0;
    int left = 0;       // samples still to go
    float step = 0;
    int length = 0;     // ramp length in samples

    /** Jumps to the target and stays there. */
    void settle() noexcept
    {
        current = target;
        left = 0;
        step = 0;
    }

    void setTarget (float value) noexcept
    {
        if (sameTarget (value, target))
            return;
        target = value;
        if (length < 1)
        {
            settle();
            return;
        }
        left = length;
        step = (target - current) / static_cast<float> (length);
    }

    /** The next sample's value; lands exactly on the target when the ramp ends. */
    float next() noexcept
    {
        if (left <= 0)
            return current;
        if (--left == 0)
            current = target;
        else
            current += step;
        return current;
    }

    /** Moves k samples on at once. */
    void skip (int k) noexcept
    {
        if (left <= 0 || k <= 0)
            return;
        if (k >= left)
            settle();
        else
        {
            current += step * static_cast<float> (k);
            left -= k;
        }
    }

    static bool sameTarget (float a, float b) noexcept
    {
        if (std::isinf (a) || std::isinf (b))
            return a == b;
        const float difference = std::abs (a - b);
        return difference <= FLT_MIN || difference <= std::max (std::abs (a), std::abs (b)) * 0x1p-23f;
    }
};

} // namespace rev
