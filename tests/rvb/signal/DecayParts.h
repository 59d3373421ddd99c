#pragma once

// Parts made at test time for the decay-track tests: a dry signal and its room signal.

#include "rvb/signal/DecayTrack.h"
#include "rvb/signal/RealFft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <tuple>

namespace decayparts
{
constexpr double fs = 44100;

/** Noise under an envelope that falls 60 dB in `t60` seconds, down to -80 dB. */
inline std::vector<float> decayingNoise (double t60, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> ir (static_cast<size_t> (t60 * 80.0 / 60.0 * fs));
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = noise (random) * static_cast<float> (std::pow (10.0, -3.0 * static_cast<double> (i) / fs / t60));
    return ir;
}

/** `x` convolved with `h`, cut to the length of `x`. */
inline std::vector<float> convolve (const std::vector<float>& x, const std::vector<float>& h)
{
    int32_t n = 1;
    while (static_cast<size_t> (n) < x.size() + h.size())
        n *= 2;
    rvb::RealFft fft;
    fft.reset (n);
    std::vector<float> a (x), b (h), out (static_cast<size_t> (n));
    a.resize (static_cast<size_t> (n), 0.0f);
    b.resize (static_cast<size_t> (n), 0.0f);
    std::vector<std::complex<float>> sa (static_cast<size_t> (fft.bins)), sb (sa.size());
    fft.forward (a.data(), sa.data());
    fft.forward (b.data(), sb.data());
    for (size_t k = 0; k < sa.size(); ++k)
        sa[k] *= sb[k];
    fft.inverse (sa.data(), out.data(), 1.0f / static_cast<float> (n));
    out.resize (x.size());
    return out;
}

/** A part made at test time: white noise as its dry signal, silent over `silences` (seconds), and
    as its room signal that dry signal through a room of `t60s[i]` seconds over each stretch of
    `stretchSeconds`, a different noise per channel. */
struct Part
{
    Part (double seconds, const std::vector<double>& t60s, double stretchSeconds, const std::vector<std::pair<double, double>>& silences)
    {
        const auto frames = static_cast<size_t> (seconds * fs);
        std::mt19937 random (11);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (auto* channel : { &dryLeft, &dryRight })
        {
            channel->resize (frames);
            for (auto& v : *channel)
                v = uniform (random);
            for (const auto& [from, to] : silences)
                std::fill (channel->begin() + static_cast<std::ptrdiff_t> (from * fs), channel->begin() + static_cast<std::ptrdiff_t> (to * fs), 0.0f);
        }
        roomLeft.assign (frames, 0.0f);
        roomRight.assign (frames, 0.0f);
        for (size_t r = 0; r < t60s.size(); ++r)
        {
            const auto from = static_cast<size_t> (static_cast<double> (r) * stretchSeconds * fs);
            const auto to = std::min (frames, static_cast<size_t> (static_cast<double> (r + 1) * stretchSeconds * fs));
            for (const auto& [dry, room, seed] : { std::tuple { &dryLeft, &roomLeft, 1u }, std::tuple { &dryRight, &roomRight, 2u } })
            {
                std::vector<float> stretch (frames, 0.0f);
                std::copy (dry->begin() + static_cast<std::ptrdiff_t> (from), dry->begin() + static_cast<std::ptrdiff_t> (to),
                           stretch.begin() + static_cast<std::ptrdiff_t> (from));
                const auto wet = convolve (stretch, decayingNoise (t60s[r], seed + 10 * static_cast<unsigned> (r)));
                for (size_t i = 0; i < frames; ++i)
                    (*room)[i] += wet[i];
            }
        }
    }

    static rvb::SignalReader reader (const std::vector<float>& left, const std::vector<float>& right)
    {
        return [&left, &right] (int64_t start, int32_t count, float* l, float* r) {
            for (int32_t i = 0; i < count; ++i)
            {
                const int64_t at = start + i;
                const bool inside = at >= 0 && at < static_cast<int64_t> (left.size());
                l[i] = inside ? left[static_cast<size_t> (at)] : 0.0f;
                r[i] = inside ? right[static_cast<size_t> (at)] : 0.0f;
            }
        };
    }

    rvb::DecayTrack track (const std::atomic<bool>* cancel = nullptr, const rvb::SignalReader& roomReader = {}) const
    {
        return rvb::decayTrack (reader (dryLeft, dryRight), roomReader ? roomReader : reader (roomLeft, roomRight),
                                static_cast<int64_t> (dryLeft.size()), fs, cancel, {});
    }

    std::vector<float> dryLeft, dryRight, roomLeft, roomRight;
};

} // namespace decayparts
