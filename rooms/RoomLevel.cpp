/*
 * Finds how loud an impulse response is through a recorded room and turns the difference between
 * two levels into a mix percentage. irBandPowers reduces the response to 30 band means,
 * levelThroughRoom weights them by the measured room's spectrum, and levelPercent compares two
 * such levels. Both arrays are indexed by the same band number, so their band layouts must stay
 * aligned.
 */
#include "rooms/RoomLevel.h"

#include "rvb/signal/RealFft.h"
#include "rvb/signal/RoomMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace rev
{
namespace
{
constexpr int minFrames = 16;
constexpr int minOrder = 8;
constexpr int maxOrder = 22;
constexpr float emptyBandPower = 0.25f;

int fftOrderFor (int frames)
{
    // 300 frames give order 9 (512 samples); 100 frames give 7, raised to 8 (256). The 64-bit
    // shift keeps the comparison valid for any int.
    int order = 0;
    while ((int64_t { 1 } << order) < frames)
        ++order;
    return std::clamp (order, minOrder, maxOrder);
}

// Adds 0.5·|X[k]|² of one channel, scaled to an energy of 0.25 and zero-padded, to `power`.
void addChannelPower (const float* channel, int frames, rvb::RealFft& fft, std::vector<double>& power)
{
    double energy = 0.0;
    for (int i = 0; i < frames; ++i)
        energy += static_cast<double> (channel[i]) * channel[i];
    // An energy of 4 gives a scale of 0.25. A silent channel gets 0, which avoids a division by
    // zero. The energy covers all frames, even those beyond the transform's length.
    const auto scale = energy > 0.0 ? static_cast<float> (std::sqrt (0.25 / energy)) : 0.0f;

    std::vector<float> input (static_cast<size_t> (fft.n), 0.0f);
    const int used = std::min (frames, fft.n);
    std::transform (channel, channel + used, input.begin(), [scale] (float x) { return x * scale; });
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (fft.bins));
    fft.forward (input.data(), spectrum.data());
    for (size_t k = 0; k < spectrum.size(); ++k)
        power[k] += 0.5 * std::norm (std::complex<double> (spectrum[k]));
}
} // namespace

std::optional<IrBandPowers> irBandPowers (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int frames = samples.getNumSamples();
    if (samples.getNumChannels() < 1 || frames < minFrames || ! (sampleRate > 0.0))
        return std::nullopt;

    rvb::RealFft fft;
    fft.reset (int32_t { 1 } << fftOrderFor (frames));
    std::vector<double> power (static_cast<size_t> (fft.bins), 0.0);
    addChannelPower (samples.getReadPointer (0), frames, fft, power);
    // For a single channel the index is 0 again, so mono and stereo responses add up to the same
    // total energy. Channels after the second aren't read.
    addChannelPower (samples.getReadPointer (std::min (1, samples.getNumChannels() - 1)), frames, fft, power);

    std::array<double, 30> sums {};
    std::array<int, 30> counts {};
    // Starts at 1 to leave out the constant component; a negative band means the frequency lies in
    // none of the 30.
    for (int k = 1; k < fft.bins; ++k)
    {
        const int band = rvb::thirdOctaveBand (k * sampleRate / fft.n);
        if (band >= 0)
        {
            sums[static_cast<size_t> (band)] += power[static_cast<size_t> (k)];
            ++counts[static_cast<size_t> (band)];
        }
    }
    IrBandPowers bands {};
    // Short responses can leave low bands without a bin: 256 points at 48000 Hz put the bins 187.5
    // Hz apart.
    for (size_t m = 0; m < bands.size(); ++m)
        bands[m] = counts[m] > 0 ? static_cast<float> (sums[m] / counts[m]) : emptyBandPower;
    return bands;
}

float levelThroughRoom (const IrBandPowers& bands, const StemSource::RoomInfo& room)
{
    if (! room.measured)
        return 0.0f;
    double weights = 0.0, weighted = 0.0;
    for (size_t m = 0; m < bands.size(); ++m)
    {
        // Decibels to power: a band at 0 dB weighs 1, one at -10 dB weighs 0.1.
        const double w = std::pow (10.0, room.spectrum[m] / 10.0);
        weights += w;
        weighted += w * bands[m];
    }
    // Written as a negation so that a NaN sum also ends here.
    if (! (weights > 0.0))
        return 0.0f;
    return static_cast<float> (10.0 * std::log10 (std::max (1e-12, weighted / weights)));
}

float levelPercent (float roomDb, float irDb)
{
    const double d = static_cast<double> (roomDb) - static_cast<double> (irDb);
    // The branches mirror each other and meet at 50: d = -6 gives about 25, d = 6 about 75.
    const double percent = d <= 0.0 ? 50.0 * std::pow (10.0, d / 20.0) : 100.0 - 50.0 * std::pow (10.0, -d / 20.0);
    return static_cast<float> (std::clamp (percent, 0.0, 100.0));
}

} // namespace rev
