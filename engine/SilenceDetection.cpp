/*
 * Finds where a part is quiet so that the de-reverb network can skip those stretches. In join mode
 * each part is cut into runs of sound, which are packed into units for the network; in overlap
 * mode the quiet windows of the grid are merely counted. Both paths end in `detectSilence`, which
 * turns the result into the window counts that the remaining-time estimate uses.
 */
#include "engine/SilenceDetection.h"

#include "engine/WindowEstimate.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace
{
    constexpr float silentPeak = 1e-7f;
    constexpr float quietLevel = 1e-4f;
    constexpr float clearLevel = 1e-3f;
    // Compared with the distance between two sounding frames, so 1025 means 1024 quiet frames in
    // between.
    constexpr int64_t runGap = 1025;
    constexpr int64_t tailFrames = 441;
    constexpr int unitWindow = 261120;
    constexpr int64_t longRunFrames = 66150;
    constexpr int64_t minUnitFrames = 4096;

    bool above (const rvb::Stereo& part, int64_t frame, float level)
    {
        return std::fabs (part.left[(size_t) frame]) >= level || std::fabs (part.right[(size_t) frame]) >= level;
    }

    // Looks back from `last` over at most 441 frames, but not past the start of the run.
    bool clearTail (const rvb::Stereo& part, int64_t first, int64_t last)
    {
        for (int64_t f = last; f >= std::max (last - (tailFrames - 1), first); --f)
            if (above (part, f, clearLevel))
                return true;
        return false;
    }

    // Frame of the signal that padded position q stands for.
    int64_t mirroredFrame (int64_t q, int64_t frames, int64_t edge, bool mirrored)
    {
        // Reflects without repeating the border frame. With 10 frames and an edge of 3, positions
        // 0 to 3 give frames 3, 2, 1, 0, and positions 12 and 13 give frames 9 and 8.
        int64_t m = q;
        if (mirrored)
        {
            if (q < edge)                m = edge - q;
            else if (q < frames + edge)  m = q - edge;
            else                         m = 2 * frames + edge - q - 2;
        }
        return std::clamp<int64_t> (m, 0, frames - 1);
    }
} // namespace

float peakOf (const rvb::Stereo& part)
{
    float peak = 0.0f;
    for (const auto* channel : { &part.left, &part.right })
        for (const float s : *channel)
            peak = std::max (peak, std::fabs (s));
    return peak;
}

int64_t silentWindows (const rvb::Stereo& part, int window, int overlap)
{
    const int64_t frames = part.frames();
    const int64_t hop = window / overlap;
    const int64_t edge = window - hop;
    // The same padding rule as in `estimateWindowCount`: for equal frame counts the loop below
    // visits as many windows as the plan holds, so the quiet count cannot exceed the total.
    const bool mirrored = hop != window && frames > 2 * edge;
    const int64_t padded = mirrored ? frames + 2 * edge : frames;

    int64_t quiet = 0;
    for (int64_t start = 0; start < padded; start += hop)
    {
        const int64_t end = start + std::min<int64_t> (window, padded - start);
        bool loud = false;
        for (int64_t q = start; q < end && ! loud; ++q)
            loud = above (part, mirroredFrame (q, frames, edge, mirrored), quietLevel);
        quiet += loud ? 0 : 1;
    }
    return quiet;
}

// One pass in which `last` is the latest sounding frame of the open run. After a sound at frame
// 100, one at 1124 continues the run; one at 1125 starts a new run if the tail was clear. Spans
// exclude their end, hence `last + 1`.
std::vector<rvb::SoundSpan> findSoundRuns (const rvb::Stereo& part)
{
    std::vector<rvb::SoundSpan> runs;
    bool open = false;
    int64_t first = 0, last = 0;

    for (int64_t i = 0; i < part.frames(); ++i)
    {
        if (! above (part, i, quietLevel))
            continue;
        if (! open)
        {
            open = true;
            first = last = i;
        }
        else if (i - last < runGap || ! clearTail (part, first, last))
            last = i;
        else
        {
            runs.push_back ({ first, last + 1 });
            first = last = i;
        }
    }
    if (open)
        runs.push_back ({ first, last + 1 });
    return runs;
}

// With a limit of 261120, five runs of 60000 frames give a unit of four (240000) and a pending
// unit with the fifth, as 300000 would not fit.
std::vector<rvb::SoundUnit> packSoundUnits (const std::vector<rvb::SoundSpan>& runs, int maxUnitFrames,
                                            int64_t longRunFrames, int64_t minUnitFrames)
{
    std::vector<rvb::SoundUnit> units;
    rvb::SoundUnit pending;
    const auto emitPending = [&] {
        if (pending.frames >= minUnitFrames)
            units.push_back (std::move (pending));
        pending = {};
    };

    for (const auto& run : runs)
    {
        const int64_t length = run.end - run.start;
        if (length >= longRunFrames)
        {
            // Flushed first so that the units stay in the order of the runs.
            emitPending();
            // May exceed `maxUnitFrames`; `unitWindowCount` then yields several windows, for
            // example 2 for 300000 frames.
            units.push_back ({ { run }, length });
        }
        else if (pending.frames + length <= maxUnitFrames)
        {
            pending.spans.push_back (run);
            pending.frames += length;
        }
        else
        {
            emitPending();
            pending = { { run }, length };
        }
    }
    emitPending();
    return units;
}

int64_t unitWindowCount (int64_t frames)
{
    return estimateWindowCount (frames, dereverbWindow, 0);
}

std::vector<std::vector<rvb::SoundUnit>> detectSilence (const PartList& list,
                                                        std::map<std::string, rvb::Stereo>& parts,
                                                        int derOverlap, TimingModel& timing)
{
    std::vector<std::vector<rvb::SoundUnit>> unitLists (list.size());
    for (size_t p = 0; p < list.size(); ++p)
    {
        const auto& part = parts[list.names[p]];
        const bool hasSound = peakOf (part) >= silentPeak;

        if (derOverlap > 0)
        {
            // A part below the silence peak has all its windows booked as silent without a scan of
            // the grid. The unit list stays empty in this mode.
            timing.partSilent[p] = hasSound ? silentWindows (part, unitWindow, derOverlap) : timing.partWindows[p];
            continue;
        }

        if (hasSound)
            unitLists[p] = packSoundUnits (findSoundRuns (part), unitWindow, longRunFrames, minUnitFrames);
        int64_t needed = 0;
        for (const auto& unit : unitLists[p])
            needed += unitWindowCount (unit.frames);
        // Short units can need more windows than the plan foresaw. Raising the total keeps the
        // silent count from going below 0, which would read as not counted: a plan of 2 with 3
        // needed becomes 3 and 0.
        timing.partWindows[p] = std::max (timing.partWindows[p], needed);
        timing.partSilent[p] = timing.partWindows[p] - needed;
    }
    return unitLists;
}

} // namespace engine
