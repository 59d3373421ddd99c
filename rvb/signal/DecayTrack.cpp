/*
 * Turns a dry signal and its room signal into one decay time per 100 ms block. decayTrack runs the
 * steps in a fixed order: block levels give a threshold and gap flags, a first pass over the
 * analysis frames gives sliding estimates and a whole-track value, the estimates place section
 * borders, and a second pass measures each section. Doubtful sections are then filled, close
 * neighbours merged and the values painted onto blocks. Both passes share one FrameSource, whose
 * buffers are overwritten by each frame. Sections stay in ascending time order throughout, which
 * the second pass and the merging rely on.
 */
#include "rvb/signal/DecayTrack.h"

#include "rvb/signal/DecayContext.h"
#include "rvb/signal/DecayTime.h"
#include "rvb/signal/DecayTrackSteps.h"
#include "rvb/signal/SpectrumSums.h"

#include <algorithm>
#include <cmath>

namespace rvb
{

namespace
{
constexpr double blockSeconds = 0.1;
constexpr double minValue = 0.05;      // seconds: estimates at or under this count as none
constexpr int32_t trustedFrames = 8;   // frames from which a section's own estimate is taken as it is
// Handed to estimateDecayTime for the sliding estimates only; whole-track and section estimates
// pass 0.
constexpr double slidingThreshold = 0.985;
// Used as seconds in splitStretch and as a fraction of a block in blockValues; tiny against either
// step.
constexpr double blockEdgeSlack = 1e-9;

/** A duration as a count of 100 ms blocks, halves rounded up. Multiplying rather than dividing by
    0.1 keeps halves on their half: 0.35 s is 3.5 blocks, while 0.35 / 0.1 comes out just under. */
int64_t blocksIn (double seconds) { return std::llround (seconds * 10); }

bool cancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Takes the upper middle of an even count (index 3 of 6) and reorders `values`. The vector must
// not be empty, or the result would be read from its end; splitStretch makes sure of 5 values
// first.
double median (std::vector<double>& values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

/** The logarithms of the estimates above minValue of the frames centred in [from, to). */
std::vector<double> logEstimates (double from, double to, const std::vector<double>& centres, const std::vector<float>& estimates)
{
    std::vector<double> values;
    // The half-open range puts a frame centred exactly on a split point on the right side only.
    // The minValue test also keeps zeros, the mark for no estimate, away from the logarithm.
    for (size_t f = 0; f < centres.size(); ++f)
        if (centres[f] >= from && centres[f] < to && estimates[f] > minValue)
            values.push_back (std::log (static_cast<double> (estimates[f])));
    return values;
}

/** The spectra of the consecutive frames in the sliding window, oldest first: a ring of slots made
    once, so the pass allocates nothing per frame. */
class SlidingFrames
{
public:
    SlidingFrames (size_t capacity, size_t bins)
        : slots (capacity)
    {
        for (auto& s : slots)
            s.clear (bins);
    }

    /** The slot for the frame after the newest. */
    FrameSpectra& pushBack() { return slots[(head + count++) % slots.size()]; }

    const FrameSpectra& front() const { return slots[head]; }
    // Track index of the oldest frame held. It is right only while frames are pushed from 0 on
    // without skipping any.
    int64_t frontFrame() const { return firstFrame; }
    bool empty() const { return count == 0; }

    // Leaves the slot's spectra in place for pushBack to hand out again, so a reference from
    // front() must not be used after later pushes.
    void popFront()
    {
        head = (head + 1) % slots.size();
        --count;
        ++firstFrame;
    }

private:
    std::vector<FrameSpectra> slots;
    // `count` must not pass the number of slots: pushBack does not check, and would hand out the
    // oldest frame's slot while that frame is still in the sums.
    size_t head = 0, count = 0;
    int64_t firstFrame = 0;
};

struct Estimates
{
    std::vector<float> perFrame;
    double wholeTrack = 0;
};

/** Each frame's estimate over the frames within `reach` of it, and the whole track's. None when
    cancelled. */
std::optional<Estimates> slidingPass (FrameSource& source, DecayContext& context, const FrameLayout& layout,
                                      int32_t reach, const std::atomic<bool>* cancel)
{
    const auto frames = static_cast<int64_t> (layout.starts.size());
    const auto bins = static_cast<size_t> (context.fft.bins);
    SpectrumSums whole, sliding;
    whole.clear (bins);
    sliding.clear (bins);
    // A frame is pushed before the outdated one is popped, so one slot more than the 2 reach + 1
    // frames of a full window is needed. With reach 2, frames 0 to 5 are all held for a moment at
    // i = 5: 6 slots.
    SlidingFrames window (static_cast<size_t> (2 * reach + 2), bins);
    Estimates result;
    result.perFrame.assign (static_cast<size_t> (frames), 0.0f);

    // Estimates lag `reach` frames behind reading, so the loop runs on for `reach` rounds without
    // new frames to serve the last ones.
    for (int64_t i = 0; i < frames + reach; ++i)
    {
        if (cancelled (cancel))
            return std::nullopt;
        if (i < frames)
        {
            auto& spectra = window.pushBack();
            addFrameSpectra (source, context.fft, layout.starts[static_cast<size_t> (i)], spectra);
            whole.add (spectra);
            sliding.add (spectra);
        }
        // Keep the frames within `reach` of frame i - reach: i - 2 reach to i, cut at the track's ends.
        while (! window.empty() && window.frontFrame() < i - 2 * reach)
        {
            // The very spectra that were added are taken out again, which is why the ring keeps
            // them. This must happen before popFront moves the front on.
            sliding.remove (window.front());
            window.popFront();
        }
        // With reach 2, round 5 writes frame 3 from the sum of frames 1 to 5. The first `reach`
        // rounds only fill the window.
        if (const int64_t f = i - reach; f >= 0 && f < frames)
            result.perFrame[static_cast<size_t> (f)] = static_cast<float> (estimateDecayTime (sliding, context, slidingThreshold));
    }
    // A track no longer than one short-mode hop has no frames at all, and so no whole-track value.
    result.wholeTrack = frames > 0 ? estimateDecayTime (whole, context, 0) : 0;
    return result;
}

/** Measures each section over the frames centred in it. False when cancelled. */
bool sectionPass (FrameSource& source, DecayContext& context, const FrameLayout& layout, double wholeTrack,
                  std::vector<DecaySection>& sections, const std::atomic<bool>* cancel)
{
    SpectrumSums sums;
    sums.clear (static_cast<size_t> (context.fft.bins));
    FrameSpectra spectra;
    size_t current = 0;
    // Turns the sums gathered so far into the section's value and empties them for the next
    // section, so sections must be closed one after another in order.
    const auto close = [&] (DecaySection& section) {
        const double estimate = section.frames > 0 ? estimateDecayTime (sums, context, 0) : 0;
        section.t60 = sectionValue (estimate, section.frames, wholeTrack);
        sums.clear (sums.autoPower.size());
    };

    for (size_t f = 0; f < layout.starts.size(); ++f)
    {
        if (cancelled (cancel))
            return false;
        const double centre = layout.centres[f];
        // A section can be shorter than a hop (a lone active block between two gaps lasts 0.1 s),
        // so one frame may close several. This needs centres and sections both in ascending order.
        while (current < sections.size() && centre >= sections[current].end)
            close (sections[current++]);
        if (current == sections.size())
            break;
        // The frame's centre decides alone: a window reaching into a section from a gap is not
        // counted, and is not read either.
        if (centre < sections[current].start)
            continue;  // in a gap
        // The first pass kept spectra only as long as its window needed them, so the frame is read
        // and transformed again.
        addFrameSpectra (source, context.fft, layout.starts[f], spectra);
        sums.add (spectra);
        ++sections[current].frames;
    }
    // Sections the frames did not reach (or reached without frames) close on the whole track's value.
    for (; current < sections.size(); ++current)
        close (sections[current]);
    return true;
}

/** The active stretches between the gaps, in seconds, split where the room changes. */
std::vector<DecaySection> findSections (const std::vector<uint8_t>& gaps, const FrameLayout& layout,
                                        const std::vector<float>& estimates, const DecayTrackOptions& options)
{
    std::vector<DecaySection> sections;
    for (size_t b = 0; b < gaps.size();)
    {
        if (gaps[b] != 0)
        {
            ++b;
            continue;
        }
        // `end` is one past the last active block. The held head of a following gap is unflagged
        // and therefore belongs to this stretch.
        size_t end = b;
        while (end < gaps.size() && gaps[end] == 0)
            ++end;
        splitStretch (static_cast<double> (b) * blockSeconds, static_cast<double> (end) * blockSeconds, layout.centres, estimates,
                      options, sections);
        b = end;
    }
    return sections;
}

// Geometric mean of the valued sections, weighted by frames: 1 s over 3 frames and 4 s over 1
// frame give exp (ln 4 / 4), about 1.41 s. A section without frames still weighs 1, since it may
// have been given a value. 0 when none has one.
double groupValue (const std::vector<DecaySection>& sections, size_t first, size_t last)
{
    double weightedLogs = 0, weights = 0;
    for (size_t i = first; i <= last; ++i)
        if (sections[i].t60 > minValue)
        {
            const double w = std::max (1, sections[i].frames);
            weightedLogs += w * std::log (static_cast<double> (sections[i].t60));
            weights += w;
        }
    return weights > 0 ? std::exp (weightedLogs / weights) : 0;
}

// Distance as the logarithm of the ratio, so 1 s to 2 s is as far as 2 s to 1 s (0.69). Two groups
// without values are 0 apart and merge; one with and one without are 1e9 apart, which
// mergeSections never picks.
double valueDistance (double a, double b)
{
    if (a > 0 && b > 0)
        return std::abs (std::log (a / b));
    return a == b ? 0 : 1e9;
}

// Seconds between the facing edges, whichever section comes first; 0 for sections that touch.
double sectionDistance (const DecaySection& a, const DecaySection& b)
{
    return std::min (std::abs (b.end - a.start), std::abs (b.start - a.end));
}

/** The nearest section of `sections` to `of` that `accept` takes, the first on ties; -1 for none. */
template <typename Accept>
std::ptrdiff_t nearest (const std::vector<DecaySection>& sections, const DecaySection& of, Accept accept)
{
    std::ptrdiff_t found = -1;
    double best = HUGE_VAL;
    for (size_t j = 0; j < sections.size(); ++j)
        if (accept (sections[j]))
            if (const double d = sectionDistance (of, sections[j]); d < best)
            {
                best = d;
                found = static_cast<std::ptrdiff_t> (j);
            }
    return found;
}

/** Sets (or with `add`, adds to) the frame's spectra Y x conj(X) and |X|^2 from one channel's
    transforms. Written out on floats: std::complex's product checks every bin for infinities, which
    keeps this loop, the most frequent one of the track, from being vectorised. */
template <bool add>
void frameBins (const FrameSource& source, FrameSpectra& spectra)
{
    // std::complex may be read as pairs of floats, real part first, hence the indices 2k and 2k +
    // 1.
    const auto* x = reinterpret_cast<const float*> (source.dryBins.data());
    const auto* y = reinterpret_cast<const float*> (source.roomBins.data());
    auto* cross = reinterpret_cast<float*> (spectra.cross.data());
    auto* power = spectra.autoPower.data();
    for (size_t k = 0; k < spectra.autoPower.size(); ++k)
    {
        const float xr = x[2 * k], xi = x[2 * k + 1], yr = y[2 * k], yi = y[2 * k + 1];
        // For x = 1 + 2i and y = 3 + 4i this gives y x conj(x) = 11 - 2i and |x|^2 = 5.
        const float re = yr * xr + yi * xi, im = yi * xr - yr * xi, p = xr * xr + xi * xi;
        cross[2 * k] = add ? cross[2 * k] + re : re;
        cross[2 * k + 1] = add ? cross[2 * k + 1] + im : im;
        power[k] = add ? power[k] + p : p;
    }
}

/** Frames per 100 ms block, at least 1. */
int32_t blockFrames (double sampleRate)
{
    return static_cast<int32_t> (std::max<int64_t> (1, std::llround (blockSeconds * sampleRate)));
}

} // namespace

FrameLayout frameLayout (int64_t lengthFrames, double sampleRate)
{
    FrameLayout layout;
    int64_t w = 32768;
    // At 48 kHz 2.5 s are 120,000 frames, so w becomes 131,072 and tracks under 360,448 frames
    // (about 7.5 s) are short. The loop needs a finite rate, which decayTrack's limit of 1 MHz
    // ensures.
    while (2.5 * sampleRate > static_cast<double> (w))
        w *= 2;
    layout.shortMode = lengthFrames < (w / 4) * 7 + w;
    layout.windowLength = static_cast<int32_t> (layout.shortMode ? w / 2 : w);
    layout.fftSize = 2 * layout.windowLength;
    layout.hop = layout.windowLength / 4;
    for (int64_t start = 0;; start += layout.hop)
    {
        // A long track takes only windows that lie wholly inside it. A short one takes each window
        // with more than a hop of signal, and the reader's zeros fill the rest.
        const bool fits = layout.shortMode ? start + layout.hop < lengthFrames : start + layout.windowLength <= lengthFrames;
        if (! fits)
            break;
        layout.starts.push_back (start);
        // In short mode a centre can lie past the track's end; such a frame counts in the
        // whole-track sums but may fall in no section.
        layout.centres.push_back (static_cast<double> (start + layout.windowLength / 2) / sampleRate);
    }
    return layout;
}

int32_t slidingReach (double sampleRate, int32_t hop)
{
    // At 48 kHz a long track hops 32,768 frames: 240,000 / 32,768 = 7.3, so 7 frames on either
    // side. A short track hops half as far and gets 15.
    return static_cast<int32_t> (std::max<int64_t> (1, std::llround (5 * sampleRate / hop)));
}

std::vector<double> blockLevels (const SignalReader& dry, int64_t lengthFrames, double sampleRate,
                                 const std::atomic<bool>* cancel)
{
    const auto block = blockFrames (sampleRate);
    const int64_t count = decayTrackBlockCount (lengthFrames, sampleRate);
    std::vector<double> levels;
    if (count < 1)
        return levels;
    levels.reserve (static_cast<size_t> (count));
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    for (int64_t b = 0; b < count; ++b)
    {
        // An hour holds 36,000 blocks: a cancelled measurement must not read them all first.
        if (b % blockLevelsCancelStride == 0 && cancelled (cancel))
            return {};
        // The last block may run past the end, where the reader supplies zeros. It is still
        // divided by the full block length, so a partly filled block reads lower.
        dry (b * block, block, left.data(), right.data());
        double sum = 0;
        for (int32_t i = 0; i < block; ++i)
            sum += static_cast<double> (left[static_cast<size_t> (i)]) * left[static_cast<size_t> (i)]
                 + static_cast<double> (right[static_cast<size_t> (i)]) * right[static_cast<size_t> (i)];
        // Mean square over both channels: samples of constant 1 give 0 dB. The added 1e-20 keeps
        // the logarithm finite and puts pure silence at -200 dB, well under the -100 dB cut of
        // quietThreshold.
        levels.push_back (10 * std::log10 (sum / (2.0 * block) + 1e-20));
    }
    return levels;
}

std::optional<double> quietThreshold (const std::vector<double>& levels, double gapDepthDb)
{
    std::vector<double> audible;
    // Silent blocks are left out, so long pauses do not drag down the percentile that stands for
    // the loud level.
    for (const double l : levels)
        if (l > -100)
            audible.push_back (l);
    if (audible.empty())
        return std::nullopt;
    std::sort (audible.begin(), audible.end());
    // The index is rounded down: of 11 audible blocks, 10 x 0.95 = 9.5 picks index 9, the second
    // loudest.
    const auto loud = audible[static_cast<size_t> (std::floor (static_cast<double> (audible.size() - 1) * 0.95))];
    // A loud level of -20 dB with a depth of 35 gives -55 dB; one of -50 dB would give -85 and is
    // raised to -70.
    return std::max (loud - gapDepthDb, -70.0);
}

std::vector<uint8_t> gapFlags (const std::vector<double>& levels, double threshold, const DecayTrackOptions& options)
{
    // With the defaults a gap needs 15 quiet blocks and the hold of 2.5 blocks rounds up to 3.
    const int64_t minRun = blocksIn (options.minGapSeconds);
    const int64_t hold = blocksIn (options.gapHoldSeconds);
    const auto count = static_cast<int64_t> (levels.size());
    std::vector<uint8_t> gaps (levels.size(), 0);
    for (int64_t b = 0; b < count;)
    {
        if (levels[static_cast<size_t> (b)] > threshold)
        {
            ++b;
            continue;
        }
        int64_t end = b;
        while (end < count && levels[static_cast<size_t> (end)] <= threshold)
            ++end;
        // A quiet run over blocks 20 to 39 is thus flagged from 23 to 39, leaving the room time to
        // ring out. A run that opens the track follows no sound and is flagged whole. Shorter runs
        // stay active.
        if (end - b >= minRun)
            for (int64_t i = b == 0 ? 0 : std::max<int64_t> (b, b + hold); i < end; ++i)
                gaps[static_cast<size_t> (i)] = 1;
        b = end;
    }
    return gaps;
}

void splitStretch (double start, double end, const std::vector<double>& centres, const std::vector<float>& estimates,
                   const DecayTrackOptions& options, std::vector<DecaySection>& sections)
{
    // Stretches come in 100 ms steps and split points in 0.5 s steps; the slack keeps a length of
    // exactly twice the minimum from falling short by a rounding error.
    const double side = options.minSectionSeconds;
    double bestDifference = 0, bestPoint = 0;
    // A stretch too short for two full sides is never split, which also ends the recursion.
    if (end - start >= 2 * side - blockEdgeSlack)
        for (int64_t step = 0;; ++step)
        {
            // Computed from the step count, so rounding errors do not pile up. With sides of 10 s,
            // a 20 s stretch tries only 10 s, and a 21 s one tries 10, 10.5 and 11 s.
            const double t = start + side + 0.5 * static_cast<double> (step);
            if (t > end - side + blockEdgeSlack)
                break;
            auto left = logEstimates (start, t, centres, estimates);
            auto right = logEstimates (t, end, centres, estimates);
            // Goes on instead of stopping, because a later point may give the left side the
            // estimates it lacks.
            if (left.size() < 5 || right.size() < 5)
                continue;
            // The medians are of logarithms, so their difference is the logarithm of a ratio. The
            // strict comparison keeps the earliest of equally good points.
            if (const double d = std::abs (median (left) - median (right)); d > bestDifference)
            {
                bestDifference = d;
                bestPoint = t;
            }
        }
    // At a ratio of 1.8 the limit is 0.59: medians of 1 s and 2 s (0.69 apart) split, 1 s and 1.5
    // s (0.41) do not. splitRatio must be at least 1, so that a stretch without any split point,
    // left at 0, does not pass.
    if (bestDifference > std::log (options.splitRatio))
    {
        // Left before right keeps the sections in time order.
        splitStretch (start, bestPoint, centres, estimates, options, sections);
        splitStretch (bestPoint, end, centres, estimates, options, sections);
        return;
    }
    // sectionPass counts the frames and sets the value later.
    sections.push_back ({ start, end, 0.0f, 0 });
}

float sectionValue (double estimate, int32_t frames, double wholeTrack)
{
    const bool wholeValid = wholeTrack > minValue;
    double value = 0;
    if (frames > 0 && wholeValid && estimate > minValue)
    {
        // Blending is done on logarithms: 4 frames give alpha 0.5, so an estimate of 1 s on a 4 s
        // track becomes 2 s, the geometric mean.
        const double alpha = std::min (static_cast<double> (frames) / trustedFrames, 1.0);
        value = std::exp (alpha * std::log (estimate) + (1 - alpha) * std::log (wholeTrack));
    }
    else if (wholeValid)
        value = wholeTrack;
    else if (frames > 0)
        value = estimate;
    // Applies to fully trusted estimates too: 9 s over 10 frames on a 2 s track is cut to 6 s.
    if (wholeValid)
        value = std::clamp (value, wholeTrack / 3, 3 * wholeTrack);
    return static_cast<float> (value);
}

void fillDoubtfulSections (std::vector<DecaySection>& sections)
{
    // Searching this copy keeps a value just filled in from being passed on to the next section.
    const auto before = sections;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        const bool hasValue = s.t60 > minValue;
        if (s.frames >= trustedFrames && hasValue)
            continue;
        // The section itself is never found: here it fails the test by its frames or its value,
        // and the second search runs only when it has no value.
        auto found = nearest (before, s, [] (const DecaySection& o) { return o.t60 > minValue && o.frames >= trustedFrames; });
        if (found < 0 && ! hasValue)
            found = nearest (before, s, [] (const DecaySection& o) { return o.t60 > minValue; });
        // Only the value is taken over. The section keeps its own frame count, and so its small
        // weight in groupValue. A short section with a value keeps it when no better one exists.
        if (found >= 0)
            s.t60 = before[static_cast<size_t> (found)].t60;
        else if (! hasValue)
            s.t60 = 0;
    }
}

void mergeSections (std::vector<DecaySection>& sections, double mergeRatio)
{
    // Groups are runs of neighbouring sections; each is kept as the index of its first section.
    std::vector<size_t> firsts (sections.size());
    for (size_t i = 0; i < firsts.size(); ++i)
        firsts[i] = i;
    // A group ends just before the next one starts: with 5 sections and firsts 0, 2, 3 the groups
    // are 0 to 1, 2, and 3 to 4.
    const auto lastOf = [&] (size_t g) { return g + 1 < firsts.size() ? firsts[g + 1] - 1 : sections.size() - 1; };
    const double limit = std::log (mergeRatio);
    // Means are taken anew each round, as a merge moves them. With values 1, 1.5 and 2.4 s of
    // equal weight, the first two merge to 1.22 s; 2.4 s is then a factor 1.96 away and stays
    // apart at a ratio of 1.8, though it was within 1.6 of its neighbour.
    while (firsts.size() > 1)
    {
        double best = 1e9;
        // The list's size stands for no pair found, as when each neighbouring pair has one group
        // without a value.
        size_t bestPair = firsts.size();
        for (size_t g = 0; g + 1 < firsts.size(); ++g)
        {
            const double d = valueDistance (groupValue (sections, firsts[g], lastOf (g)), groupValue (sections, firsts[g + 1], lastOf (g + 1)));
            if (d < best)
            {
                best = d;
                bestPair = g;
            }
        }
        if (bestPair == firsts.size() || best >= limit)
            break;
        // Dropping the right group's first index joins its sections to the left group. Start and
        // end times stay untouched, so groups may span a gap.
        firsts.erase (firsts.begin() + static_cast<std::ptrdiff_t> (bestPair) + 1);
    }
    for (size_t g = 0; g < firsts.size(); ++g)
    {
        // Taken before the loop below overwrites the values it is computed from.
        const auto value = static_cast<float> (groupValue (sections, firsts[g], lastOf (g)));
        for (size_t i = firsts[g]; i <= lastOf (g); ++i)
            sections[i].t60 = value;
    }
}

std::vector<float> blockValues (const std::vector<DecaySection>& sections, const std::vector<uint8_t>& gaps)
{
    const auto count = static_cast<int64_t> (gaps.size());
    std::vector<float> values (gaps.size(), 0.0f);
    for (const auto& s : sections)
    {
        // Borders are block numbers times 0.1, and dividing back can land a hair off a whole
        // number. Without the slack, an end of 3.0000000000000004 would round up to 4 and claim a
        // block too many.
        const auto from = std::max<int64_t> (0, static_cast<int64_t> (std::floor (s.start / blockSeconds + blockEdgeSlack)));
        const auto to = std::min (count, static_cast<int64_t> (std::ceil (s.end / blockSeconds - blockEdgeSlack)));
        for (int64_t b = from; b < to; ++b)
            if (gaps[static_cast<size_t> (b)] == 0)
                values[static_cast<size_t> (b)] = s.t60;
    }
    return values;
}

// Keeps references to the readers, which must outlive it. The buffers start as zeros, and a real
// transform of fftSize samples has fftSize / 2 + 1 bins.
FrameSource::FrameSource (const SignalReader& dryReader, const SignalReader& roomReader, int32_t window, int32_t fftSize)
    : dry (dryReader), room (roomReader), windowLength (window),
      dryLeft (static_cast<size_t> (fftSize)), dryRight (static_cast<size_t> (fftSize)),
      roomLeft (static_cast<size_t> (fftSize)), roomRight (static_cast<size_t> (fftSize)),
      dryBins (static_cast<size_t> (fftSize / 2 + 1)), roomBins (static_cast<size_t> (fftSize / 2 + 1))
{
}

void addFrameSpectra (FrameSource& source, RealFft& fft, int64_t start, FrameSpectra& spectra)
{
    const auto bins = static_cast<size_t> (fft.bins);
    // Sized but not cleared: the left channel's pass sets every bin, so a reused slot's old
    // contents do not matter.
    spectra.cross.resize (bins);
    spectra.autoPower.resize (bins);
    // The dry window fills half the transform and the room frame all of it, so the room's response
    // to the window's dry samples lies inside the room frame. The dry buffers' second halves stay zero.
    source.dry (start, source.windowLength, source.dryLeft.data(), source.dryRight.data());
    source.room (start, fft.n, source.roomLeft.data(), source.roomRight.data());
    fft.forward (source.dryLeft.data(), source.dryBins.data());
    fft.forward (source.roomLeft.data(), source.roomBins.data());
    frameBins<false> (source, spectra);
    // Both channels share the bin buffers, so the left one had to be summed into `spectra` before
    // these transforms overwrite it.
    fft.forward (source.dryRight.data(), source.dryBins.data());
    fft.forward (source.roomRight.data(), source.roomBins.data());
    frameBins<true> (source, spectra);
}

int64_t decayTrackBlockCount (int64_t lengthFrames, double sampleRate)
{
    const auto block = blockFrames (sampleRate);
    // Rounds up: at 48 kHz 4,801 frames make 2 blocks of 4,800.
    return lengthFrames <= 0 ? 0 : (lengthFrames + block - 1) / block;
}

DecayTrack decayTrack (const SignalReader& dry, const SignalReader& room, int64_t lengthFrames, double sampleRate,
                       const std::atomic<bool>* cancel, const DecayTrackOptions& options)
{
    // Rates beyond 1 MHz would ask for transforms larger than the FFT takes.
    if (lengthFrames <= 0 || ! (sampleRate > 0) || sampleRate > 1e6)
        return {};
    // Comes back empty when cancelled; there is then no threshold, and the next check returns the
    // empty track just as for a silent signal.
    const auto levels = blockLevels (dry, lengthFrames, sampleRate, cancel);
    const auto threshold = quietThreshold (levels, options.gapDepthDb);
    if (! threshold)
        return {};
    const auto gaps = gapFlags (levels, *threshold, options);

    const auto layout = frameLayout (lengthFrames, sampleRate);
    DecayContext context ({ .windowLength = layout.windowLength,
                            .fftSize = layout.fftSize,
                            .sampleRate = sampleRate,
                            .shortMode = layout.shortMode,
                            .extrapolateTail = options.extrapolateTail });
    FrameSource source (dry, room, layout.windowLength, layout.fftSize);

    const auto estimates = slidingPass (source, context, layout, slidingReach (sampleRate, layout.hop), cancel);
    if (! estimates)
        return {};
    auto sections = findSections (gaps, layout, estimates->perFrame, options);
    if (! sectionPass (source, context, layout, estimates->wholeTrack, sections, cancel))
        return {};
    // Filling comes before merging because a section without a value never merges with one that
    // has one, and would keep its neighbours apart.
    fillDoubtfulSections (sections);
    mergeSections (sections, options.mergeRatio);
    return { 0.05, blockSeconds, blockValues (sections, gaps) };
}

} // namespace rvb
