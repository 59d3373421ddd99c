#include "rvb/signal/RoomMeasure.h"

#include "rvb/signal/KWeighting.h"
#include "rvb/signal/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

namespace
{
constexpr double fs = 44100;

std::vector<float> noise (size_t count, double amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> d (0.0f, static_cast<float> (amplitude));
    std::vector<float> x (count);
    for (auto& v : x)
        v = d (random);
    return x;
}

std::vector<float> sine (double f, size_t count, double amplitude)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2 * std::numbers::pi * f * static_cast<double> (i) / fs));
    return x;
}

/** Linear convolution of `x` with `h`, cut to the length of `x`, through one large FFT. */
std::vector<float> convolve (const std::vector<float>& x, const std::vector<float>& h)
{
    int32_t size = 1;
    while (static_cast<size_t> (size) < x.size() + h.size())
        size *= 2;
    rvb::RealFft fft;
    fft.reset (size);
    std::vector<float> frame (static_cast<size_t> (size), 0.0f);
    std::vector<std::complex<float>> a (static_cast<size_t> (fft.bins)), b (a.size());
    std::copy (x.begin(), x.end(), frame.begin());
    fft.forward (frame.data(), a.data());
    std::fill (frame.begin(), frame.end(), 0.0f);
    std::copy (h.begin(), h.end(), frame.begin());
    fft.forward (frame.data(), b.data());
    for (size_t k = 0; k < a.size(); ++k)
        a[k] *= b[k];
    fft.inverse (a.data(), frame.data(), 1.0f / static_cast<float> (size));
    return { frame.begin(), frame.begin() + static_cast<ptrdiff_t> (x.size()) };
}

/** A synthetic room: Gaussian noise under an envelope that falls 60 dB in `t60` seconds, after a
    5 ms gap, scaled to unit energy and then by `gain`. */
std::vector<float> noiseRoom (double t60, double gain, unsigned seed)
{
    const auto gap = static_cast<size_t> (0.005 * fs);
    auto ir = noise (gap + static_cast<size_t> (1.3 * t60 * fs), 1.0, seed);
    std::fill (ir.begin(), ir.begin() + static_cast<ptrdiff_t> (gap), 0.0f);
    double energy = 0;
    for (size_t i = gap; i < ir.size(); ++i)
    {
        ir[i] *= static_cast<float> (std::pow (10.0, -3.0 * static_cast<double> (i - gap) / fs / t60));
        energy += static_cast<double> (ir[i]) * ir[i];
    }
    for (auto& v : ir)
        v = static_cast<float> (v * gain / std::sqrt (energy));
    return ir;
}

enum class Dry { bursts, clicks, sweep };

std::vector<float> drySignal (Dry kind, size_t count, unsigned seed)
{
    std::vector<float> x (count, 0.0f);
    if (kind == Dry::bursts)
    {
        // 200 ms of noise, 300 ms of silence, each burst at its own level.
        const auto n = noise (count, 0.3, seed);
        std::mt19937 random (seed + 1);
        std::uniform_real_distribution<float> level (0.3f, 1.0f);
        const auto period = static_cast<size_t> (0.5 * fs), on = static_cast<size_t> (0.2 * fs);
        for (size_t start = 0; start < count; start += period)
        {
            const float g = level (random);
            for (size_t i = start; i < std::min (count, start + on); ++i)
                x[i] = g * n[i];
        }
    }
    else if (kind == Dry::clicks)
    {
        // Clicks at irregular times (a regular train would give a line spectrum with nothing between).
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> gap (0.15, 0.6);
        std::uniform_real_distribution<float> level (0.3f, 0.9f);
        for (double t = 0.01; t * fs < static_cast<double> (count); t += gap (random))
            x[static_cast<size_t> (t * fs)] = level (random);
    }
    else
    {
        // Exponential sweeps from 20 Hz to 20 kHz, 4 s each.
        const double length = 4.0, k = std::log (1000.0);
        for (size_t i = 0; i < count; ++i)
        {
            const double t = std::fmod (static_cast<double> (i) / fs, length);
            x[i] = static_cast<float> (0.5 * std::sin (2 * std::numbers::pi * 20 * length / k * (std::exp (t * k / length) - 1)));
        }
    }
    return x;
}

rvb::Stereo both (const std::vector<float>& x) { return { x, x }; }

