/*
 * Measures a room impulse response and fills a record with its decay, brightness, stereo spread
 * and level outline. The signal is folded to mono first, and the onset found there sets where the
 * decay and brightness measurements begin; the envelope covers the whole mono signal, and the
 * spread reads the two original channels. irDecayTime runs the same mono, onset and decay steps
 * alone, so it matches the rt60 of a full analysis.
 */
#include "rooms/IrAnalysis.h"

#include "rooms/IrFeatures.h"
#include "rvb/signal/DecayCrossings.h"
#include "rvb/signal/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace rev
{

namespace
{
/** The loudest stretch from this one on marks a room that swells (a reversed or rising room). */
constexpr int firstSwellingStretch = 26;
// Lower bound of the stored envelope levels, so that silence gives a finite value.
constexpr float envelopeFloorDb = -72.0f;

std::vector<float> monoSignal (const juce::AudioBuffer<float>& samples)
{
    // A buffer without channels counts as empty, since it has no channel 0 to read.
    const auto n = static_cast<size_t> (samples.getNumChannels() > 0 ? samples.getNumSamples() : 0);
    std::vector<float> m (n);
    if (n == 0)
        return m;
    const float* c0 = samples.getReadPointer (0);
    if (samples.getNumChannels() == 1)
        std::copy (c0, c0 + n, m.begin());
    else
    {
        const float* c1 = samples.getReadPointer (1);
        // Averaging keeps a signal that is equal in both channels at its own level; opposite
        // polarities cancel. Channels past the second are ignored.
        for (size_t i = 0; i < n; ++i)
            m[i] = (c0[i] + c1[i]) * 0.5f;
    }
    return m;
}

/** The first sample above 5% of the peak; 0 for silence. */
size_t onsetOf (const std::vector<float>& m)
{
    const auto n = static_cast<std::int64_t> (m.size());
    const auto onset = rvb::onsetOf ([&m] (std::int64_t i) { return std::abs (m[static_cast<size_t> (i)]); }, n);
    // A search that reaches the end has found no onset.
    return onset < n ? static_cast<size_t> (onset) : 0;
}

/** The decay time of the backward-integrated energy from the onset (rvb::DecayCrossings); the whole
    length when the curve gives none; at most 30 s. */
float decayTime (const std::vector<float>& m, size_t onset, double rate, float length)
{
    const auto energyAt = [&m, onset] (std::int64_t i) {
        const double v = m[onset + static_cast<size_t> (i)];
        return v * v;
    };
    // Counting starts at the onset, so the silence before it does not lengthen the decay.
    const double found = rvb::DecayCrossings::ofEnergies (energyAt, static_cast<std::int64_t> (m.size() - onset), rate).decayTime();
    const double value = found > 0 ? found : static_cast<double> (length);
    return static_cast<float> (std::min (value, 30.0));
}

/** The spectral centroid (Hz) of the Hann-windowed first 300 ms from the onset, at least 256 values. */
float brightnessOf (const std::vector<float>& m, size_t onset, double rate)
{
    // At 48000 Hz the frame is 14400 samples, or fewer when the signal ends sooner.
    const size_t end = std::min (onset + static_cast<size_t> (std::max (0.0, std::trunc (0.3 * rate))), m.size());
    std::vector<double> frame (m.begin() + static_cast<std::ptrdiff_t> (std::min (onset, end)), m.begin() + static_cast<std::ptrdiff_t> (end));
    // Padding comes before the window, so for a short signal the Hann curve spans the padded
    // length. It also keeps the divisor size - 1 above 0.
    frame.resize (std::max<size_t> (frame.size(), 256), 0.0);
    const auto size = static_cast<int32_t> (frame.size());
    for (int32_t i = 0; i < size; ++i)
        frame[static_cast<size_t> (i)] *= 0.5 - 0.5 * std::cos (2 * std::numbers::pi * i / (size - 1));

    rvb::RealFftDouble fft;
    fft.reset (size);
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (fft.bins));
    fft.forward (frame.data(), spectrum.data());
    double weighted = 0, total = 0;
    for (int32_t k = 0; k < fft.bins; ++k)
    {
        const double magnitude = std::abs (spectrum[static_cast<size_t> (k)]);
        // Bin k lies at k * rate / size Hz: with 14400 samples at 48000 Hz the bins are about 3.33
        // Hz apart.
        weighted += k * rate / size * magnitude;
        total += magnitude;
    }
    // The lower limit on the total makes silence give 0 Hz instead of dividing 0 by 0.
    return static_cast<float> (weighted / std::max (1e-12, total));
}

/** 1 - |correlation| of the first two channels, from 0 (one signal) to 1 (unrelated or one silent). */
float spreadOf (const juce::AudioBuffer<float>& samples)
{
    const float* a = samples.getReadPointer (0);
    const float* b = samples.getReadPointer (1);
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        ab += static_cast<double> (a[i]) * b[i];
        aa += static_cast<double> (a[i]) * a[i];
        bb += static_cast<double> (b[i]) * b[i];
    }
    // With one silent channel ab is 0 and the result is 1. A channel and its inverted copy give 0,
    // because the sign of the correlation is dropped. Rounding can push x slightly below 0, hence
    // the limit on the next line.
    const double x = 1 - std::abs (ab / std::max (1e-12, std::sqrt (aa * bb)));
    return x < 0 ? 0.0f : static_cast<float> (std::min (x, 1.0));
}

