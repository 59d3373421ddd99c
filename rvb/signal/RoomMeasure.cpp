/*
 * Measures a room's level, the dry signal's band spectrum and the decay time from a dry signal and
 * a room signal. measureRoom takes the level from the whole buffers first, then asks roomFrames
 * for the frame layout and loudestFrames for the frames worth analysing. Each chosen frame is
 * transformed for both signals and both channels into one set of summed spectra. The auto sums
 * give the band levels, and the cross and auto sums together go to estimateDecayTime. There is no
 * shared state but the band edge table, which doesn't change once built.
 */
#include "rvb/signal/RoomMeasure.h"

#include "rvb/signal/DecayContext.h"
#include "rvb/signal/DecayTime.h"
#include "rvb/signal/KWeighting.h"
#include "rvb/signal/SpectrumSums.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace rvb
{

namespace
{
constexpr int64_t shortFrame = 65536;
constexpr int64_t shortHop = 16384;
constexpr int64_t longFrame = 131072;
constexpr int64_t longFrom = 524288;
constexpr size_t maxFrames = 40;
constexpr double absentDb = -120;

// The edges are computed once, as thirdOctaveBand runs for every bin of a measurement.
struct BandEdges
{
    std::array<double, roomBandCount> lower {}, upper {};

    BandEdges()
    {
        for (int b = 0; b < roomBandCount; ++b)
        {
            // Band 0 is centred on 25 Hz, band 3 on 50 Hz and band 29 on about 20319 Hz. The
            // factors are 2^(-1/6) and 2^(1/6), so band 0 runs from 22.27 to 28.06 Hz, where band
            // 1 begins.
            const double centre = 25.0 * std::exp2 (b / 3.0);
            lower[static_cast<size_t> (b)] = centre * 0.8908987181403393;
            upper[static_cast<size_t> (b)] = centre * 1.122462048309373;
        }
    }
};

const BandEdges& bandEdges()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads arrive at once.
    static const BandEdges edges;
    return edges;
}

float finiteOrZero (float sample) { return std::isfinite (sample) ? sample : 0.0f; }

/** Copies `count` samples of `channel` from `offset` into the start of `frame` and zeros the rest. */
void fillFrame (std::vector<float>& frame, const std::vector<float>& channel, int64_t offset, int64_t count)
{
    const auto from = channel.begin() + offset;
    // The same buffer is reused for dry and room frames, so the tail must be zeroed each time or
    // samples of the previous frame would stay in it. `count` must not exceed the frame's size.
    const auto end = std::transform (from, from + count, frame.begin(), finiteOrZero);
    std::fill (end, frame.end(), 0.0f);
}

double squaredMagnitude (std::complex<float> v)
{
    // An infinite part decides the result even when the other part is NaN. The sum then becomes
    // infinite, which the finiteness tests in measureRoom notice; a NaN would slip through
    // meanAutoPower as 0.
    if (std::isinf (v.real()) || std::isinf (v.imag()))
        return HUGE_VAL;
    const double re = v.real(), im = v.imag();
    return re * re + im * im;
}
} // namespace

int thirdOctaveBand (double frequencyHz)
{
    const auto& edges = bandEdges();
    for (int b = 0; b < roomBandCount; ++b)
        if (edges.lower[static_cast<size_t> (b)] <= frequencyHz && frequencyHz < edges.upper[static_cast<size_t> (b)])
            return b;
    // Reached below about 22.3 Hz, above about 22.8 kHz and for NaN, which fails both comparisons.
    return -1;
}

RoomFrames roomFrames (int64_t frames)
{
    RoomFrames layout;
    if (frames <= shortHop)
        return layout;
    if (frames < longFrom)
    {
        layout.length = shortFrame;
        layout.offsets.push_back (0);
        // For 50000 samples this adds 16384 and 32768 to the 0 above; 49152 would leave just 848
        // samples. The short layout yields at most 31 offsets, so loudestFrames passes it through
        // whole.
        for (int64_t o = shortHop; o + shortHop < frames; o += shortHop)
            layout.offsets.push_back (o);
        return layout;
    }
    layout.length = longFrame;
    // 524288 samples give the offsets 0, 131072 and 262144. More than 40 offsets, and with them
    // the ranking by energy, begin at 5505024 samples.
    for (int64_t o = 0; o + 2 * longFrame <= frames; o += longFrame)
        layout.offsets.push_back (o);
    return layout;
}

