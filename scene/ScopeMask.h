#pragma once

#include <vector>

namespace rev
{

/** The time ranges of one source that have processed results, and the gain that plays the processed
    parts inside them and the unprocessed audio outside, with raised-cosine edges of `edgeSeconds`.

    A mask is made empty, filled once by assign and then shared as a pointer to const through a
    PublishedSlot; it never changes after it has been published. A mask without ranges restricts
    nothing: its gain is 1 over the whole source. */
class ScopeMask
{
public:
    /** Seconds on the source's own timeline (frame 0 is 0 s). */
    struct Range
    {
        double start = 0;
        double end = 0;
    };

    static constexpr double minimumSeconds = 0.001; // shorter ranges are dropped
    static constexpr double joinSeconds = 0.024;    // ranges closer than this become one
    static constexpr double edgeSeconds = 0.012;    // length of each rising and falling edge

    /** Sorted by start; each at least minimumSeconds long and more than joinSeconds after the one
        before. */
    std::vector<Range> ranges;

    /** Drops ranges shorter than minimumSeconds, sorts the rest by start and joins each into the one
        before when it starts no later than joinSeconds after that one's end; the result becomes
        `ranges`. `list` is filtered in place and may be left reordered. Not for the audio thread. */
    void assign (std::vector<Range>& list);

    /** Writes into `gains` the gain of `count` frames at t = `firstSeconds` + i × `hopSeconds`: 0 before
        0 s and from `lengthSeconds` on; else 1 when [begin, end) is empty; else 1 inside a range
        (both ends included), 0.5 − 0.5 cos(πx) over the edge before its start and after its end, 0
        elsewhere, the largest value where edges of neighbours overlap. The ranges must be as assign
        leaves them. Audio thread: allocates nothing, takes no lock; nothing is written for a count
        of 0 or less. */
    static void gainAt (const Range* begin, const Range* end, float* gains, int count, double firstSeconds,
                        double hopSeconds, double lengthSeconds) noexcept;
};

} // namespace rev
