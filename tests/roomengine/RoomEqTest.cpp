/*
 * Feeds white noise and impulses through the equaliser and checks both the returned samples and
 * the status reported for a slot. A test builds its band table with band() and only(), takes an EQ
 * from preparedAt() and filters a Stereo signal in place with run(). The noise depends on length
 * and seed alone, so a newly built Stereo stands in for the untouched input or feeds a second EQ,
 * and many checks can demand exact equality. An EQ carries filter memory and gliding values from
 * one run() to the next, so stretches of one signal must go to the same instance in order.
 */
#include "roomengine/RoomEq.h"
#include "rooms/EqResponse.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using rev::Eq;
using rev::EqBand;
using rev::EqType;
using rev::RoomEq;

// Both flags are set, so the band counts as used and switched on; cases that need otherwise clear
// a flag afterwards. The braces fill EqBand by position and must follow the order of its fields.
EqBand band (EqType type, float freq, float gain, float q = 1.0f, int slope = 24)
{
    return { true, true, type, freq, gain, q, slope, 0 };
}

// The other slots stay value-initialised, which is the flat EQ that the bit-for-bit test covers,
// so a change in the signal comes from this one band. `slot` must lie from 0 to below
// kEqBandCount.
Eq only (const EqBand& b, int slot = 0)
{
    Eq eq {};
    eq[static_cast<size_t> (slot)] = b;
    return eq;
}

// The channels use neighbouring seeds, so they differ from each other, while two objects with
// equal length and seed hold the same samples.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n, unsigned seed = 7)
        : left (testsupport::whiteNoise (static_cast<int64_t> (n), seed)),
          right (testsupport::whiteNoise (static_cast<int64_t> (n), seed + 1))
    {
    }

    // Copies the stretch [from, from + n), which must lie inside both channels. The empty Stereo
    // is just a start, as the constructor would otherwise fill it with noise.
    Stereo slice (size_t from, size_t n) const
    {
        Stereo s (0);
        s.left.assign (left.begin() + static_cast<std::ptrdiff_t> (from), left.begin() + static_cast<std::ptrdiff_t> (from + n));
        s.right.assign (right.begin() + static_cast<std::ptrdiff_t> (from), right.begin() + static_cast<std::ptrdiff_t> (from + n));
        return s;
    }

    // Compares sample by sample without tolerance. A NaN in either operand makes the result false,
    // so equality also rules out NaN output.
    bool operator== (const Stereo&) const = default;
};

// Runs the stretch [from, from + n) of `signal` through the EQ in place.
void run (RoomEq& eq, const Eq& bands, Stereo& signal, size_t from, size_t n)
{
    eq.process (bands, signal.left.data() + from, signal.right.data() + from, static_cast<int> (n));
}

RoomEq preparedAt (double rate)
{
    RoomEq eq;
    eq.setSampleRate (rate);
    // After a reset the first process() call starts bands at their requested values, with no
    // glide, so comparisons can begin at the first sample.
    eq.reset();
    return eq;
}

// Sends a unit impulse through both channels in a single call and returns the left one, after
// checking that equal inputs gave equal outputs. `length` must be at least 1, because the first
// sample is written unconditionally.
std::vector<float> impulseResponse (const Eq& bands, size_t length)
{
    auto eq = preparedAt (rev::kEqDisplayRate);
    std::vector<float> left (length, 0.0f), right (length, 0.0f);
    left[0] = right[0] = 1.0f;
    eq.process (bands, left.data(), right.data(), static_cast<int> (length));
    EXPECT_EQ (left, right);
    return left;
}

