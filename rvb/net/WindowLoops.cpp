/*
 * Cuts a stereo input into windows of `chunk` frames, passes them through `run` and joins what
 * comes back into outputs as long as the input. Each demix method builds a feed callback, which
 * writes window i into two channel buffers, and a take callback, which adds that window's outputs
 * times a fade to running sums and the fade itself to one weight per frame. Once runTimed returns,
 * the sums are divided by the weights. Both callbacks work out the window's position from i alone,
 * so their formulas for start and length must stay in step.
 */
#include "rvb/net/WindowLoops.h"

#include "rvb/Overlap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace rvb
{

namespace
{
    using Outputs = std::vector<std::vector<float>>;

    /** Counts finished windows and reports them; a false answer cancels the loop. */
    class ProgressCount
    {
    public:
        ProgressCount (const Bsr::Progress& p, int64_t windows) : progress (p), total (windows) {}

        // Reports the finished share, 0.75 after three of four windows, and throws out of the take
        // callback when the answer is false. An empty callback neither reports nor cancels.
        // Neither this count nor the sums that take adds to are locked, so take must not run on
        // two threads at once.
        void windowDone()
        {
            ++done;
            if (progress && ! progress (static_cast<double> (done) / static_cast<double> (total)))
                throw std::runtime_error ("cancelled");
        }

    private:
        // A reference, so the caller's callback has to outlive this object.
        const Bsr::Progress& progress;
        int64_t total;
        int64_t done = 0;
    };

    // The feeds read both channels through raw pointers with one frame count, so a shorter channel
    // would be read past its end.
    void checkChannels (const Stereo& input)
    {
        if (input.right.size() != input.left.size())
            throw std::runtime_error ("the input's channels differ in length: " + std::to_string (input.left.size())
                                      + " left and " + std::to_string (input.right.size()) + " right frames");
    }

    // Also supplies the accumulators of the loops, which rely on starting at zero.
    std::vector<Stereo> silentOutputs (int count, int64_t frames)
    {
        std::vector<Stereo> outputs (static_cast<size_t> (count));
        for (auto& output : outputs)
        {
            output.left.assign (static_cast<size_t> (frames), 0.0f);
            output.right.assign (static_cast<size_t> (frames), 0.0f);
        }
        return outputs;
    }

    /** Copies `n` frames of `source` into a window of `chunk` frames. A window more than half full
        continues into a mirror image of its content (without repeating its last sample) rather
        than a jump to silence; a shorter one is padded with zeros. */
    void fillWindow (const float* source, int64_t n, int64_t chunk, float* window)
    {
        std::copy (source, source + n, window);
        std::fill (window + n, window + chunk, 0.0f);
        // With chunk 8 and n 6, window[6] takes window[4] and window[7] takes window[3]. The
        // lowest index read is 2n - chunk - 1, which is negative once n is half the chunk or less;
        // the condition rules that out.
        if (n < chunk && n > chunk / 2)
            for (int64_t j = 0; j < chunk - n; ++j)
                window[n + j] = window[n - 2 - j];
    }

    /** Linear ramps of `fade` frames at both ends of a window; they never reach 0 or 1 exactly, so
        two windows joined with hop + fade = chunk sum to 1 at every frame. */
    struct Fades
    {
        Fades (int64_t chunk, int64_t fade)
            : in (static_cast<size_t> (chunk), 1.0f), out (static_cast<size_t> (chunk), 1.0f)
        {
            // A fade longer than the window is cut off at the window's length, but its slope still
            // follows `fade`. A fade of 0 skips the loop, and with it the division by zero.
            const int64_t ramp = std::min (chunk, fade);
            for (int64_t k = 0; k < ramp; ++k)
            {
                // With a fade of 4 the values are 0.125, 0.375, 0.625 and 0.875. The outgoing
                // window runs through them backwards, so each pair adds up to 1.
                const float value = (static_cast<float> (k) + 0.5f) / static_cast<float> (fade);
                in[static_cast<size_t> (k)] = value;
                out[static_cast<size_t> (chunk - 1 - k)] = value;
            }
        }

        std::vector<float> in, out;
    };

    /** Adds frame `from` of a window's outputs (left at `from`, right at chunk + `from`), weighted
        by `w`, to the sums at frame `at`. */
    void addWeighted (std::vector<Stereo>& sums, std::vector<float>& weight, const Outputs& outputs, int64_t chunk,
                      int64_t from, int64_t at, float w)
    {
        // One weight per frame serves both channels and every output, so it is added once, outside
        // the loop. `outputs` must hold at least as many entries as `sums`, each with 2 x chunk
        // values.
        const auto p = static_cast<size_t> (at);
        weight[p] += w;
        for (size_t j = 0; j < sums.size(); ++j)
        {
            sums[j].left[p] += outputs[j][static_cast<size_t> (from)] * w;
            sums[j].right[p] += outputs[j][static_cast<size_t> (chunk + from)] * w;
        }
    }

    /** Divides the weighted sums by the summed weights where the weight is above 1e-6 (0 below or
        where the quotient is not finite). Only frames with a positive weight are written, so
        `results` may be `sums` itself. */
    void normaliseByWeight (const std::vector<Stereo>& sums, const std::vector<float>& weight, std::vector<Stereo>& results)
    {
        const auto divide = [] (float value, float w) {
            if (w <= 1e-6f)
                return 0.0f;
            const float quotient = value / w;
            return std::isfinite (quotient) ? quotient : 0.0f;
        };
        for (size_t j = 0; j < results.size(); ++j)
            for (size_t p = 0; p < weight.size(); ++p)
            {
                const float w = weight[p];
                // A frame that no window reached keeps what `results` already holds, whereas a
                // weight above 0 but no higher than 1e-6 writes 0. demixUnits depends on the first
                // case to keep its input outside the units.
                if (w > 0.0f)
                {
                    results[j].left[p] = divide (sums[j].left[p], w);
                    results[j].right[p] = divide (sums[j].right[p], w);
                }
            }
    }

    /** Calls `visit` (window position, input position, count) for every stretch where the unit's
        spans overlap unit positions [offset, offset + length). */
    template <typename Visit>
    void walkSpans (const SoundUnit& unit, int64_t offset, int64_t length, Visit&& visit)
    {
        // u0 is the unit position at which the current span begins. For spans [100, 150) and [300,
        // 400), offset 40 and length 30, the calls are visit (0, 140, 10) and visit (10, 300, 20).
        // An empty span gives lo = hi and no call.
        int64_t u0 = 0;
        for (const auto& span : unit.spans)
        {
            const int64_t spanEnd = u0 + span.end - span.start;
            const int64_t lo = std::max (u0, offset);
            const int64_t hi = std::min (spanEnd, offset + length);
            if (lo < hi)
                visit (lo - offset, span.start + lo - u0, hi - lo);
            u0 = spanEnd;
            if (u0 >= offset + length)
                break;
        }
    }

    void checkUnits (const std::vector<SoundUnit>& units, int64_t frames)
    {
        for (size_t u = 0; u < units.size(); ++u)
        {
            int64_t sum = 0;
            for (const auto& span : units[u].spans)
            {
                // Feed and take turn span positions into pointers and indices without further
                // checks, so a span outside the input has to be stopped here.
                if (span.start < 0 || span.start > span.end || span.end > frames)
                    throw std::runtime_error ("sound unit " + std::to_string (u) + " has a span ["
                                              + std::to_string (span.start) + ", " + std::to_string (span.end)
                                              + ") outside the input of " + std::to_string (frames) + " frames");
                sum += span.end - span.start;
            }
            // The windows are laid out from `frames` but filled by walking the spans; if the two
            // disagreed, part of a window would stay unfilled or part of the unit would never be
            // visited.
            if (sum != units[u].frames)
                throw std::runtime_error ("sound unit " + std::to_string (u) + " says " + std::to_string (units[u].frames)
                                          + " frames but its spans hold " + std::to_string (sum));
        }
    }
} // namespace

// Keeps a reference to `seconds`, which must therefore outlive this object; runTimed writes to it.
WindowLoops::WindowLoops (int c, int outputs, Run r, double& seconds)
    : chunk (c), outputCount (outputs), run (std::move (r)), secondsPerWindow (seconds)
{
}

int64_t WindowLoops::joinedWindowCount (int64_t frames, int64_t c, int64_t hop) noexcept
{
    if (frames <= 0 || c <= 0 || hop <= 0)
        return 0;
    if (frames <= c)
        return 1;
    // One window plus (frames - c) / hop rounded up. With c 10 and hop 5, 23 frames give 17 / 5 +
    // 1 = 4 windows, which start at 0, 5, 10 and 13.
    return (frames - c - 1 + hop) / hop + 1;
}

std::vector<float> WindowLoops::edgeFadeShape (int64_t c)
{
    std::vector<float> shape (static_cast<size_t> (std::max<int64_t> (0, c)), 1.0f);
    if (c < 10)
        return shape;
    const int64_t fade = c / 10;
    // Dividing by fade - 1 puts the last step of the ramp exactly on its end value: for c = 100
    // the ramp has 10 values, 0, 1/9 and so on up to 1. The max avoids a division by zero when the
    // fade is a single frame.
    const float e = 1.0f / static_cast<float> (std::max<int64_t> (1, fade - 1));
    for (int64_t i = 0; i < fade; ++i)
    {
        // Each value is taken from the nearer end of its ramp, so that both halves are exact mirror
        // images and both ends are exactly 0 and 1.
        const bool nearStart = i < c / 20;
        const float rise = nearStart ? static_cast<float> (i) * e : 1.0f - static_cast<float> (fade - 1 - i) * e;
        const float fall = nearStart ? 1.0f - static_cast<float> (i) * e : static_cast<float> (fade - 1 - i) * e;
        shape[static_cast<size_t> (i)] = rise;
        shape[static_cast<size_t> (c - fade + i)] = fall;
    }
    return shape;
}

int64_t WindowLoops::overlappedWindowCount (int64_t frames, int64_t c, int64_t overlap) noexcept
{
    if (frames <= 0 || c <= 0 || overlap <= 0)
        return 0;
    const int64_t step = c / overlap;
    if (step <= 0)
        return 0;
    const int64_t border = c - step;
    // Must follow the same padding condition and rounding as demix. With c 20 and overlap 4 the
    // step is 5 and the border 15, so 100 frames become 130 and give 26 windows.
    const int64_t padded = frames + (border > 0 && 2 * border < frames ? 2 * border : 0);
    return (padded + step - 1) / step;
}

std::vector<UnitWindow> WindowLoops::unitWindows (const std::vector<SoundUnit>& units, int64_t c, int64_t hop)
{
    std::vector<UnitWindow> windows;
    for (size_t u = 0; u < units.size(); ++u)
    {
        const int64_t d = units[u].frames;
        const int64_t count = joinedWindowCount (d, c, hop);
        // A unit with more windows than an int32_t can count is left out; one without frames has a
        // count of 0 and adds nothing.
        if (count > std::numeric_limits<int32_t>::max())
            continue;
        for (int64_t k = 0; k < count; ++k)
        {
            UnitWindow w;
            w.unit = static_cast<int32_t> (u);
            // The same placement as in demixJoined: the last window is pulled back to end with the
            // unit. A unit longer than c therefore has only full windows, and one that fits into c
            // has a single window that is both first and last.
            w.offset = d <= c ? 0 : (c + k * hop < d ? k * hop : d - c);
            w.length = static_cast<int32_t> (std::min (d - w.offset, c));
            w.first = k == 0;
            w.last = k == count - 1;
            windows.push_back (w);
        }
    }
    return windows;
}

// Stores the mean wall-clock time per window, feeding and taking included. If `run` throws, as on
// cancellation, the previous value stays.
void WindowLoops::runTimed (int64_t count, const WindowFeed& feed, const WindowTake& take)
{
    const auto begin = std::chrono::steady_clock::now();
    run (count, feed, take);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    secondsPerWindow = elapsed.count() / static_cast<double> (std::max<int64_t> (1, count));
}

// Joins windows that start `hop` frames apart with linear fades. Only the n real frames of a
// window are added to the sums; the mirrored or silent filling behind them is dropped.
std::vector<Stereo> WindowLoops::demixJoined (const Stereo& input, Join join, const Bsr::Progress& progress)
{
    checkChannels (input);
    const int64_t frames = input.frames();
    const int64_t c = chunk;
    const int64_t windows = joinedWindowCount (frames, c, join.hop);
    auto sums = silentOutputs (outputCount, frames);
    if (windows == 0)
        return sums;

    // Every window of a signal longer than one window is full: the last one ends at the end.
    const auto startOf = [&] (int64_t i) -> int64_t {
        if (frames <= c)
            return 0;
        return i * join.hop + c < frames ? i * join.hop : frames - c;
    };
    const Fades fades (c, join.fade);
    std::vector<float> weight (static_cast<size_t> (frames), 0.0f);
    ProgressCount count (progress, windows);

    const WindowFeed feed = [&] (int64_t i, float* left, float* right) {
        const int64_t s = startOf (i);
        const int64_t n = std::min (frames - s, c);
        fillWindow (input.left.data() + s, n, c, left);
        fillWindow (input.right.data() + s, n, c, right);
    };
    const WindowTake take = [&] (int64_t i, const Outputs& outputs) {
        const int64_t s = startOf (i);
        const int64_t n = std::min (frames - s, c);
        for (int64_t k = 0; k < n; ++k)
        {
            // The outer edges of the first and last window have no neighbour to fade into, so they
            // keep full weight.
            const float a = i == 0 ? 1.0f : fades.in[static_cast<size_t> (k)];
            const float b = i == windows - 1 ? 1.0f : fades.out[static_cast<size_t> (k)];
            // The smaller ramp counts where both cover a frame, which happens when twice the fade
            // exceeds the window.
            const float w = std::min (a, b);
            if (w > 0.0f)
                addWeighted (sums, weight, outputs, c, k, s + k, w);
        }
        count.windowDone();
    };
    runTimed (windows, feed, take);

    // Where hop + fade = chunk the weights already sum to 1, but the last window may be pulled
    // back and overlap more than the others, so the division is still needed. Working in place is
    // fine because each value is read before it is overwritten.
    normaliseByWeight (sums, weight, sums);
    return sums;
}

// Starts a window every c / overlap frames up to the end of the mirrored signal, so about
// `overlap` windows cover each frame. The batch size matters to the result too, since it decides
// which fade shape a window gets.
std::vector<Stereo> WindowLoops::demix (const Stereo& input, int batchSize, int overlap, const Bsr::Progress& progress)
{
    checkChannels (input);
    // Comes before the divisions by `overlap` and `step` below.
    checkOverlap (overlap, chunk);
    if (batchSize < 1)
        throw std::runtime_error ("a batch size of " + std::to_string (batchSize) + " is below 1");

    const int64_t frames = input.frames();
    const int64_t c = chunk;
    const int64_t step = c / overlap;
    const int64_t border = c - step;
    // The mirror needs more than 2 x border frames of input, which also keeps its reads in range.
    // A shorter input, or an overlap of 1 with its border of 0, is processed without it.
    const bool padding = border > 0 && 2 * border < frames;

    // Mirror images at both ends (without the edge samples), so that the edge fades fall inside
    // material that is cut off again.
    Stereo padded;
    if (padding)
    {
        const auto mirror = [&] (const std::vector<float>& x) {
            std::vector<float> p (static_cast<size_t> (frames + 2 * border));
            for (int64_t k = 0; k < border; ++k)
            {
                p[static_cast<size_t> (k)] = x[static_cast<size_t> (border - k)];
                p[static_cast<size_t> (border + frames + k)] = x[static_cast<size_t> (frames - 2 - k)];
            }
            std::copy (x.begin(), x.end(), p.begin() + border);
            return p;
        };
        padded.left = mirror (input.left);
        padded.right = mirror (input.right);
    }
    const Stereo& source = padding ? padded : input;
    const int64_t length = source.frames();

    // The first group keeps its start at 1, the last group its end.
    const std::vector<float> base = edgeFadeShape (c);
    std::vector<float> firstShape = base, lastShape = base;
    if (c >= 10)
    {
        std::fill (firstShape.begin(), firstShape.begin() + c / 10, 1.0f);
        std::fill (lastShape.end() - c / 10, lastShape.end(), 1.0f);
    }

    // Rounded up, so the last window starts within one step of the end and may hold few real
    // frames.
    const int64_t windows = (length + step - 1) / step;
    std::vector<float> weight (static_cast<size_t> (length), 0.0f);
    auto sums = silentOutputs (outputCount, length);
    ProgressCount count (progress, windows);

    const WindowFeed feed = [&] (int64_t i, float* left, float* right) {
        const int64_t s = i * step;
        const int64_t n = std::min (length - s, c);
        fillWindow (source.left.data() + s, n, c, left);
        fillWindow (source.right.data() + s, n, c, right);
    };
    const WindowTake take = [&] (int64_t i, const Outputs& outputs) {
        // Every window of a group shares the shape chosen by the group's last window.
        const int64_t last = std::min (batchSize * (i / batchSize + 1) - 1, windows - 1);
        const int64_t lastStart = last * step;
        // With a batch size of 4 and 10 windows, windows 4 to 7 follow window 7, and windows 8 and
        // 9 follow window 9. firstShape is taken only if the deciding window starts at 0, so only
        // by a group that consists of window 0 alone. The final group otherwise gets lastShape, as
        // its last window reaches to within a step of the end.
        const auto& shape = lastStart == 0 ? firstShape : (lastStart + step < length ? base : lastShape);
        const int64_t s = i * step;
        const int64_t n = std::min (length - s, c);
        for (int64_t k = 0; k < n; ++k)
            addWeighted (sums, weight, outputs, c, k, s + k, shape[static_cast<size_t> (k)]);
        count.windowDone();
    };
    if (windows > 0)
        runTimed (windows, feed, take);

    // The edge shapes can be exactly 0, so a frame may have no weight at all; 0 / 0 is then NaN
    // and becomes silence. Infinite values are clamped to the largest finite float.
    const auto finite = [] (float value) {
        if (std::isnan (value))
            return 0.0f;
        return std::clamp (value, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    };
    const int64_t from = padding ? border : 0;
    for (auto& sum : sums)
        for (auto* channel : { &sum.left, &sum.right })
        {
            for (size_t p = 0; p < weight.size(); ++p)
                (*channel)[p] = finite ((*channel)[p] / weight[p]);
            if (padding)
            {
                // Removing the front border moves the content to index 0, and the resize then cuts
                // off the mirrored tail.
                channel->erase (channel->begin(), channel->begin() + from);
                channel->resize (static_cast<size_t> (frames));
            }
        }
    return sums;
}

// Runs only the material inside the units through the network and writes it back to the input
// positions its spans came from. A frame that lies in spans of several units ends up as the
// weighted mean of their results.
std::vector<Stereo> WindowLoops::demixUnits (const Stereo& input, const std::vector<SoundUnit>& units, Join join,
                                             const Bsr::Progress& progress)
{
    checkChannels (input);
    const int64_t frames = input.frames();
    checkUnits (units, frames);

    auto results = silentOutputs (outputCount, frames);
    // Outside the units the first output passes the input through and the others stay silent.
    if (! results.empty())
        results[0] = input;

    const int64_t c = chunk;
    const auto windows = unitWindows (units, c, join.hop);
    if (windows.empty())
        return results;

    const Fades fades (c, join.fade);
    std::vector<float> weight (static_cast<size_t> (frames), 0.0f);
    // Kept apart from `results`, whose first entry already holds the input and would otherwise be
    // mixed into the sums.
    auto sums = silentOutputs (outputCount, frames);
    ProgressCount count (progress, static_cast<int64_t> (windows.size()));

    // A unit shorter than a window sits at the window's end, with silence in front of it.
    const WindowFeed feed = [&] (int64_t i, float* left, float* right) {
        const auto& r = windows[static_cast<size_t> (i)];
        // Non-zero only for a unit shorter than a window. Take must use the same padding to find
        // the content again in the network's output.
        const int64_t pad = c - r.length;
        std::fill (left, left + pad, 0.0f);
        std::fill (right, right + pad, 0.0f);
        walkSpans (units[static_cast<size_t> (r.unit)], r.offset, r.length, [&] (int64_t q, int64_t p, int64_t n) {
            std::copy_n (input.left.data() + p, n, left + pad + q);
            std::copy_n (input.right.data() + p, n, right + pad + q);
        });
    };
    const WindowTake take = [&] (int64_t i, const Outputs& outputs) {
        const auto& r = windows[static_cast<size_t> (i)];
        const int64_t pad = c - r.length;
        walkSpans (units[static_cast<size_t> (r.unit)], r.offset, r.length, [&] (int64_t q, int64_t p, int64_t n) {
            for (int64_t t = 0; t < n; ++t)
            {
                // The fade index leaves out `pad`: a padded window is both first and last in its
                // unit, so both weights are 1 and the ramps are never read for it.
                const float a = r.first ? 1.0f : fades.in[static_cast<size_t> (q + t)];
                const float b = r.last ? 1.0f : fades.out[static_cast<size_t> (q + t)];
                const float w = std::min (a, b);
                if (w > 0.0f)
                    addWeighted (sums, weight, outputs, c, pad + q + t, p + t, w);
            }
        });
        count.windowDone();
    };
    runTimed (static_cast<int64_t> (windows.size()), feed, take);

    normaliseByWeight (sums, weight, results);
    return results;
}

} // namespace rvb
