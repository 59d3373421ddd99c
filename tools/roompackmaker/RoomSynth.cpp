/*
 * Turns a room recipe into a two-channel impulse response. What does not depend on the decay
 * scale, the band-split noises and the reflections, is made once into Parts. writeTail then shapes
 * it for one decay scale, and the calibration in synthesiseRoom builds a whole new buffer for each
 * scale it tries and keeps the one whose measured decay is nearest the target. Reversal and the
 * final gain come after that, so the measurement sees the decay running forwards. Random numbers
 * come from separate streams of one seed: 0 and 1 for the noises, 100 and up for the reflections.
 */
#include "tools/roompackmaker/RoomSynth.h"

#include "rooms/IrAnalysis.h"
#include "rvb/signal/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace roompack
{
namespace
{
constexpr double ln1000 = 6.907755278982137;   // 60 dB of amplitude
constexpr int maxBands = 8;
constexpr double closeEnough = 0.01;   // of the target decay time
constexpr int scanSteps = 12;

/** SplitMix64: the same numbers on every platform for a seed. */
class Noise
{
public:
    // The odd multiplier maps different streams to different values, so one seed gives each stream
    // its own starting state.
    Noise (uint64_t seed, uint64_t stream) : state (seed * 0x9E3779B97F4A7C15ull ^ (stream + 1) * 0xD1B54A32D192ED03ull) {}

    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in (0, 1). */
    double uniform() { return (static_cast<double> (next() >> 11) + 0.5) / 9007199254740992.0; }

    /** Standard normal (Box-Muller). */
    double gauss() { return std::sqrt (-2 * std::log (uniform())) * std::cos (2 * std::numbers::pi * uniform()); }

private:
    uint64_t state;
};

struct Band
{
    double centre = 0;
    double decayFactor = 1;   // the band's decay time relative to the room's
    double gain = 1;
};

// Centres double from 125 Hz up to 16 kHz at most. At 44100 Hz the limit is 19845 Hz and all eight
// bands fit; at 22050 Hz it is 9922.5 Hz and the last band is 8 kHz.
std::vector<Band> bandsFor (const RoomRecipe& room, double rate)
{
    std::vector<Band> bands;
    for (int b = 0; b < maxBands; ++b)
    {
        const double fc = 125.0 * std::pow (2.0, b);
        // Band 0 is kept at any rate, so the list is never empty.
        if (b > 0 && fc >= 0.45 * rate)
            break;
        Band band;
        band.centre = fc;
        const double dark = 1 - room.brightness;
        // At 125 Hz the factor is 1 + 0.1 * 2 = 1.2. At 4 kHz it is 1 / 2.2, about 0.45, for
        // brightness 0 and 1 / 1.1, about 0.91, for brightness 1.
        band.decayFactor = fc <= 500 ? 1 + 0.1 * std::log2 (500 / fc) : fc <= 1000 ? 1 : 1 / (1 + (0.05 + 0.55 * dark) * std::log2 (fc / 1000));
        // Brightness 0 takes off 3 dB per octave above 1 kHz, brightness 1 adds 1 dB. This comes
        // on top of the square root below, which offsets the doubling of white noise power from
        // one octave to the next.
        const double tiltDb = fc > 1000 ? (4 * dark - 1) * std::log2 (fc / 1000) : 0;
        band.gain = std::sqrt (1000 / fc) * std::pow (10.0, -tiltDb / 20);
        bands.push_back (band);
    }
    return bands;
}

/** How much of frequency f band b of `count` takes: cos² over one octave each side of its centre;
    the outer bands take everything beyond them. The weights of neighbouring bands add up to 1. */
double bandWeight (double f, const std::vector<Band>& bands, size_t b)
{
    // Frequencies under 1 Hz, the DC bin among them, count as 1 Hz to keep the logarithm finite.
    const double d = std::log2 (std::max (f, 1.0) / bands[b].centre);
    if ((b == 0 && d <= 0) || (b + 1 == bands.size() && d >= 0))
        return 1;
    if (std::abs (d) >= 1)
        return 0;
    // Between two centres the distances to them differ by one octave, so the weights are cos² and
    // sin² of the same angle. Halfway, each is 0.5.
    const double c = std::cos (std::numbers::pi * d / 2);
    return c * c;
}

/** Band-split noise: signals[band][i] for `frames` samples of seeded white noise. */
std::vector<std::vector<float>> bandNoise (const std::vector<Band>& bands, int frames, double rate, uint64_t seed, uint64_t stream)
{
    // The transform takes the next power of two, with zeros behind the noise: 1000 frames give
    // 1024.
    int32_t size = 1;
    while (size < frames)
        size *= 2;
    Noise noise (seed, stream);
    std::vector<double> signal (static_cast<size_t> (size), 0.0);
    for (int i = 0; i < frames; ++i)
        signal[static_cast<size_t> (i)] = noise.gauss();
    rvb::RealFftDouble fft;
    fft.reset (size);
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (fft.bins)), part (spectrum.size());
    fft.forward (signal.data(), spectrum.data());

    std::vector<std::vector<float>> out (bands.size(), std::vector<float> (static_cast<size_t> (frames)));
    for (size_t b = 0; b < bands.size(); ++b)
    {
        // The weights are real and leave the phase alone, so the bands added together give the
        // white noise back.
        for (size_t k = 0; k < spectrum.size(); ++k)
            part[k] = spectrum[k] * bandWeight (static_cast<double> (k) * rate / size, bands, b);
        fft.inverse (part.data(), signal.data(), 1.0 / size);
        std::copy (signal.begin(), signal.begin() + frames, out[b].begin());
    }
    return out;
}

struct Reflection
{
    int at = 0;
    float gain = 0;
};

// Each reflection draws delay, sign and gain in this order. Changing the order or the number of
// draws changes the rooms that existing seeds give.
std::vector<Reflection> reflectionsFor (const RoomRecipe& room, double rate, int channel)
{
    // Nearly mono rooms share their reflections; wider ones get their own per channel.
    Noise noise (room.seed, room.width < 0.3 ? 100 : 100 + static_cast<uint64_t> (channel));
    // The latest delay grows from 8 ms to 33 ms at a decay time of 3 s and stays there; 1.5 s
    // gives 20.5 ms.
    const double latest = 0.008 + 0.025 * std::min (room.rt60, 3.0) / 3;
    std::vector<Reflection> reflections;
    for (int k = 0; k < 6; ++k)
    {
        const double delay = 0.001 + noise.uniform() * (latest - 0.001);
        const double sign = noise.uniform() < 0.5 ? -1 : 1;
        // The first gain lies between 0.35 and 0.6, the sixth between about 0.13 and 0.23. k is
        // the order of drawing, not of arrival, because the delays are random.
        const double gain = (0.35 + 0.25 * noise.uniform()) * (1 - k / 8.0) * sign;
        reflections.push_back ({ static_cast<int> (std::lround (delay * rate)), static_cast<float> (gain) });
    }
    return reflections;
}

/** Everything of a room that does not depend on its decay scale, made once for the calibration. */
struct Parts
{
    std::vector<Band> bands;
    std::array<std::vector<std::vector<float>>, 2> noise;   // two independent band-split noises
    std::array<std::vector<Reflection>, 2> reflections;
    double tailScale = 1;
    int predelay = 0;
    int frames = 0;
};

/** One channel's tail (after the pre-delay) for decay scale `t60`. */
void writeTail (const RoomRecipe& room, const Parts& parts, double rate, double t60, int channel, float* out)
{
    const int tail = parts.frames - parts.predelay;
    // The squares of related and own add up to 1, so the second channel is as loud as the first at
    // each width: 0.4 gives 0.6 and 0.8. The max keeps the root real if the width leaves 0 to 1.
    const double related = 1 - room.width;
    const double own = std::sqrt (std::max (0.0, 1 - related * related));
    const bool swells = room.reverse == Reverse::swell;
    const double peakAt = 0.45 * tail;
    // A decay scale of 1 s fades in over 28 ms; from 1.6 s on it is 40 ms.
    const double fadeIn = std::min (0.04, 0.008 + 0.02 * t60) * rate;
    std::fill (out, out + tail, 0.0f);
    for (size_t b = 0; b < parts.bands.size(); ++b)
    {
        // The factor per sample that lowers the level by 60 dB over the band's decay time: at
        // 48000 Hz and 1 s, about 0.999856.
        const double perSample = std::exp (-ln1000 / (rate * t60 * parts.bands[b].decayFactor));
        const double gain = parts.bands[b].gain * parts.tailScale;
        const float* first = parts.noise[0][b].data();
        const float* second = parts.noise[1][b].data();
        // In a swelling room the level is held at 1 until peakAt, where the squared rise also
        // reaches 1, so the decay joins on without a step.
        double level = 1;
        for (int i = 0; i < tail; ++i)
        {
            const double x = channel == 0 ? first[i] : related * first[i] + own * second[i];
            double shape = level;
            if (swells)
                shape = i < peakAt ? (i / peakAt) * (i / peakAt) : level;
            out[i] += static_cast<float> (gain * shape * x);
            if (! swells || i >= peakAt)
                level *= perSample;
        }
    }
    if (swells)
        return;
    for (int i = 0; i < std::min<int> (tail, static_cast<int> (fadeIn)); ++i)
        out[i] *= static_cast<float> (0.5 - 0.5 * std::cos (std::numbers::pi * i / fadeIn));
    // The direct sound comes after the fade-in, which multiplies out[0] by 0 and would erase it.
    out[0] += 1.0f;
    for (const auto& r : parts.reflections[static_cast<size_t> (channel)])
        if (r.at < tail)
            out[r.at] += r.gain;
}

juce::AudioBuffer<float> build (const RoomRecipe& room, const Parts& parts, double rate, double t60)
{
    juce::AudioBuffer<float> samples (2, parts.frames);
    // The buffer starts uninitialised and writeTail fills just the part after the pre-delay, so
    // the silence in front comes from here.
    samples.clear();
    for (int c = 0; c < 2; ++c)
        writeTail (room, parts, rate, t60, c, samples.getWritePointer (c, parts.predelay));
    return samples;
}

double meanSquare (const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double> (v) * v;
    return x.empty() ? 0 : sum / static_cast<double> (x.size());
}
} // namespace

