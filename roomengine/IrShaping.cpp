/*
 * Turns a loaded room response into a finished stereo one for the engine's sample rate. shapeIr
 * passes one working buffer through resampling, decay reshaping, early/late balance, attack,
 * length cut, reversal and gain, in that order. The onset found after resampling anchors the steps
 * after it, so it must be measured before them. The level, brightness and decay figures are taken
 * last, from a mono mix of the finished samples.
 */
#include "roomengine/IrShaping.h"

#include "roomengine/DecayReshaping.h"
#include "roomengine/SincResampling.h"
#include "rvb/signal/DecayCrossings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rev
{
namespace
{

constexpr int slotCount = 256;
constexpr double pi = juce::MathConstants<double>::pi;

/** Channel 0 and the second channel (the first again for mono) of the source; zeros when it is marked
    clear or has no channels. */
juce::AudioBuffer<float> stereoCopy (const juce::AudioBuffer<float>& source)
{
    const int n = source.getNumSamples();
    juce::AudioBuffer<float> work (2, n);
    if (source.getNumChannels() == 0 || source.hasBeenCleared())
    {
        work.clear();
        return work;
    }
    work.copyFrom (0, 0, source, 0, 0, n);
    work.copyFrom (1, 0, source, std::min (2, source.getNumChannels()) - 1, 0, n);
    return work;
}

/** The first sample where either channel rises above 5 % of the buffer's peak; 0 for silence. */
int64_t onsetOf (const juce::AudioBuffer<float>& work)
{
    const float* left = work.getReadPointer (0);
    const float* right = work.getReadPointer (1);
    const int64_t n = work.getNumSamples();
    const int64_t onset = rvb::onsetOf ([left, right] (int64_t k) { return std::max (std::abs (left[k]), std::abs (right[k])); }, n);
    // A result outside the buffer means no onset was found; 0 keeps the later index arithmetic in
    // range.
    return onset < n ? onset : 0;
}

/** The sum of squares of both channels, divided by 2. */
double energyPerChannel (const juce::AudioBuffer<float>& work)
{
    double sum = 0;
    for (int c = 0; c < 2; ++c)
    {
        const float* v = work.getReadPointer (c);
        for (int k = 0; k < work.getNumSamples(); ++k)
            sum += static_cast<double> (v[k]) * v[k];
    }
    return sum / 2;
}

/** Multiplies both channels' sample k by gainAt(k) for k in [from, to). */
template <typename Gain>
void applyGain (juce::AudioBuffer<float>& work, int64_t from, int64_t to, Gain gainAt)
{
    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);
    for (int64_t k = from; k < to; ++k)
    {
        const auto g = static_cast<float> (gainAt (k));
        left[k] *= g;
        right[k] *= g;
    }
}

// Rises smoothly from 0 at u = 0 through 0.5 at the middle to 1 at u = 1. The clamp lets callers
// pass positions outside their fade and get the flat ends.
double raisedCosine (double u)
{
    return 0.5 - 0.5 * std::cos (pi * std::clamp (u, 0.0, 1.0));
}

// Only ever lowers one side: a setting of +40 scales the early part by about 0.6 and leaves the
// late part at 1, and -40 does the reverse. The change is spread over 20 ms centred on earlyEnd,
// at 48 kHz from 480 samples before it to 480 after.
void balanceEarlyAndLate (juce::AudioBuffer<float>& work, float earlyLate, int64_t earlyEnd, double sampleRate)
{
    const int64_t n = work.getNumSamples();
    if (! (std::abs (earlyLate) > 0.5f) || n == 0)
        return;
    const double b = earlyLate / 100.0f;
    const double early = b > 0 ? 1 - b : 1;
    const double late = b < 0 ? 1 + b : 1;
    const int64_t fade = std::max<int64_t> (1, static_cast<int64_t> (0.02 * sampleRate));
    applyGain (work, 0, n, [&] (int64_t k) {
        const double u = static_cast<double> (k + fade / 2 - earlyEnd) / static_cast<double> (fade);
        return early + (late - early) * raisedCosine (u);
    });
}

// Silences everything before the onset, then fades in. For 10 ms at 48 kHz the ramp is 480
// samples: the gain is 0 at the onset, 0.5 at onset + 240 and 1 at onset + 480.
void softenAttack (juce::AudioBuffer<float>& work, float attackMs, int64_t onset, double sampleRate)
{
    const int64_t n = work.getNumSamples();
    if (! (attackMs > 0.5f) || n == 0)
        return;
    const int64_t ramp = std::max<int64_t> (1, static_cast<int64_t> (attackMs * 0.001 * sampleRate));
    // The factor reaches 1 at onset + ramp; everything after is left as it is.
    const int64_t end = std::min (n, onset + ramp + 1);
    applyGain (work, 0, end, [&] (int64_t k) {
        return k < onset ? 0.0 : raisedCosine (static_cast<double> (k - onset) / static_cast<double> (ramp));
    });
}

// The percentage applies to the samples after the onset, of which at least 32 are kept if there
// are that many. With 10000 samples, onset 1000 and 50 %, 4500 are kept, so the end is 5500; the
// last fifth, 900 samples from 4600 on, fades out.
void cutLength (juce::AudioBuffer<float>& work, float lengthPercent, int64_t onset)
{
    if (! (lengthPercent < 99.5f))
        return;
    const int64_t n = work.getNumSamples();
    const auto kept = static_cast<int64_t> (lengthPercent * static_cast<float> (n - onset) / 100.0f);
    int64_t end = std::max (onset + kept, onset + 32);
    const int64_t fade = std::max<int64_t> (32, static_cast<int64_t> (static_cast<double> (end - onset) * 0.2));
    // The minimum of 32 samples can reach past the buffer, so the end is limited before anything
    // is indexed with it.
    end = std::min (end, n);
    const int64_t start = std::max<int64_t> (0, end - fade);
    applyGain (work, start, end, [&] (int64_t k) {
        return 1.0 - raisedCosine (static_cast<double> (k - start) / static_cast<double> (fade));
    });
    // The last argument keeps the existing samples while the buffer shrinks.
    work.setSize (2, static_cast<int> (end), true);
}

void reverseInPlace (juce::AudioBuffer<float>& work)
{
    for (int c = 0; c < 2; ++c)
    {
        float* s = work.getWritePointer (c);
        std::reverse (s, s + work.getNumSamples());
    }
}

/** T60 from the backward-integrated energy of `mono` from `start` on (rvb::DecayCrossings), else
    the length; 0 for 8 samples or fewer, or none of energy. */
float decayTimeOf (const std::vector<float>& mono, int64_t start, double sampleRate)
{
    const auto n = static_cast<int64_t> (mono.size());
    if (start + 8 >= n)
        return 0;
    const auto energyAt = [&mono, start] (int64_t j) {
        const double v = mono[static_cast<size_t> (start + j)];
        return v * v;
    };
    if (std::all_of (mono.begin() + start, mono.end(), [] (float v) { return v == 0.0f; }))
        return 0;
    const double decay = rvb::DecayCrossings::ofEnergies (energyAt, n - start, sampleRate).decayTime();
    return static_cast<float> (decay > 0 ? decay : static_cast<double> (n - start) / sampleRate);
}

/** Level (dB below the loudest slot, at least -90) and brightness of 256 equal slots of `mono`. */
void measureSlots (const std::vector<float>& mono, double sampleRate, ShapedIr& out)
{
    const auto n = static_cast<int64_t> (mono.size());
    out.envelopeDb.assign (slotCount, -90.0f);
    out.brightnessHz.assign (slotCount, 0.0f);
    float loudest = -200;
    for (int64_t b = 0; b < slotCount; ++b)
    {
        // Integer bounds spread the remainder over the slots: 1000 samples give 0..2, then 3..6.
        // Below 256 samples neighbouring slots share a sample, because each covers at least one.
        const int64_t first = b * n / slotCount;
        const int64_t last = std::max (first + 1, (b + 1) * n / slotCount);
        double q = 0, delta = 0;
        // Starts from the sample before the slot, so the slot's edge does not count as a jump and
        // raise the brightness.
        float previous = first > 0 ? mono[(size_t) first - 1] : 0.0f;
        for (int64_t k = first; k < std::min (last, n); ++k)
        {
            const float m = mono[(size_t) k];
            q += static_cast<double> (m) * m;
            delta += static_cast<double> (m - previous) * (m - previous);
            previous = m;
        }
        const double rms = std::sqrt (q / static_cast<double> (std::max<int64_t> (1, last - first)));
        const auto level = rms > 0 ? static_cast<float> (std::max (20.0 * std::log10 (rms), -200.0)) : -200.0f;
        out.envelopeDb[(size_t) b] = level;
        loudest = std::max (loudest, level);
        // The RMS of a sine's first difference is 2 sin(pi f / sr) times its RMS.
        const double v = q > 1e-20 ? std::clamp (0.5 * std::sqrt (delta / q), 0.0, 1.0) : 0.0;
        // Solves that relation for f. A 12 kHz sine at 48 kHz has a ratio of 1.414, so v is 0.707,
        // its arcsine pi / 4, and the result 12000 Hz. Slots with next to no energy give 0.
        out.brightnessHz[(size_t) b] = static_cast<float> (sampleRate * std::asin (v) / pi);
    }
    // Makes the levels relative: with the loudest slot at -12 dB, one at -18 dB becomes -6 dB.
    for (auto& level : out.envelopeDb)
        level = std::max (level - loudest, -90.0f);
}

} // namespace