// Evaluates the Fourier sum of `h` at one frequency by turning a unit phasor a fixed angle per
// sample. At a quarter of the rate it runs 1, -i, -1, i; a lone unit impulse sums to 1, hence 0
// dB. The rate has to be the one impulseResponse() filtered at, and doubles keep rounding from
// building up over thousands of products. An all-zero `h` gives minus infinity.
double spectrumDb (const std::vector<float>& h, double hz)
{
    const auto step = std::polar (1.0, -2.0 * std::numbers::pi * hz / rev::kEqDisplayRate);
    std::complex<double> rotation = 1.0, sum = 0.0;
    for (float v : h)
    {
        sum += static_cast<double> (v) * rotation;
        rotation *= step;
    }
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

TEST (RoomEq, MeasuredResponseMatchesTheDrawnOne)
{
    struct Case { const char* name; EqBand b; };
    const Case cases[] = {
        { "Bell boost", band (EqType::bell, 1000.0f, 6.0f, 1.0f) },
        { "narrow Bell cut", band (EqType::bell, 150.0f, -12.0f, 4.0f) },
        { "Bell above 0.45 sr", band (EqType::bell, 30000.0f, 6.0f, 2.0f) },
        { "Low shelf", band (EqType::lowShelf, 200.0f, 9.0f, 0.7f) },
        { "High shelf", band (EqType::highShelf, 6000.0f, -6.0f, 0.5f) },
        { "Low cut 12", band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 12) },
        { "Low cut 24", band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 24) },
        { "Low cut 48", band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 48) },
        { "High cut 12", band (EqType::highCut, 5000.0f, 0.0f, 1.0f, 12) },
        { "High cut 24", band (EqType::highCut, 5000.0f, 0.0f, 1.0f, 24) },
        { "High cut 48", band (EqType::highCut, 5000.0f, 0.0f, 1.0f, 48) },
        { "Band cut -12 dB", band (EqType::bandCut, 2000.0f, -12.0f, 1.0f) },
        { "Band cut -60 dB", band (EqType::bandCut, 2000.0f, -60.0f, 0.5f) },
        { "narrow Band cut -60 dB", band (EqType::bandCut, 700.0f, -60.0f, 4.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bands = only (c.b, 3);
        // The response is cut at 32768 samples; ringing beyond that would be missing from the
        // measured spectrum, which matters most for narrow or low bands.
        const auto h = impulseResponse (bands, 1 << 15);
        int compared = 0;
        for (int i = 0; i <= 120; ++i)
        {
            // 121 points evenly spaced in pitch from 20 Hz to 20 kHz: i = 60 gives 20 * sqrt
            // (1000), about 632 Hz.
            const double hz = 20.0 * std::pow (1000.0, i / 120.0);
            const double drawn = 20.0 * std::log10 (std::abs (rev::eqResponse (bands, -1, hz)));
            // At -80 dB the amplitude is 1e-4 and the 0.1 dB tolerance a mere 1.2 % of it, so
            // rounding and the cut-off tail would weigh too much there.
            if (drawn <= -80.0)
                continue;
            ++compared;
            EXPECT_NEAR (spectrumDb (h, hz), drawn, 0.1) << hz << " Hz";
        }
        // Requires more than half of the 121 points to have been compared, so a steep cut cannot
        // pass by having its points skipped.
        EXPECT_GT (compared, 60);
    }
}

