#pragma once

#include <cstdint>
#include <vector>

namespace rev
{

/** A range of sample positions of an audio source, end excluded. */
struct SampleRange
{
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator== (const SampleRange&) const = default;
};

/** A range of a source's time in seconds as the user selected it; the end may lie before the start. */
struct TimeRange
{
    double start = 0.0;
    double end = 0.0;
};

/** The ranges sorted by start without empty ones, each starting after the end of the one before:
    overlapping and touching ranges are joined. */
std::vector<SampleRange> normalizeSampleRanges (std::vector<SampleRange> ranges);

/** What of the normalised `requested` ranges lies outside the normalised `covered` ones, in order. */
std::vector<SampleRange> subtractSampleRanges (const std::vector<SampleRange>& requested,
                                               const std::vector<SampleRange>& covered);

} // namespace rev