ShapedIr shapeIr (const juce::AudioBuffer<float>& source, double irRate, double sampleRate, const IrShape& shape)
{
    ShapedIr out;
    out.sampleRate = sampleRate;

    auto work = stereoCopy (source);
    const float s = std::clamp (shape.size / 100.0f, 0.5f, 2.0f);
    // One resampling does both the rate conversion and the size: 44.1 kHz to 48 kHz at size 150
    // gives about 1.633, which plays back 1.5 times as long. A ratio of 1 skips it and leaves the
    // samples untouched.
    const double ratio = sampleRate / irRate * s;
    if (work.getNumSamples() > 0 && std::abs (ratio - 1) >= 1e-9)
        work = resampleBySinc (work, ratio);

    // Taken before the other settings act, so the gain below does not make up for what they add or
    // remove.
    const double energy = energyPerChannel (work);
    int64_t onset = onsetOf (work);

    const float decay = shape.decay / 100.0f, damping = shape.damping / 100.0f, bass = shape.bassDecay / 100.0f;
    // Neutral settings skip the costly spectral pass and leave the samples exactly as they are.
    if (std::abs (decay - 1) >= 1e-4f || damping >= 1e-4f || std::abs (bass - 1) >= 1e-4f)
        work = reshapeDecay (work, onset, sampleRate, decay, damping, bass, shape.decay, shape.bassDecay);

    // The early part is 80 ms scaled by the size, so about 120 ms at size 150. It is limited by
    // the length after reshaping, which can differ from the one before.
    const int64_t earlyEnd = std::min<int64_t> (work.getNumSamples(),
                                                onset + static_cast<int64_t> (static_cast<float> (0.08 * s) * sampleRate));
    balanceEarlyAndLate (work, shape.earlyLate, earlyEnd, sampleRate);
    softenAttack (work, shape.attackMs, onset, sampleRate);
    cutLength (work, shape.length, onset);
    // Comes after the steps that count from the onset, since their positions refer to the forward
    // response; the onset is then found again.
    if (shape.reverse)
    {
        reverseInPlace (work);
        onset = onsetOf (work);
    }

    // Brings the energy per channel measured above to 0.25: an energy of 4 gives a gain of 0.25,
    // and 4 x 0.25 squared is 0.25. Silence gets 1, which avoids dividing by zero.
    out.gain = energy > 0 ? 0.5f / static_cast<float> (std::sqrt (energy)) : 1.0f;
    work.applyGain (out.gain);

    const int64_t n = work.getNumSamples();
    std::vector<float> mono ((size_t) n);
    for (int64_t k = 0; k < n; ++k)
        mono[(size_t) k] = (work.getSample (0, (int) k) + work.getSample (1, (int) k)) * 0.5f;
    out.onset = static_cast<float> (static_cast<double> (onset) / sampleRate);
    out.earlyEnd = static_cast<float> (static_cast<double> (earlyEnd) / sampleRate);
    out.duration = static_cast<float> (static_cast<double> (n) / sampleRate);
    out.decayTime = decayTimeOf (mono, shape.reverse ? 0 : onset, sampleRate);
    measureSlots (mono, sampleRate, out);
    out.samples = std::move (work);
    return out;
}

} // namespace rev