TEST (RoomEq, FrequenciesOutsideTheRangeAreFilteredAtItsEdges)
{
    struct Case { const char* name; double rate; float asked; float edge; };
    // The upper edge is 0.45 times the sample rate: 0.45 * 48000 = 21600 Hz and 0.45 * 96000 =
    // 43200 Hz. It therefore moves with the rate, whereas the lower edge is 20 Hz.
    const Case cases[] = {
        { "above 0.45 sr at 48 kHz", 48000.0, 30000.0f, 21600.0f },
        { "above 0.45 sr at 96 kHz", 96000.0, 50000.0f, 43200.0f },
        { "below 20 Hz", 48000.0, 10.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stereo asked (4096), edge (4096);
        auto eqAsked = preparedAt (c.rate);
        auto eqEdge = preparedAt (c.rate);
        run (eqAsked, only (band (EqType::bell, c.asked, 9.0f, 2.0f)), asked, 0, 4096);
        run (eqEdge, only (band (EqType::bell, c.edge, 9.0f, 2.0f)), edge, 0, 4096);
        EXPECT_TRUE (asked == edge);
        // Without this, two EQs that both left the noise alone would satisfy the equality above.
        EXPECT_FALSE (asked == Stereo (4096));
    }
}

TEST (RoomEq, BandsThatDoNothingLeaveTheSignalBitForBit)
{
    struct Case { const char* name; Eq bands; };
    // The switched-off Low cut at 1000 Hz and the unused High cut at 100 Hz would plainly alter
    // white noise if they ran, so these cases depend on their flags. The unknown type asks for 12
    // dB to show that its gain is ignored too.
    const Case cases[] = {
        { "flat EQ", Eq {} },
        { "Bell below 0.01 dB", only (band (EqType::bell, 1000.0f, 0.009f)) },
        { "Band cut at 0 dB", only (band (EqType::bandCut, 1000.0f, 0.0f)) },
        { "Band cut above 0 dB", only (band (EqType::bandCut, 1000.0f, 3.0f)) },
        { "Band cut at -0.04 dB", only (band (EqType::bandCut, 1000.0f, -0.04f)) },
        { "switched-off Low cut", [] { auto e = only (band (EqType::lowCut, 1000.0f, 0.0f)); e[0].on = false; return e; }() },
        { "unused High cut", [] { auto e = only (band (EqType::highCut, 100.0f, 0.0f)); e[0].used = false; return e; }() },
        { "unknown type", only (EqBand { true, true, static_cast<EqType> (9), 1000.0f, 12.0f, 1.0f, 24, 0 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = preparedAt (48000.0);
        Stereo signal (1000);
        run (eq, c.bands, signal, 0, 1000);
        EXPECT_TRUE (signal == Stereo (1000));
    }
}

TEST (RoomEq, ActiveBandsSwitchOffAtOnceForTheFlatEq)
{
    auto eq = preparedAt (48000.0);
    Stereo signal (2048);
    Eq busy {};
    busy[1] = band (EqType::bell, 1000.0f, 6.0f);
    busy[4] = band (EqType::bandCut, 3000.0f, -30.0f, 2.0f);
    busy[6] = band (EqType::lowCut, 200.0f, 0.0f, 1.0f, 48);
    run (eq, busy, signal, 0, 1024);
    EXPECT_TRUE (eq.status (1).active && eq.status (4).active && eq.status (6).active);

    // The three filters still hold memory from the first half. The flat table must bypass them
    // from the very next sample, with no fade and no ringing.
    run (eq, Eq {}, signal, 1024, 1024);
    // The expected half is cut from a full 2048-sample Stereo because the stretch starts at sample
    // 1024; a Stereo (1024) would begin with the first sample instead.
    EXPECT_TRUE (signal.slice (1024, 1024) == Stereo (2048).slice (1024, 1024));
    for (int slot = 0; slot < rev::kEqBandCount; ++slot)
        EXPECT_FALSE (eq.status (slot).active) << slot;
}

TEST (RoomEq, GainGlidesWithA25MsTimeConstantAndSnaps)
{
    auto eq = preparedAt (48000.0);
    Stereo signal (48000);
    run (eq, only (band (EqType::bell, 1000.0f, 3.0f)), signal, 0, 256);
    ASSERT_EQ (eq.status (0).gainDb, 3.0f);

    const auto target = only (band (EqType::bell, 1000.0f, 9.0f));
    double halfWayMs = -1;
    size_t snappedAt = 0;
    // Short chunks let the gain be read every 32 samples, or 0.67 ms. The limit of 1000 chunks
    // ends at sample 256 + 32000 = 32256, still inside the signal, so a gain that never snaps
    // fails the test rather than running past the end.
    for (size_t chunk = 0; snappedAt == 0 && chunk < 1000; ++chunk)
    {
        run (eq, target, signal, 256 + chunk * 32, 32);
        const float gain = eq.status (0).gainDb;
        // 6 dB is midway between 3 and 9. An exponential glide gets there after 25 ms * ln 2 =
        // 17.3 ms; the reading comes at the end of a chunk, hence a tolerance of about one chunk.
        if (halfWayMs < 0 && gain >= 6.0f)
            halfWayMs = (double) (chunk + 1) * 32.0 / 48.0;
        // Exact equality marks the snap. The stored position is the next unprocessed sample, which
        // ends the loop and is where the signal later resumes.
        if (gain == 9.0f)
            snappedAt = 256 + (chunk + 1) * 32;
        else
            EXPECT_GT (9.0f - gain, 0.005f) << "came within 0.005 dB without snapping";
    }
    EXPECT_NEAR (halfWayMs, 17.3, 0.7);
    ASSERT_GT (snappedAt, 0u);

    // Once snapped, the filter is the +9 dB Bell: it converges on one that started there.
    auto fresh = preparedAt (48000.0);
    Stereo reference (48000);
    run (fresh, target, reference, 0, 48000);
    run (eq, target, signal, snappedAt, 48000 - snappedAt);
    // The two filters have different pasts, so just the last 512 samples are compared, after the
    // memory of the glide has decayed, and within a tolerance instead of exactly.
    for (size_t i = 48000 - 512; i < 48000; ++i)
        ASSERT_NEAR (signal.left[i], reference.left[i], 1e-5f) << i;
}

TEST (RoomEq, BandsStartAtTheirRequestWithoutAGlide)
{
    struct Case { const char* name; Eq before; Eq after; };
    // In these cases the slot was inactive before or changes its kind of filter, so there are no
    // earlier settings to glide from. A change of gain alone on a running Bell does glide, as the
    // test above shows.
    const Case cases[] = {
        { "a Bell off at 0 dB asked for +6 dB", only (band (EqType::bell, 1000.0f, 0.0f)), only (band (EqType::bell, 1000.0f, 6.0f)) },
        { "a type change", only (band (EqType::bell, 1000.0f, 6.0f)), only (band (EqType::lowShelf, 300.0f, -6.0f)) },
        { "a slope change", only (band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 12)), only (band (EqType::lowCut, 400.0f, 0.0f, 1.0f, 48)) },
        { "from an unknown type", only (EqBand { true, true, static_cast<EqType> (7), 1000.0f, 6.0f, 1.0f, 24, 0 }),
          only (band (EqType::highShelf, 2000.0f, 4.0f)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = preparedAt (48000.0);
        Stereo signal (2048);
        run (eq, c.before, signal, 0, 1024);
        run (eq, c.after, signal, 1024, 1024);
        const auto& asked = c.after[0];
        // 1024 samples are 21.3 ms, less than the 25 ms time constant, so a glide would still be
        // well short of the request: from 0 dB towards 6 dB it would have reached about 3.4 dB.
        EXPECT_EQ (eq.status (0).freq, asked.freq);
        EXPECT_EQ (eq.status (0).gainDb, asked.gain);

        // Started afresh: exactly what a new EQ makes of the same stretch.
        auto fresh = preparedAt (48000.0);
        auto stretch = Stereo (2048).slice (1024, 1024);
        run (fresh, c.after, stretch, 0, 1024);
        EXPECT_TRUE (signal.slice (1024, 1024) == stretch);
    }
}

TEST (RoomEq, ResetStartsBandsAtTheirRequest)
{
    auto eq = preparedAt (48000.0);
    Stereo signal (1024);
    run (eq, only (band (EqType::bell, 1000.0f, 3.0f)), signal, 0, 256);
    // 32 samples are 0.67 ms, in which the glide from 3 dB covers only about 0.16 dB. The same
    // short run after the reset must report the full 9 dB.
    run (eq, only (band (EqType::bell, 1000.0f, 9.0f)), signal, 256, 32);
    EXPECT_LT (eq.status (0).gainDb, 9.0f);
    eq.reset();
    run (eq, only (band (EqType::bell, 1000.0f, 9.0f)), signal, 288, 32);
    EXPECT_EQ (eq.status (0).gainDb, 9.0f);
}

TEST (RoomEq, SteadyBandsGiveTheSameSamplesWhateverTheBlockSizes)
{
    Eq bands {};
    bands[0] = band (EqType::bell, 800.0f, 5.0f, 3.0f);
    bands[2] = band (EqType::bandCut, 2500.0f, -40.0f, 1.5f);
    bands[7] = band (EqType::highCut, 9000.0f, 0.0f, 1.0f, 48);
    auto whole = preparedAt (44100.0);
    auto pieces = preparedAt (44100.0);
    Stereo a (3000), b (3000);
    run (whole, bands, a, 0, 3000);
    size_t at = 0;
    // The sizes include an empty block and lie just below, at and above 32, followed by long ones,
    // and they sum to 3000. Steady bands are needed here because the first call starts them at
    // their request and nothing glides afterwards.
    for (size_t n : { 0, 1, 31, 32, 33, 7, 500, 1000, 1396 })
    {
        run (pieces, bands, b, at, n);
        at += n;
    }
    ASSERT_EQ (at, 3000u);
    EXPECT_TRUE (a == b);
}

TEST (RoomEq, ANonFiniteRequestPoisonsNothingOnceItIsGone)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; EqBand poisoned; };
    const Case cases[] = {
        { "frequency NaN", band (EqType::bell, nan, 6.0f) },
        { "gain infinite", band (EqType::bell, 1000.0f, inf) },
        { "q NaN", band (EqType::bell, 1000.0f, 6.0f, nan) },
        { "low cut at NaN Hz", band (EqType::lowCut, nan, 0.0f) },
        { "band cut with NaN q", band (EqType::bandCut, 1000.0f, -12.0f, nan) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = preparedAt (48000.0);
        // Keeps the poisoned band's type, so the recovery cannot come from the fresh start that a
        // type change brings. A band cut needs a negative gain, since at 0 dB or above it does
        // nothing and would not be reported active.
        const auto healthy = only (band (c.poisoned.type, 1000.0f, c.poisoned.type == EqType::bandCut ? -12.0f : 6.0f));
        Stereo signal (48000);
        run (eq, healthy, signal, 0, 4800);
        // The output of this stretch is left unchecked; the test concerns what remains in the
        // filter and the gliding values afterwards.
        run (eq, only (c.poisoned), signal, 4800, 4800);
        // Back to a finite request: every later block is finite, and the band filters again.
        for (size_t block = 0; block < 20; ++block)
        {
            const auto from = 9600 + block * 1024;
            run (eq, healthy, signal, from, 1024);
            for (size_t i = from; i < from + 1024; ++i)
                ASSERT_TRUE (std::isfinite (signal.left[i]) && std::isfinite (signal.right[i])) << "at sample " << i;
        }
        // Finite samples alone could also come from a band that had been dropped, so the slot must
        // be active again at exactly the requested frequency.
        EXPECT_TRUE (eq.status (0).active);
        EXPECT_EQ (eq.status (0).freq, 1000.0f);
    }
}
