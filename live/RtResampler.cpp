/*
 * Converts several channels to another sample rate in step. process queues new input in pending,
 * works out how many output samples that allows, runs each channel's interpolator for that many
 * and removes the input used. init must come first, since it makes the channels.
 */
#include "live/RtResampler.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    constexpr std::size_t reservedSamples = 262144;
}

void RtResampler::init (int channelCount, double newRatio)
{
    ratio = newRatio;
    interpolators.clear();
    pending.assign (static_cast<std::size_t> (std::max (channelCount, 0)), {});
    for (auto& channel : pending)
    {
        channel.reserve (reservedSamples);
        interpolators.push_back (std::make_unique<juce::WindowedSincInterpolator>());
    }
}

int RtResampler::process (const float* const* inputs, int count, std::vector<std::vector<float>>& outputs)
{
    const auto channels = pending.size();
    for (std::size_t c = 0; c < channels; ++c)
        pending[c].insert (pending[c].end(), inputs[c], inputs[c] + std::max (count, 0));

    const auto held = channels > 0 ? pending[0].size() : 0;
    // Four input samples and one output sample are held back as a margin: 104 held at ratio 2
    // gives floor (100 / 2) - 1 = 49.
    const auto possible = std::floor ((static_cast<double> (held) - 4.0) / ratio);
    const int produced = possible >= 2.0 ? static_cast<int> (possible) - 1 : 0;

    if (outputs.size() < channels)
        outputs.resize (channels);
    for (std::size_t c = 0; c < channels; ++c)
        outputs[c].resize (static_cast<std::size_t> (produced));

    if (produced <= 0)
        return 0;

    int used = 0;
    // All channels share ratio and history, so the last count stands for all.
    for (std::size_t c = 0; c < channels; ++c)
        used = interpolators[c]->process (ratio, pending[c].data(), outputs[c].data(), produced);

    const auto erase = std::min (held, static_cast<std::size_t> (std::max (used, 0)));
    for (auto& channel : pending)
        channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (erase));
    return produced;
}

} // namespace rev
