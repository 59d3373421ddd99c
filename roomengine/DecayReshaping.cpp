#include "roomengine/DecayReshaping.h"

#include "rvb/signal/DecayCrossings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev
{
namespace
{

constexpr double ln1000 = 6.907755; // 60 dB of amplitude in nepers
constexpr double bandEdgesHz[] = { 0, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 1e9 };
// log2 of each band's centre: 60 Hz, the geometric centres of the octaves 125-250 .. 8000-16000 Hz,
// and of 16000-20000 Hz.
constexpr double bandCentresLog2[] = { 5.9068904,  7.4657845,  8.4657841,  9.4657841, 10.4657841,
                                       11.4657841, 12.4657841, 13.4657841, 14.126748 };

/** |x|^2 in float; infinite when either component is, even beside a NaN. */
float power (std::complex<float> x)
{
    if (std::isinf (x.real()) || std::isinf (x.imag()))
        return std::numeric_limits<float>::infinity();
    return x.real() * x.real() + x.imag() * x.imag();
}

/** Per frame, the power of both channels summed over bins [firstBin, endBin). */
std::vector<double> frameEnergies (const ShortTimeSpectra& s, int firstBin, int endBin)
{
    std::vector<double> e ((size_t) s.frames, 0.0);
    for (int64_t f = 0; f < s.frames; ++f)
    {
        const auto* x0 = s.frame (0, f);
        const auto* x1 = s.frame (1, f);
        double sum = 0;
        for (int k = firstBin; k < endBin; ++k)
            sum += static_cast<double> (power (x0[k])) + static_cast<double> (power (x1[k]));
        e[(size_t) f] = sum;
    }
    return e;
}

float clampedDecay (float found, float otherwise)
{
    return found > 0 ? std::clamp (found, 0.05f, 30.0f) : otherwise;
}

/** The tail noise's generator: seeded from the settings, so that equal settings give equal noise. */
class TailNoise
{
public:
    TailNoise (float decayPercent, float bassDecayPercent)
        : state (static_cast<uint64_t> (static_cast<int64_t> (decayPercent * 100.0f))
                 + static_cast<uint64_t> (static_cast<int64_t> (bassDecayPercent * 7.0f)) + 0x5EED1234u)
    {
    }

    /** A uniform value in [0, 1). */
    float next()
    {
        state = state * 0x5DEECE66Dull + 11u;
        const auto q = static_cast<uint32_t> (state >> 16);
        return std::min (static_cast<float> (q) * 0x1p-32f, 0.99999988f);
    }

private:
    uint64_t state;
};

struct DecayRates
{
    std::vector<double> measured; // per bin, nepers per second
    std::vector<double> target;
    double largestStretch = 0;    // the largest target / measured time over all bins
};

DecayRates decayRates (const BandDecays& decays, const ShortTimeSpectra& s, double sampleRate, float decayFactor,
                       float dampingFactor, float bassFactor)
{
    DecayRates r;
    r.measured.resize ((size_t) s.bins);
    r.target.resize ((size_t) s.bins);
    for (int k = 0; k < s.bins; ++k)
    {
        const double frequency = std::max (20.0, k * sampleRate / s.fftSize);
        const float measured = decays.at (frequency);
        const float target = targetDecayTime (measured, frequency, decayFactor, dampingFactor, bassFactor);
        r.measured[(size_t) k] = ln1000 / measured;
        r.target[(size_t) k] = ln1000 / target;
        r.largestStretch = std::max (r.largestStretch, static_cast<double> (target) / measured);
    }
    return r;
}

/** The last frame from `a` + 3 on whose energy is within 50 dB of the loudest frame. */
int64_t lastLoudFrame (const std::vector<double>& e, int64_t a)
{
    const int64_t frames = static_cast<int64_t> (e.size());
    const double threshold = 1e-5 * *std::max_element (e.begin(), e.end());
    for (int64_t f = frames - 1; f >= a + 3; --f)
        if (e[(size_t) f] >= threshold)
            return f;
    return std::min (frames - 1, a + 2);
}

/** Each frame after the start frame raised or lowered so that every bin decays at its target rate.

    Raising assumes that a bin's content decays at its band's measured rate. Where it does not (a
    recording's noise floor, or a band-limited top octave holding only rounding noise), raising it
    at the lengthened rate grows it without bound: a 0.1-s room with a -80 dB floor reaches 1e35 and
    overflows within 3 s at decay 200 %, and a raised floor also hides the tail's true end from the
    continuation. Short rooms whose decay the frames measure a little short overshoot the same way.
    So after the early part (80 ms from the start frame), a bin never rises above twice its loudest
    changed level in the early part, falling at its target rate from the end of it. Content that does
    decay at its measured rate stays below that line; a bin silent all through the early part is left
    alone. */
void changeDecay (ShortTimeSpectra& s, const DecayRates& rates, int64_t a, float h)
{
    const int64_t earlyFrames = static_cast<int64_t> (std::ceil (0.08 / h));
    const int64_t earlyEnd = a + earlyFrames; // last frame of the early part
    std::vector<float> earlyPeak ((size_t) s.bins, 0.0f);
    for (int64_t f = std::max<int64_t> (a, 0); f < s.frames; ++f)
    {
        const auto t = static_cast<double> (static_cast<float> (f - a) * h);
        const double sinceEarly = static_cast<double> (static_cast<float> (f - earlyEnd) * h);
        auto* x0 = s.frame (0, f);
        auto* x1 = s.frame (1, f);
        for (int k = 0; k < s.bins; ++k)
        {
            const float magnitude = std::max (std::abs (x0[k]), std::abs (x1[k]));
            if (magnitude == 0)
                continue; // silence stays silent
            double exponent = (rates.measured[(size_t) k] - rates.target[(size_t) k]) * t;
            if (f > earlyEnd && earlyPeak[(size_t) k] > 0)
            {
                const double excess = std::log (static_cast<double> (magnitude)) + exponent
                                    - (std::log (2.0 * earlyPeak[(size_t) k]) - rates.target[(size_t) k] * sinceEarly);
                if (excess > 0)
                    exponent -= excess;
            }
            const double g = std::exp (exponent);
            x0[k] = { static_cast<float> (x0[k].real() * g), static_cast<float> (x0[k].imag() * g) };
            x1[k] = { static_cast<float> (x1[k].real() * g), static_cast<float> (x1[k].imag() * g) };
            if (f <= earlyEnd)
                earlyPeak[(size_t) k] = std::max (earlyPeak[(size_t) k], static_cast<float> (magnitude * g));
        }
    }
}

/** Crossfades the recorded tail from frame `x` - 6 on into noise with its average spectrum, decaying
    at the target rates, and adds frames until the loudest bin reaches about -90 dB (at most
    max(30 s, 4 x the response's length)). */
void continueTail (ShortTimeSpectra& s, const DecayRates& rates, int64_t a, float h, int64_t x, double seconds,
                   float decayPercent, float bassDecayPercent)
{
    const int64_t recordedFrames = s.frames;
    const int64_t r0 = std::max (x - 14, a);
    const int64_t r1 = std::max (r0 + 1, x - 6);
    std::array<std::vector<float>, 2> reference;
    for (int c = 0; c < 2; ++c)
    {
        reference[(size_t) c].resize ((size_t) s.bins);
        for (int k = 0; k < s.bins; ++k)
        {
            double sum = 0;
            for (int64_t f = r0; f < r1; ++f)
                sum += std::abs (s.frame (c, f)[k]);
            reference[(size_t) c][(size_t) k] = static_cast<float> (sum / static_cast<double> (r1 - r0));
        }
    }
    const double tRef = ((r0 + r1) / 2.0 - static_cast<double> (a)) * h;

    float loudest = 0;
    for (int c = 0; c < 2; ++c)
        for (int64_t f = a; f < recordedFrames; ++f)
            for (int k = 0; k < s.bins; ++k)
                loudest = std::max (loudest, std::abs (s.frame (c, f)[k]));
    const float floor = 3e-5f * loudest;

    double tMax = tRef;
    for (int k = 0; k < s.bins; ++k)
    {
        const float m = std::max (reference[0][(size_t) k], reference[1][(size_t) k]);
        if (m > floor)
            tMax = std::max (tMax, std::log (m / floor) / rates.target[(size_t) k] + tRef);
    }
    const double tEnd = std::min (std::max (30.0, 4.0 * seconds), tMax);
    s.resizeFrames (std::max (recordedFrames, static_cast<int64_t> (std::ceil (tEnd / h)) + a + 2));

    TailNoise noise (decayPercent, bassDecayPercent);
    const int64_t fadeStart = x - 6;
    for (int64_t f = fadeStart; f < s.frames; ++f)
    {
        const double fade = std::min (1.0, static_cast<double> (f - fadeStart) / 6.0);
        const double theta = fade * juce::MathConstants<double>::halfPi;
        const auto noiseWeight = static_cast<float> (std::sin (theta));
        // Once the fade is complete the recorded frame is gone: cos(pi/2) computes to 6e-17, which
        // would keep a trace of frames the decay change may have raised past any sensible level.
        const bool keepOld = f < recordedFrames && fade < 1.0;
        const auto oldWeight = keepOld ? static_cast<float> (std::cos (theta)) : 0.0f;
        const double t = static_cast<double> (static_cast<float> (f - a) * h) - tRef;
        for (int c = 0; c < 2; ++c)
        {
            auto* frame = s.frame (c, f);
            for (int k = 0; k < s.bins; ++k)
            {
                const auto amplitude = static_cast<float> (2.0 * reference[(size_t) c][(size_t) k]
                                                           * std::exp (-rates.target[(size_t) k] * t));
                const float phase = 6.2831855f * noise.next();
                float re = amplitude * std::cos (phase);
                float im = amplitude * std::sin (phase);
                re = std::isnan (re) ? 0.0f : re;
                im = std::isnan (im) ? 0.0f : im;
                const std::complex<float> old = keepOld ? frame[k] : std::complex<float> {};
                frame[k] = { re * noiseWeight + old.real() * oldWeight, im * noiseWeight + old.imag() * oldWeight };
            }
        }
    }
}

} // namespace

float frameDecayTime (const std::vector<double>& energies, int64_t a, float hopSeconds)
{
    const int64_t frames = static_cast<int64_t> (energies.size());
    if (frames == 0 || a >= frames)
        return -1;
    a = std::max<int64_t> (a, 0);
    const auto energyAt = [&energies, a] (int64_t i) { return energies[static_cast<size_t> (a + i)]; };
    const double decay = rvb::DecayCrossings::ofEnergies (energyAt, frames - a, 1.0 / static_cast<double> (hopSeconds)).decayTime();
    return decay > 0 ? static_cast<float> (decay) : -1.0f;
}

BandDecays BandDecays::measure (const ShortTimeSpectra& s, int64_t startFrame, double sampleRate, int64_t n)
{
    const float h = static_cast<float> (s.hop / sampleRate);
    BandDecays d;
    d.overall = clampedDecay (frameDecayTime (frameEnergies (s, 0, s.bins), startFrame, h),
                              static_cast<float> (std::max (0.05, n / sampleRate)));
    const int lastBin = s.fftSize / 2;
    for (int b = 0; b < bandCount; ++b)
    {
        const int first = std::clamp (static_cast<int> (std::floor (bandEdgesHz[b] / sampleRate * s.fftSize)), 0, lastBin);
        const double top = std::ceil (bandEdgesHz[b + 1] / sampleRate * s.fftSize);
        const int end = top <= first ? first + 1 : static_cast<int> (std::min<double> (top, lastBin + 1));
        d.bands[(size_t) b] = clampedDecay (frameDecayTime (frameEnergies (s, first, end), startFrame, h), d.overall);
    }
    return d;
}

float BandDecays::at (double frequencyHz) const
{
    const double lambda = std::log2 (std::max (20.0, frequencyHz));
    for (int j = 1; j < bandCount; ++j)
    {
        if (lambda > bandCentresLog2[j])
            continue;
        const double span = std::max (bandCentresLog2[j] - bandCentresLog2[j - 1], 0.001);
        const double phi = std::clamp ((lambda - bandCentresLog2[j - 1]) / span, 0.0, 1.0);
        const double lower = std::log (bands[(size_t) j - 1]);
        return static_cast<float> (std::exp (lower + (std::log (bands[(size_t) j]) - lower) * phi));
    }
    return bands[bandCount - 1];
}

float targetDecayTime (float measuredSeconds, double frequencyHz, float decayFactor, float dampingFactor,
                       float bassFactor)
{
    const double f = std::max (20.0, frequencyHz);
    const double highs = std::clamp (std::log2 (f / 1500.0) / 2.7369657, 0.0, 1.0);
    const double damping = 1.0 / (1.0 + 3.0 * dampingFactor * highs);
    const double lows = std::clamp (0.5 * std::log2 (600.0 / f), 0.0, 1.0);
    const double bass = std::pow (static_cast<double> (bassFactor), lows);
    return static_cast<float> (std::clamp (decayFactor * static_cast<double> (measuredSeconds) * damping * bass, 0.03, 60.0));
}

juce::AudioBuffer<float> reshapeDecayUntrimmed (const juce::AudioBuffer<float>& buffer, int64_t onset,
                                                double sampleRate, float decayFactor, float dampingFactor,
                                                float bassFactor, float decayPercent, float bassDecayPercent)
{
    const int64_t n = buffer.getNumSamples();
    auto spectra = ShortTimeSpectra::analyse (buffer, ShortTimeSpectra::fftSizeFor (sampleRate));
    const int64_t a = std::clamp<int64_t> ((onset + spectra.fftSize / 2) / spectra.hop, 0, spectra.frames - 1);
    const float h = static_cast<float> (spectra.hop / sampleRate);

    const auto decays = BandDecays::measure (spectra, a, sampleRate, n);
    const auto rates = decayRates (decays, spectra, sampleRate, decayFactor, dampingFactor, bassFactor);
    const int64_t lastLoud = lastLoudFrame (frameEnergies (spectra, 0, spectra.bins), a);
    const bool continued = rates.largestStretch > 1.02 && lastLoud > a + 12;

    changeDecay (spectra, rates, a, h);
    if (continued)
        continueTail (spectra, rates, a, h, std::max (lastLoud + 1 - 5, a + 10), n / sampleRate, decayPercent,
                      bassDecayPercent);
    return spectra.synthesise();
}

void trimSilentTail (juce::AudioBuffer<float>& buffer, int64_t onset)
{
    const int channels = buffer.getNumChannels();
    float peak = 0;
    for (int c = 0; c < channels; ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    const float threshold = 1e-5f * peak;
    auto silentAt = [&] (int64_t i) {
        for (int c = 0; c < channels; ++c)
            if (! (std::abs (buffer.getSample (c, static_cast<int> (i))) < threshold))
                return false;
        return true;
    };
    int64_t length = buffer.getNumSamples();
    while (length > onset + 16 && silentAt (length - 1))
        --length;
    buffer.setSize (channels, static_cast<int> (length), true);
}

juce::AudioBuffer<float> reshapeDecay (const juce::AudioBuffer<float>& buffer, int64_t onset, double sampleRate,
                                       float decayFactor, float dampingFactor, float bassFactor,
                                       float decayPercent, float bassDecayPercent)
{
    auto out = reshapeDecayUntrimmed (buffer, onset, sampleRate, decayFactor, dampingFactor, bassFactor,
                                      decayPercent, bassDecayPercent);
    trimSilentTail (out, onset);
    return out;
}

} // namespace rev