int roomFrames (const RoomRecipe& room, double rate, double maxLength)
{
    double seconds = room.length;
    // A swelling room with 20 ms pre-delay and 1.5 s decay gets 0.02 + 3 + 0.1 = 3.12 s.
    if (seconds <= 0)
        seconds = room.predelayMs / 1000 + (room.reverse == Reverse::swell ? 2 : 1) * room.rt60 + 0.1;
    if (maxLength > 0)
        seconds = std::min (seconds, maxLength);
    return std::max (1, static_cast<int> (std::lround (seconds * rate)));
}

juce::AudioBuffer<float> synthesiseRoom (const RoomRecipe& room, double rate, double maxLength)
{
    Parts parts;
    parts.frames = roomFrames (room, rate, maxLength);
    // Leaves at least one frame of tail, however long the pre-delay.
    parts.predelay = std::min (parts.frames - 1, static_cast<int> (std::lround (room.predelayMs * rate / 1000)));
    parts.bands = bandsFor (room, rate);
    const int tail = parts.frames - parts.predelay;
    for (int k = 0; k < 2; ++k)
        parts.noise[static_cast<size_t> (k)] = bandNoise (parts.bands, tail, rate, room.seed, static_cast<uint64_t> (k));
    for (int c = 0; c < 2; ++c)
        parts.reflections[static_cast<size_t> (c)] = reflectionsFor (room, rate, c);
    // The bands' power before any decay, which sets a scale that brings the tail to an RMS of
    // about 0.3 beside the direct sound of 1.
    double start = 0;
    for (size_t b = 0; b < parts.bands.size(); ++b)
        start += parts.bands[b].gain * parts.bands[b].gain * meanSquare (parts.noise[0][b]);
    parts.tailScale = 0.3 / std::sqrt (std::max (start, 1e-30));

    // The measured decay time grows with the decay scale, but in steps: its -5 and -25 dB points
    // jump between the peaks of the noise. A few proportional steps come near the target; a scan
    // around the best scale then finds one whose measure lies close to it.
    struct Try { double t60; double miss; };
    // The huge first miss lets even a measured time of 0, whose miss is 1, fill the samples.
    Try best { room.rt60, 1e9 };
    juce::AudioBuffer<float> samples;
    const auto attempt = [&] (double t60) {
        auto candidate = build (room, parts, rate, t60);
        const double measured = rev::irDecayTime (candidate, rate);
        const double miss = std::abs (measured / room.rt60 - 1);
        if (miss < best.miss)
        {
            best = { t60, miss };
            samples = std::move (candidate);
        }
        return measured;
    };
    double t60 = room.rt60;
    for (int step = 0; step < 4 && best.miss > closeEnough; ++step)
    {
        const double measured = attempt (t60);
        // Written this way round to catch NaN too. Otherwise a target of 2 s that measures 1.6 s
        // at scale 2 leads to scale 2.5.
        if (! (measured > 0))
            break;
        t60 = std::clamp (t60 * room.rt60 / measured, 0.01, 120.0);
    }
    // Copied, because attempt moves best.t60 during the scan. The scan runs from 0.85 to 1.15
    // times this scale in steps of 1.25 %.
    const double centre = best.t60;
    for (int k = -scanSteps; k <= scanSteps && best.miss > closeEnough; ++k)
        attempt (centre * (1 + 0.15 * k / scanSteps));

    // The pre-delay stays in front, and the direct sound becomes the last frame.
    if (room.reverse == Reverse::yes)
        for (int c = 0; c < 2; ++c)
        {
            float* s = samples.getWritePointer (c, parts.predelay);
            std::reverse (s, s + tail);
        }
    // One peak over both channels gives one gain, which keeps their balance; a silent room is left
    // as it is.
    const float peak = samples.getMagnitude (0, samples.getNumSamples());
    if (peak > 0)
        samples.applyGain (0.9f / peak);
    return samples;
}

} // namespace roompack