std::vector<int64_t> loudestFrames (const Stereo& dry, const std::vector<int64_t>& offsets, int64_t length)
{
    if (offsets.size() <= maxFrames)
        return offsets;

    struct Ranked
    {
        double energy;
        int64_t offset;
    };
    std::vector<Ranked> ranked;
    ranked.reserve (offsets.size());
    for (const int64_t o : offsets)
    {
        double energy = 0;
        for (const auto* channel : { &dry.left, &dry.right })
        {
            // A frame may run past the end of the channel; what is missing adds no energy.
            const auto end = std::min<int64_t> (o + length, static_cast<int64_t> (channel->size()));
            for (int64_t i = o; i < end; ++i)
            {
                const double v = finiteOrZero ((*channel)[static_cast<size_t> (i)]);
                energy += v * v;
            }
        }
        ranked.push_back ({ energy, o });
    }
    // Louder first; among equal energies the earlier frame. A total order, so the result is fixed.
    const auto louder = [] (const Ranked& a, const Ranked& b) { return a.energy != b.energy ? a.energy > b.energy : a.offset < b.offset; };
    // Needs at least maxFrames entries, which the early return guarantees.
    std::partial_sort (ranked.begin(), ranked.begin() + maxFrames, ranked.end(), louder);
    std::vector<int64_t> chosen;
    for (size_t i = 0; i < maxFrames; ++i)
        chosen.push_back (ranked[i].offset);
    return chosen;
}

RoomMeasure measureRoom (const Stereo& dry, const Stereo& room, double sampleRateHz)
{
    RoomMeasure result;
    const double fs = sampleRateHz;
    const int64_t n = std::min (dry.frames(), room.frames());

    const double dryPower = kWeightedPower (dry, fs);
    const double roomPower = kWeightedPower (room, fs);
    // The floor under the room power keeps the logarithm finite for a silent room. With a dry
    // power of 0.01 such a room comes out at -280 dB.
    if (dryPower > 1e-20)
        result.roomDb = 10 * std::log10 (std::max (roomPower, 1e-30) / dryPower);

    const auto layout = roomFrames (n);
    if (layout.length == 0)
    {
        // Too short for a frame: the level measured above stays, the bands read -120 dB and t60
        // stays 0.
        result.spectrum.assign (roomBandCount, absentDb);
        return result;
    }

    const int64_t length = layout.length;
    const int64_t fftSize = 2 * length;
    // The context's plan serves the frames' forward transforms and the estimate's inverse one.
    DecayContext context ({ .windowLength = static_cast<int32_t> (length), .fftSize = static_cast<int32_t> (fftSize), .sampleRate = fs });
    auto& fft = context.fft;
    const auto bins = static_cast<size_t> (fft.bins);
    std::vector<float> frame (static_cast<size_t> (fftSize));
    std::vector<std::complex<float>> drySpectrum (bins), roomSpectrum (bins);
    SpectrumSums sums;
    sums.clear (bins);

    for (const int64_t o : loudestFrames (dry, layout.offsets, length))
    {
        // More than 16384 by the layout's rules, so neither copy below gets an empty or negative
        // count.
        const int64_t remaining = n - o;
        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            // The dry frame fills at most half the FFT, the room frame all of it, so that the room's
            // response to the frame's dry samples is inside the room frame.
            fillFrame (frame, dry.*channel, o, std::min (remaining, length));
            fft.forward (frame.data(), drySpectrum.data());
            fillFrame (frame, room.*channel, o, std::min (remaining, fftSize));
            fft.forward (frame.data(), roomSpectrum.data());
            for (size_t k = 0; k < bins; ++k)
            {
                const std::complex<double> d (drySpectrum[k]);
                // Summed over frames and channels, cross divided by autoPower is the least-squares
                // estimate of the dry-to-room transfer function.
                sums.cross[k] += std::conj (d) * std::complex<double> (roomSpectrum[k]);
                sums.autoPower[k] += squaredMagnitude (drySpectrum[k]);
            }
        }
    }

    // Band levels of the dry signal, K-weighted; DC left out.
    const auto [shelf, highPass] = kWeighting (fs);
    std::array<double, roomBandCount> band {};
    double total = 0;
    for (size_t k = 1; k < bins; ++k)
    {
        const double f = static_cast<double> (k) * fs / static_cast<double> (fftSize);
        // Multiplying the power spectrum by both sections' power gains applies the weighting
        // without filtering the signal again.
        const double w = sums.autoPower[k] * shelf.powerGain (f, fs) * highPass.powerGain (f, fs);
        // Bins outside the 30 bands count in the total as well, so the band shares may add up to
        // less than 1.
        total += w;
        if (const int b = thirdOctaveBand (f); b >= 0)
            band[static_cast<size_t> (b)] += w;
    }
    result.spectrum.resize (roomBandCount);
    // A band with a tenth of the total reads -10 dB. The floor of 1e-12 is -120 dB, the same value
    // that stands for no usable total.
    for (size_t b = 0; b < roomBandCount; ++b)
        result.spectrum[b] = total > 0 && std::isfinite (total) ? 10 * std::log10 (std::max (1e-12, band[b] / total)) : absentDb;

    // Decay time from the regularised transfer function's impulse response.
    if (std::isfinite (sums.meanAutoPower()) && roomPower > 1e-20)
        result.t60 = estimateDecayTime (sums, context, 0);
    return result;
}

} // namespace rvb