void expectAllFinite (const rvb::RoomMeasure& m)
{
    EXPECT_TRUE (std::isfinite (m.t60));
    EXPECT_TRUE (std::isfinite (m.roomDb));
    ASSERT_EQ (m.spectrum.size(), 30u);
    for (const double v : m.spectrum)
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_GE (v, -120.0);
        EXPECT_LE (v, 0.0);
    }
}
} // namespace

TEST (RoomFrames, LayoutFollowsTheCommonLength)
{
    struct Case
    {
        int64_t frames, length;
        size_t count;
        int64_t last;
    };
    const Case cases[] = {
        { 0, 0, 0, -1 },          { 16384, 0, 0, -1 },           { 16385, 65536, 1, 0 },
        { 32768, 65536, 1, 0 },   { 32769, 65536, 2, 16384 },    { 524287, 65536, 31, 491520 },
        { 524288, 131072, 3, 262144 }, { 655360, 131072, 4, 393216 }, { 5505023, 131072, 40, 39 * 131072 },
        { 5505024, 131072, 41, 40 * 131072 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const auto layout = rvb::roomFrames (c.frames);
        EXPECT_EQ (layout.length, c.length);
        ASSERT_EQ (layout.offsets.size(), c.count);
        if (c.count > 0)
        {
            EXPECT_EQ (layout.offsets.front(), 0);
            EXPECT_EQ (layout.offsets.back(), c.last);
            const int64_t hop = c.length == 65536 ? 16384 : 131072;
            for (size_t i = 1; i < layout.offsets.size(); ++i)
                EXPECT_EQ (layout.offsets[i] - layout.offsets[i - 1], hop);
        }
    }
}

TEST (RoomFrames, KeepsTheFortyLoudestAndBreaksTiesByOffset)
{
    // 45 frames of 4 samples. Frames 0..36 are loud, each louder than the next; frames 37..41 are
    // equally loud and straddle the 40th place; frames 42..44 are quiet.
    constexpr int64_t length = 4;
    rvb::Stereo dry;
    std::vector<int64_t> offsets;
    for (int64_t f = 0; f < 45; ++f)
    {
        offsets.push_back (f * length);
        const float a = f < 37 ? 1.0f - 0.01f * static_cast<float> (f) : f < 42 ? 0.5f : 0.1f;
        for (int64_t i = 0; i < length; ++i)
        {
            dry.left.push_back (a);
            dry.right.push_back (f == 40 && i == 0 ? std::numeric_limits<float>::quiet_NaN() : -a);
        }
    }
    std::vector<int64_t> expected;
    for (int64_t f = 0; f < 37; ++f)
        expected.push_back (f * length);
    // Frame 40 lost one sample to a NaN, which counts as silence, so it is no longer tied.
    for (const int64_t f : { 37, 38, 39 })
        expected.push_back (f * length);
    EXPECT_EQ (rvb::loudestFrames (dry, offsets, length), expected);

    // In reverse order the tie still goes to the earlier offsets, ranked after the louder frames.
    std::vector<int64_t> reversed (offsets.rbegin(), offsets.rend());
    EXPECT_EQ (rvb::loudestFrames (dry, reversed, length), expected);

    // Forty or fewer stay as they are, in their own order.
    std::vector<int64_t> few (reversed.begin(), reversed.begin() + 40);
    EXPECT_EQ (rvb::loudestFrames (dry, few, length), few);
}

TEST (RoomFrames, ThirdOctaveBands)
{
    const double lowerOf0 = 25.0 * 0.8908987181403393;
    struct Case
    {
        double frequency;
        int band;
    };
    const Case cases[] = {
        { 25, 0 },        { lowerOf0, 0 },  { std::nextafter (lowerOf0, 0.0), -1 }, { 28.06, 0 }, { 800, 15 },
        { 1007.94, 16 },  { 20318.73, 29 }, { 22807.0, 29 }, { 22807.02, -1 }, { 0, -1 }, { 12800, 27 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvb::thirdOctaveBand (c.frequency), c.band) << c.frequency;
    // Neighbouring bands leave no gap between them.
    for (double f = 22.28; f < 22800; f *= 1.0007)
        EXPECT_GE (rvb::thirdOctaveBand (f), 0) << f;
}

TEST (RoomMeasure, NothingMeasurableFallsBackPerMember)
{
    const auto sound = noise (40000, 0.3, 3);
    const std::vector<float> silence (40000, 0.0f);
    const std::vector<double> absent (30, -120.0);

    // Too short for a frame: only the room level is measured.
    const auto shortPair = rvb::measureRoom (both ({ sound.begin(), sound.begin() + 16384 }),
                                             both (std::vector<float> (sound.begin(), sound.begin() + 16384)), fs);
    EXPECT_EQ (shortPair.spectrum, absent);
    EXPECT_EQ (shortPair.t60, 0.0);
    EXPECT_NEAR (shortPair.roomDb, 0.0, 1e-9);

    // A silent dry signal.
    const auto silentDry = rvb::measureRoom (both (silence), both (sound), fs);
    EXPECT_EQ (silentDry.roomDb, -120.0);
    EXPECT_EQ (silentDry.spectrum, absent);
    EXPECT_EQ (silentDry.t60, 0.0);

    // A silent room: no decay, the dry signal's spectrum, and a level far under -120 dB.
    const auto silentRoom = rvb::measureRoom (both (sound), both (silence), fs);
    EXPECT_EQ (silentRoom.t60, 0.0);
    EXPECT_DOUBLE_EQ (silentRoom.roomDb, 10 * std::log10 (1e-30 / rvb::kWeightedPower (both (sound), fs)));
    EXPECT_LT (silentRoom.roomDb, -250);
    expectAllFinite (silentRoom);
    EXPECT_GT (*std::min_element (silentRoom.spectrum.begin() + 1, silentRoom.spectrum.end()), -120.0);
}

TEST (RoomMeasure, FramesCoverOnlyTheCommonLength)
{
    const auto dry = noise (60000, 0.3, 4);
    const auto room = convolve (std::vector<float> (dry.begin(), dry.begin() + 30000), noiseRoom (0.3, 0.5, 5));
    const std::vector<float> dryCut (dry.begin(), dry.begin() + 30000);
    const auto whole = rvb::measureRoom (both (dry), both (room), fs);
    const auto cut = rvb::measureRoom (both (dryCut), both (room), fs);
    EXPECT_EQ (whole.spectrum, cut.spectrum);
    EXPECT_EQ (whole.t60, cut.t60);
    // The room level still reads each whole buffer.
    EXPECT_DOUBLE_EQ (whole.roomDb, 10 * std::log10 (rvb::kWeightedPower (both (room), fs) / rvb::kWeightedPower (both (dry), fs)));
    EXPECT_NE (whole.roomDb, cut.roomDb);
}

TEST (RoomMeasure, SpectrumShowsWhereTheDryPowerIs)
{
    // A 1 kHz tone with a quieter 50 Hz tone under it.
    const size_t n = 100000;
    auto dry = sine (1000, n, 0.5);
    const auto low = sine (50, n, 0.05);
    for (size_t i = 0; i < n; ++i)
        dry[i] += low[i];
    std::vector<float> room (n, 0.0f);
    for (size_t i = 2000; i < n; ++i)
        room[i] = 0.5f * low[i - 2000];
    const auto m = rvb::measureRoom (both (dry), both (room), fs);
    expectAllFinite (m);
    EXPECT_GT (m.spectrum[16], -0.1);  // 1 kHz: nearly all the power
    EXPECT_GT (m.spectrum[3], -40.0);  // 50 Hz: 20 dB lower, less the K-weighting's cut
    EXPECT_LT (m.spectrum[3], -20.0);
    EXPECT_LT (m.spectrum[25], -45.0);  // 8 kHz: only the frames' leakage
    EXPECT_LT (m.spectrum[0], -45.0);   // 25 Hz: only leakage
}

TEST (RoomMeasure, NonFiniteSamplesCountAsSilence)
{
    const auto dry = drySignal (Dry::bursts, 70000, 6);
    const auto room = convolve (dry, noiseRoom (0.5, 0.3, 7));
    auto dirtyDry = dry, dirtyRoom = room, cleanDry = dry, cleanRoom = room;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const size_t i : { 100u, 20000u, 45000u, 69999u })
    {
        dirtyDry[i] = i % 2 ? inf : nan;
        dirtyRoom[i + 1 < room.size() ? i + 1 : i] = i % 2 ? -inf : nan;
        cleanDry[i] = 0.0f;
        cleanRoom[i + 1 < room.size() ? i + 1 : i] = 0.0f;
    }
    const auto dirty = rvb::measureRoom (both (dirtyDry), both (dirtyRoom), fs);
    const auto clean = rvb::measureRoom (both (cleanDry), both (cleanRoom), fs);
    expectAllFinite (dirty);
    EXPECT_EQ (dirty.roomDb, clean.roomDb);
    EXPECT_EQ (dirty.spectrum, clean.spectrum);
    EXPECT_EQ (dirty.t60, clean.t60);
    EXPECT_GT (dirty.t60, 0.0);

    // Finite samples too large for float transforms overflow them; the members still stay finite.
    auto huge = dry;
    for (size_t i = 0; i < huge.size(); i += 7)
        huge[i] = 3e38f;
    expectAllFinite (rvb::measureRoom (both (huge), both (huge), fs));
}

// Dry signals of three kinds through synthetic rooms of known T60 (two rooms of the same T60, one per
// channel), 24 s long, so the transfer function is averaged over 6 frames of each channel.
//
// A sweep is at another frequency outside each frame than inside it, so the room's answer to the dry
// samples outside the frame hardly disturbs the estimate: the reading is exact up to the 10 ms block
// (0.03 s for T20, 0.06 s for T10 from 1.5 s on) and a per cent or two from the band limit.
//
// Noise bursts and irregular clicks are alike inside and outside the frame; with only 12 frames the
// estimated response keeps a noise floor some 25 dB under its start, which cuts the integrated curve
// short, so the reading is low by 10-25% (it closes in as a part gets longer and more frames enter).
// The bounds allow that bias and nothing more: a wrong T20/T10 factor, a missing 1/N, a misaligned
// frame or a wrong block length falls well outside.
TEST (RoomMeasure, ReadsTheDecayOfKnownRooms)
{
    struct Case
    {
        const char* name;
        Dry kind;
        double low, high, slack;  // the reading must lie in [low x T60 - slack, high x T60 + slack]
    };
    const Case cases[] = {
        { "sweeps", Dry::sweep, 0.95, 1.05, 0.03 },
        { "noise bursts", Dry::bursts, 0.7, 1.05, 0.03 },
        { "clicks", Dry::clicks, 0.7, 1.05, 0.03 },
    };
    const auto n = static_cast<size_t> (24 * fs);
    for (const auto& c : cases)
    {
        const auto dry = drySignal (c.kind, n, 11);
        double previous = 0;
        for (const double t60 : { 0.3, 0.8, 1.5, 3.0 })
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (t60));
            const auto left = convolve (dry, noiseRoom (t60, 0.5, 21));
            const auto right = convolve (dry, noiseRoom (t60, 0.5, 22));
            const auto m = rvb::measureRoom (both (dry), { left, right }, fs);
            RecordProperty (std::string (c.name) + "_" + std::to_string (t60), std::to_string (m.t60));
            EXPECT_GE (m.t60, c.low * t60 - c.slack);
            EXPECT_LE (m.t60, c.high * t60 + c.slack);
            EXPECT_GT (m.t60, previous);
            previous = m.t60;
            // Rooms of unit energy at half amplitude: 6 dB under the dry signal.
            EXPECT_NEAR (m.roomDb, -6.02, 0.5);
            expectAllFinite (m);
        }
    }
}

