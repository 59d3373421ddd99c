/*
 * Sorts and joins half-open sample ranges, and cuts one such list out of another by walking each
 * requested range from left to right.
 */
#include "ara/SampleRange.h"

#include <algorithm>

namespace rev
{

std::vector<SampleRange> normalizeSampleRanges (std::vector<SampleRange> ranges)
{
    std::sort (ranges.begin(), ranges.end(), [] (const SampleRange& a, const SampleRange& b) { return a.start < b.start; });
    std::vector<SampleRange> joined;
    for (const auto& range : ranges)
    {
        if (range.start == range.end)
            continue;
        // Touching counts as joined: 0–10 and 10–20 become 0–20. The max keeps 0–30 whole when
        // 5–10 follows it.
        if (! joined.empty() && range.start <= joined.back().end)
            joined.back().end = std::max (joined.back().end, range.end);
        else
            joined.push_back (range);
    }
    return joined;
}

std::vector<SampleRange> subtractSampleRanges (const std::vector<SampleRange>& requested,
                                               const std::vector<SampleRange>& covered)
{
    std::vector<SampleRange> left;
    for (const auto& range : requested)
    {
        // Everything before start is settled: 0–100 less 20–30 and 50–60 leaves 0–20, 30–50 and
        // 60–100.
        auto start = range.start;
        for (const auto& done : covered)
        {
            if (done.end <= start || done.start >= range.end)
                continue;
            if (done.start > start)
                left.push_back ({ start, done.start });
            start = std::max (start, done.end);
        }
        if (start < range.end)
            left.push_back ({ start, range.end });
    }
    return left;
}

} // namespace rev