/** The RMS level of 64 equal stretches of the whole signal relative to the loudest, and whether the
    loudest comes late. */
void writeEnvelope (IrInfo& entry, const std::vector<float>& m)
{
    const auto n = static_cast<int64_t> (m.size());
    std::array<double, IrInfo::envelopeSize> rms {};
    for (int64_t s = 0; s < IrInfo::envelopeSize; ++s)
    {
        const int64_t a = s * n / IrInfo::envelopeSize;
        // A stretch gets at least one sample, so stretches of a very short signal overlap: with 10
        // samples, stretches 0 to 6 all read sample 0. Only an empty signal leaves b at or below
        // a.
        const int64_t b = std::min (std::max ((s + 1) * n / IrInfo::envelopeSize, a + 1), n);
        if (b <= a)
            continue;
        double sum = 0;
        for (int64_t i = a; i < b; ++i)
            sum += static_cast<double> (m[static_cast<size_t> (i)]) * m[static_cast<size_t> (i)];
        rms[static_cast<size_t> (s)] = std::sqrt (sum / static_cast<double> (b - a));
    }
    const auto loudest = std::max_element (rms.begin(), rms.end());
    // The loudest stretch comes out at 0 dB and one with a tenth of its RMS at -20 dB. The inner
    // limits keep the division and the logarithm finite for silence, which ends at the floor.
    for (size_t s = 0; s < rms.size(); ++s)
        entry.envelope[s] = std::max (static_cast<float> (20 * std::log10 (std::max (1e-6, rms[s] / std::max (1e-12, *loudest)))),
                                      envelopeFloorDb);
    entry.hasEnvelope = true;
    // The first of equally loud stretches counts, so silence gives index 0 and does not swell.
    // Stretch 26 of 64 begins about 41 % into the signal.
    entry.swells = loudest - rms.begin() >= firstSwellingStretch;
}
} // namespace

IrInfo analyseIr (const juce::AudioBuffer<float>& samples, double rate)
{
    IrInfo entry;
    entry.packIndex = -1;
    const auto m = monoSignal (samples);
    entry.length = static_cast<float> (static_cast<double> (m.size()) / rate);
    const size_t onset = onsetOf (m);
    // An onset at sample 480 at 48000 Hz gives 10 ms.
    entry.predelayMs = static_cast<float> (static_cast<double> (onset) * 1000 / rate);
    entry.rt60 = decayTime (m, onset, rate, entry.length);
    entry.brightness = brightnessOf (m, onset, rate);
    // A mono room has no second channel to compare and keeps the default spread.
    if (samples.getNumChannels() >= 2)
        entry.spread = spreadOf (samples);
    writeEnvelope (entry, m);
    entry.features = irFeatures (samples, rate);
    return entry;
}

float irDecayTime (const juce::AudioBuffer<float>& samples, double rate)
{
    const auto m = monoSignal (samples);
    return decayTime (m, onsetOf (m), rate, static_cast<float> (static_cast<double> (m.size()) / rate));
}

} // namespace rev
