#pragma once

#include "rvb/signal/RealFft.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport
{

/** A made-up room: independent noise in each channel, split into the seven octave bands from 125 Hz
    to 8 kHz with equal power per band, each band dying away at its own rate, over a steady floor. */
struct SyntheticRoom
{
    double rate = 48000;
    double seconds = 2;
    std::array<double, 7> bandT60 { 1, 1, 1, 1, 1, 1, 1 };  // seconds for 60 dB, 125 Hz ... 8 kHz
    int64_t predelaySamples = 0;                            // silence before the onset
    double floorDb = -100;                                  // white noise floor relative to the start
    unsigned seed = 1;
};

/** One channel of `room`: predelaySamples of silence, then the decaying bands. Needs rvb's FFT. */
inline std::vector<float> syntheticRoomChannel (const SyntheticRoom& room, int channel)
{
    const auto tail = static_cast<int64_t> (room.seconds * room.rate);
    std::mt19937 random (room.seed * 7919u + static_cast<unsigned> (channel));
    std::normal_distribution<double> gauss (0, 1);
    std::vector<double> noise (static_cast<size_t> (tail));
    for (auto& v : noise)
        v = gauss (random);

    rvb::RealFftDouble fft;
    fft.reset (static_cast<int32_t> (tail));
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (fft.bins)), band (spectrum.size());
    fft.forward (noise.data(), spectrum.data());

    std::vector<double> sum (static_cast<size_t> (tail)), bandSignal (static_cast<size_t> (tail));
    for (int b = 0; b < 7; ++b)
    {
        // Band b holds the bins between the geometric midpoints to its neighbours; the outer bands
        // take everything below and above.
        const double centre = 125.0 * std::pow (2.0, b);
        const double low = b == 0 ? 0.0 : centre / std::sqrt (2.0);
        const double high = b == 6 ? room.rate : centre * std::sqrt (2.0);
        int64_t bins = 0;
        for (size_t k = 0; k < band.size(); ++k)
        {
            const double f = static_cast<double> (k) * room.rate / static_cast<double> (tail);
            const bool inside = f >= low && f < high;
            band[k] = inside ? spectrum[k] : 0.0;
            bins += inside ? 1 : 0;
        }
        // Equal power per band, whatever its width.
        const double gain = std::sqrt (static_cast<double> (tail) / (static_cast<double> (std::max<int64_t> (bins, 1)) * 7.0));
        fft.inverse (band.data(), bandSignal.data(), 1.0 / static_cast<double> (tail));
        const double perSample = std::log (1000.0) / (room.bandT60[static_cast<size_t> (b)] * room.rate);
        for (int64_t i = 0; i < tail; ++i)
            sum[static_cast<size_t> (i)] += bandSignal[static_cast<size_t> (i)] * gain * std::exp (-perSample * static_cast<double> (i));
    }

    const double floorAmplitude = std::pow (10.0, room.floorDb / 20);
    std::vector<float> out (static_cast<size_t> (room.predelaySamples + tail));
    for (int64_t i = 0; i < tail; ++i)
    {
        const double value = 0.5 * (sum[static_cast<size_t> (i)] + floorAmplitude * gauss (random));
        out[static_cast<size_t> (room.predelaySamples + i)] = static_cast<float> (value);
    }
    return out;
}

} // namespace testsupport
