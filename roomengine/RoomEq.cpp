/*
 * Runs stereo samples in place through a chain of EQ bands whose settings glide towards the
 * requests. For every chunk and slot, isEnabled decides whether the band runs, follow moves its
 * current values and lets design rebuild the coefficients, and filter then treats both channels,
 * so each slot works on the output of the one before it. BandState carries the gliding values, the
 * coefficients shared by both channels and the separate filter memory of each channel from call to
 * call.
 */
#include "roomengine/RoomEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rev
{
namespace
{
constexpr double kGlideSeconds = 0.025;
// Two fourth-order Butterworth filters in a row make one eighth-order Linkwitz-Riley edge, 6 dB
// down at the crossover; its low-pass and high-pass outputs are in phase and add up to a flat
// level.
constexpr double kLinkwitzRileyQs[] = { 0.5412, 1.3066, 0.5412, 1.3066 };

// Section ranges of a Band cut: low-pass and high-pass at the lower edge, the pair at the upper edge
// that splits the band from what lies above it, and the pair that keeps the low band in phase.
constexpr int kLowEdgeLowPass = 0, kLowEdgeHighPass = 4, kSplitLowPass = 8, kSplitHighPass = 12;
constexpr int kPhaseLowPass = 16, kPhaseHighPass = 20, kCrossoverSections = 4;

// One glide step on a log scale. Frequencies and qs are floored just above 0, so that a band saved
// with 0 Hz can still glide away from it.
float glideLog (float current, float request, double k) noexcept
{
    const double from = std::log (std::max (static_cast<double> (current), 1e-6));
    const double to = std::log (std::max (static_cast<double> (request), 1e-6));
    // Interpolating logarithms moves by equal ratios: from 100 to 400 with k = 0.5 gives 200, not
    // 250.
    return static_cast<float> (std::exp (from + (to - from) * k));
}

// The glide alone only creeps closer to the request; landing on it exactly lets follow stop
// redesigning the band.
float snapped (float value, float request, float tolerance) noexcept
{
    return std::abs (value - request) <= tolerance ? request : value;
}

void runSection (Biquad c, double& s1, double& s2, double* x, int n) noexcept
{
    double z1 = s1, z2 = s2;
    for (int i = 0; i < n; ++i)
    {
        const double in = x[i];
        const double y = c.b0 * in + z1;
        // Needs the old z2, so z2 is overwritten only afterwards.
        z1 = c.b1 * in - c.a1 * y + z2;
        z2 = c.b2 * in - c.a2 * y;
        x[i] = y;
    }
    s1 = z1;
    s2 = z2;
}
} // namespace

double RoomEq::glideStepAt (double hz) noexcept
{
    // At 48000 Hz this is 1 - exp(-32 / 1200), about 0.026 of the remaining distance per chunk.
    return 1.0 - std::exp (-chunkSamples / (kGlideSeconds * hz));
}

// Leaves designed coefficients alone, and follow skips the design of a settled band, so without a
// reset such a band would go on with coefficients for the old rate.
void RoomEq::setSampleRate (double hz) noexcept
{
    sampleRate = hz;
    glideStep = glideStepAt (hz);
}

void RoomEq::reset() noexcept
{
    for (auto& band : bands)
    {
        clearState (band);
        band.initialised = false;
    }
}

void RoomEq::process (const Eq& requests, float* left, float* right, int n) noexcept
{
    for (int start = 0; start < n; start += chunkSamples)
    {
        // With n = 100 the chunks are 32, 32, 32 and 4; filter's stack buffers hold no more than
        // chunkSamples.
        const int length = std::min (chunkSamples, n - start);
        for (size_t slot = 0; slot < bands.size(); ++slot)
        {
            auto& band = bands[slot];
            if (! isEnabled (band, requests[slot]))
            {
                if (band.active)
                {
                    // Being inactive makes follow start at the request when the band returns,
                    // rather than glide from stale values.
                    band.active = false;
                    clearState (band);
                }
                continue;
            }
            follow (band, requests[slot]);
            filter (band, left + start, 0, length);
            filter (band, right + start, 1, length);
        }
    }
}

RoomEq::BandStatus RoomEq::status (int slot) const noexcept
{
    const auto& band = bands[static_cast<size_t> (std::clamp (slot, 0, kEqBandCount - 1))];
    return { band.active, band.freq, band.gain, band.q };
}

// Looks at the current gain as well as the requested one, so a band sent to 0 dB keeps filtering
// until its glide gets close. Low and high cuts ignore the gain and run whenever they are on.
bool RoomEq::isEnabled (const BandState& state, const EqBand& request) noexcept
{
    if (! request.used || ! request.on)
        return false;
    switch (request.type)
    {
        case EqType::lowCut:
        case EqType::highCut: return true;
        case EqType::bandCut: return ! (request.gain > -0.05f && state.gain > -0.05f);
        default: return ! (std::abs (request.gain) < 0.01f && std::abs (state.gain) < 0.01f);
    }
}

void RoomEq::follow (BandState& state, const EqBand& request) noexcept
{
    const auto type = static_cast<int32_t> (request.type);
    // A current value that is not finite (a request that was) can never glide back: such a band
    // starts again at the request with cleared state, as if it had been off.
    const bool finite = std::isfinite (state.freq) && std::isfinite (state.gain) && std::isfinite (state.q);
    // Type and slope cannot be blended, and filter memory from one section layout means nothing to
    // another, so a change of either takes the restart branch.
    if (state.active && state.initialised && finite && state.type == type && state.slope == request.slope)
    {
        // Exact comparison works because snapped returns the request itself; a settled band keeps
        // its coefficients and costs no design.
        if (state.freq == request.freq && state.gain == request.gain && state.q == request.q)
            return;
        const double k = glideStep;
        state.freq = snapped (glideLog (state.freq, request.freq, k), request.freq, request.freq * 0.0001f);
        state.q = snapped (glideLog (state.q, request.q, k), request.q, 0.0005f);
        state.gain = snapped (static_cast<float> (state.gain + (request.gain - state.gain) * k), request.gain, 0.005f);
    }
    else
    {
        state.type = type;
        state.slope = request.slope;
        state.freq = request.freq;
        state.gain = request.gain;
        state.q = request.q;
        clearState (state);
        state.active = true;
        state.initialised = true;
    }
    design (state);
}

// The limits apply to local copies only. If state held the limited values, a request outside the
// range would never compare equal in follow, and the band would be redesigned for every chunk.
void RoomEq::design (BandState& state) const noexcept
{
    const double top = 0.45 * sampleRate;
    const double q = std::clamp (static_cast<double> (state.q), 0.1, 18.0);
    const double freq = std::min (std::max (static_cast<double> (state.freq), 20.0), top);
    const double w0 = 2.0 * std::numbers::pi * freq / sampleRate;
    // Prewarps a frequency for the bilinear transform; a quarter of the sample rate gives 1. The
    // limit top keeps the argument below pi / 2, where the tangent has its pole.
    const auto tanOf = [this] (double hz) { return std::tan (std::numbers::pi * hz / sampleRate); };
    auto& s = state.sections;

    switch (static_cast<EqType> (state.type))
    {
        case EqType::bell:
        case EqType::lowShelf:
        case EqType::highShelf:
        {
            const double gainDb = std::clamp (static_cast<double> (state.gain), -24.0, 24.0);
            // The square root halves the gain in dB: +12 dB is a factor of 3.98, and its root is
            // 1.995.
            const double amplitude = std::sqrt (std::max (std::pow (10.0, gainDb / 20.0), 1e-15));
            s[0].c = state.type == static_cast<int32_t> (EqType::bell)     ? Biquad::bell (w0, amplitude, q)
                   : state.type == static_cast<int32_t> (EqType::lowShelf) ? Biquad::lowShelf (w0, amplitude, q)
                                                                           : Biquad::highShelf (w0, amplitude, q);
            state.sectionCount = 1;
            return;
        }
        case EqType::lowCut:
        case EqType::highCut:
        {
            const double k = tanOf (freq);
            // One second-order section per q; the list must fit the maxSections entries of the
            // array.
            const auto qs = Biquad::butterworthQs (state.slope);
            for (size_t i = 0; i < qs.size(); ++i)
                s[i].c = state.type == static_cast<int32_t> (EqType::lowCut) ? Biquad::highPass (k, qs[i]) : Biquad::lowPass (k, qs[i]);
            state.sectionCount = static_cast<int> (qs.size());
            return;
        }
        case EqType::bandCut:
        {
            const auto edges = BandCutEdges::around (freq, q, top);
            const double kLow = tanOf (edges.lowHz);
            const double kHigh = tanOf (edges.highHz);
            // The split and phase groups get equal coefficients but separate sections, because
            // each filters a different signal and needs its own memory.
            for (int i = 0; i < kCrossoverSections; ++i)
            {
                const double sectionQ = kLinkwitzRileyQs[i];
                s[static_cast<size_t> (kLowEdgeLowPass + i)].c = Biquad::lowPass (kLow, sectionQ);
                s[static_cast<size_t> (kLowEdgeHighPass + i)].c = Biquad::highPass (kLow, sectionQ);
                s[static_cast<size_t> (kSplitLowPass + i)].c = Biquad::lowPass (kHigh, sectionQ);
                s[static_cast<size_t> (kSplitHighPass + i)].c = Biquad::highPass (kHigh, sectionQ);
                s[static_cast<size_t> (kPhaseLowPass + i)].c = Biquad::lowPass (kHigh, sectionQ);
                s[static_cast<size_t> (kPhaseHighPass + i)].c = Biquad::highPass (kHigh, sectionQ);
            }
            // A gain of -20 dB gives 0.1; the limits keep the factor between 0.001 and 1, so the
            // band is never boosted.
            state.cutGain = std::pow (10.0, std::clamp (static_cast<double> (state.gain), -60.0, 0.0) / 20.0);
            state.sectionCount = maxSections;
            return;
        }
    }
    state.sectionCount = 0;
}

void RoomEq::clearState (BandState& state) noexcept
{
    for (auto& section : state.sections)
    {
        section.s1[0] = section.s1[1] = 0.0;
        section.s2[0] = section.s2[1] = 0.0;
    }
}

void RoomEq::filter (BandState& state, float* samples, int channel, int n) noexcept
{
    if (state.sectionCount == 0)
        return;
    double x[chunkSamples];
    std::copy (samples, samples + n, x);
    if (state.type == static_cast<int32_t> (EqType::bandCut))
        filterBandCut (state, x, channel, n);
    else
        for (int i = 0; i < state.sectionCount; ++i)
        {
            auto& section = state.sections[static_cast<size_t> (i)];
            runSection (section.c, section.s1[channel], section.s2[channel], x, n);
        }
    std::transform (x, x + n, samples, [] (double v) { return static_cast<float> (v); });
}

void RoomEq::filterBandCut (BandState& state, double* x, int channel, int n) noexcept
{
    const auto crossover = [&state, channel, n] (int first, double* signal) {
        for (int i = first; i < first + kCrossoverSections; ++i)
        {
            auto& section = state.sections[static_cast<size_t> (i)];
            runSection (section.c, section.s1[channel], section.s2[channel], signal, n);
        }
    };
    double low[chunkSamples], band[chunkSamples], high[chunkSamples], lowPhase[chunkSamples];
    std::copy (x, x + n, low);
    std::copy (x, x + n, high);
    crossover (kLowEdgeLowPass, low);
    crossover (kLowEdgeHighPass, high);
    // The copy has to come before the split, which overwrites high.
    std::copy (high, high + n, band);
    crossover (kSplitLowPass, band);
    crossover (kSplitHighPass, high);
    // Low-pass plus high-pass at the upper edge: an all-pass that gives the low band the phase the
    // split gave the band and what lies above it, so that the three sum flat outside the cut.
    std::copy (low, low + n, lowPhase);
    crossover (kPhaseLowPass, low);
    crossover (kPhaseHighPass, lowPhase);
    // With cutGain at 1 the parts add up to a flat level; a smaller value lowers only what lies
    // between the edges.
    for (int i = 0; i < n; ++i)
        x[i] = low[i] + lowPhase[i] + state.cutGain * band[i] + high[i];
}

} // namespace rev