// With white noise as the dry signal and a room of unit energy scaled by g, the room signal has
// g^2 times the dry power in every band on average, so the K-weighted ratio is 20 log10 g. The room's
// random spectrum wanders around flat by a fraction of a dB over the K-weighted band.
TEST (RoomMeasure, RoomLevelFollowsTheWetDryRatio)
{
    const auto dry = noise (static_cast<size_t> (8 * fs), 0.2, 31);
    for (const double gain : { 1.0, 0.3, 0.1, 0.01 })
    {
        SCOPED_TRACE (gain);
        const auto room = convolve (dry, noiseRoom (0.6, gain, 32));
        const auto m = rvb::measureRoom (both (dry), both (room), fs);
        EXPECT_NEAR (m.roomDb, 20 * std::log10 (gain), 0.75);
    }
}

TEST (RoomMeasure, CallsOnSeveralThreadsAgree)
{
    const auto dry = drySignal (Dry::bursts, 100000, 41);
    const auto room = convolve (dry, noiseRoom (0.4, 0.5, 42));
    const auto expected = rvb::measureRoom (both (dry), both (room), fs);
    std::vector<rvb::RoomMeasure> results (4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&] { r = rvb::measureRoom (both (dry), both (room), fs); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
    {
        EXPECT_EQ (r.t60, expected.t60);
        EXPECT_EQ (r.roomDb, expected.roomDb);
        EXPECT_EQ (r.spectrum, expected.spectrum);
    }
}
