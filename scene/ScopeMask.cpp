/*
 * Turns a loose list of time ranges into a sorted, well-separated one and computes a smooth gain
 * from it. gainAt finds ranges by binary search, so it depends on the order and the gaps that
 * assign establishes.
 */
#include "scene/ScopeMask.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rev
{
namespace
{
    double raisedCosine (double x)
    {
        return 0.5 - 0.5 * std::cos (std::numbers::pi * std::clamp (x, 0.0, 1.0));
    }

    /** The weight that `range` gives time t, which lies after its start − edge and no later than its
        end + edge. */
    double weightOf (const ScopeMask::Range& range, double t)
    {
        // With start 1.0 and t 0.994 the edge is half done, so the weight is 0.5.
        if (t < range.start)
            return raisedCosine ((t - (range.start - ScopeMask::edgeSeconds)) / ScopeMask::edgeSeconds);
        if (t <= range.end)
            return 1.0;
        return raisedCosine (1.0 - (t - range.end) / ScopeMask::edgeSeconds);
    }

    double gainOf (const ScopeMask::Range* begin, const ScopeMask::Range* end, double t)
    {
        // Searching by end works because joined ranges have ascending ends as well as starts.
        auto first = std::lower_bound (begin, end, t, [] (const ScopeMask::Range& range, double time) {
            return range.end + ScopeMask::edgeSeconds < time;
        });
        double gain = 0.0;
        // Gaps exceed two edge lengths, so normally a single range contributes.
        for (auto range = first; range != end && range->start - ScopeMask::edgeSeconds <= t; ++range)
            gain = std::max (gain, weightOf (*range, t));
        return gain;
    }
} // namespace

void ScopeMask::assign (std::vector<Range>& list)
{
    // Filtering comes before joining: two touching ranges of 0.6 ms both vanish, although together
    // they would be long enough.
    std::erase_if (list, [] (const Range& range) { return range.end - range.start < minimumSeconds; });
    std::sort (list.begin(), list.end(), [] (const Range& a, const Range& b) { return a.start < b.start; });

    std::vector<Range> joined;
    for (const auto& range : list)
    {
        // The maximum matters for nested ranges: 1 to 5 followed by 2 to 3 stays 1 to 5.
        if (! joined.empty() && range.start <= joined.back().end + joinSeconds)
            joined.back().end = std::max (joined.back().end, range.end);
        else
            joined.push_back (range);
    }
    ranges = std::move (joined);
}

void ScopeMask::gainAt (const Range* begin, const Range* end, float* gains, int count, double firstSeconds,
                        double hopSeconds, double lengthSeconds) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // Computed from the index, not summed, so rounding errors do not build up.
        const double t = firstSeconds + static_cast<double> (i) * hopSeconds;
        double gain = 0.0;
        if (t >= 0.0 && t < lengthSeconds)
            gain = begin == end ? 1.0 : gainOf (begin, end, t);
        gains[i] = static_cast<float> (gain);
    }
}

} // namespace rev
