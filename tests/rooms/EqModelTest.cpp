/*
 * Checks the EQ band model, the frequency response computed from it, the two crossover halves and
 * the tone controls that claim and release bands. Helpers fill an Eq slot by slot, a rev function
 * runs on it, and the result is compared as a decibel value, a flag or a whole Eq. Comparing a
 * whole Eq also covers the slots that should stay untouched. The tests share no state, so their
 * order doesn't matter.
 */
#include "rooms/EqModel.h"
#include "rooms/EqResponse.h"
#include "rooms/EqToneControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using rev::Eq;
using rev::EqBand;
using rev::EqRole;
using rev::EqType;

// The result is marked used whatever the arguments, and `on` is a separate switch: a band can
// occupy a slot while switched off. A case that needs an unused band therefore has to spell out an
// EqBand itself.
EqBand band (EqType type, float freq, float gain, float q = 1.0f, int slope = 24, int role = 0, bool on = true)
{
    // Aggregate initialisation follows the member order used, on, type, freq, gain, q, slope,
    // role. Swapping freq, gain and q in the struct would still compile here and silently change
    // what the tests build.
    return { true, on, type, freq, gain, q, slope, role };
}

// Slots not listed stay value-initialised, which is what an unused band looks like in these tests.
// A slot listed twice keeps the later band, and slot numbers must lie below rev::kEqBandCount.
Eq eqOf (std::initializer_list<std::pair<int, EqBand>> slots)
{
    Eq eq {};
    for (const auto& [slot, b] : slots)
        eq[static_cast<size_t> (slot)] = b;
    return eq;
}

// Takes 20·log10 of the magnitude, so a response of 0.5 reads as -6.02 dB and the phase is
// dropped. With onlyBand at -1 the bands are multiplied together; a slot number gives that slot
// alone.
double responseDb (const Eq& eq, double hz, int onlyBand = -1)
{
    return 20.0 * std::log10 (std::abs (rev::eqResponse (eq, onlyBand, hz)));
}

// Leaves no slot free, for the cases where a control has to find one. The Bells sit at 100, 200,
// 300 Hz and so on, so a band that was moved or overwritten shows up in a comparison.
Eq fullOfBells()
{
    Eq eq {};
    for (int i = 0; i < rev::kEqBandCount; ++i)
        eq[static_cast<size_t> (i)] = band (EqType::bell, 100.0f * (float) (i + 1), 2.0f);
    return eq;
}
} // namespace

TEST (EqModel, EdgeCases)
{
    // A plain function pointer is enough because the lambdas below capture nothing; each builds
    // its own Eq.
    struct Case { const char* name; void (*check)(); };
    const Case cases[] = {
        { "an EQ whose bands are all used but off is flat", [] {
              // Used bands that are switched off don't count against flatness. Turning on a single
              // 6 dB Bell is enough to end it, and an Eq without used bands is flat as well.
              Eq eq {};
              for (auto& b : eq)
                  b = band (EqType::bell, 1000.0f, 6.0f, 1.0f, 24, 0, false);
              EXPECT_TRUE (rev::eq::isFlat (eq));
              eq[7].on = true;
              EXPECT_FALSE (rev::eq::isFlat (eq));
              EXPECT_TRUE (rev::eq::isFlat (Eq {}));
          } },
        { "a Bell at 0.005 dB and a Band cut at -0.04 dB respond with exactly 1", [] {
              // 0.005 dB is a factor of about 1.0006, so exact equality at the 1000 Hz centre
              // shows that such a small gain is treated as no band at all, not computed as a tiny
              // one. The other frequencies check the same away from the centre.
              for (double hz : { 20.0, 997.0, 1000.0, 20000.0 })
              {
                  EXPECT_EQ (rev::eqResponse (eqOf ({ { 0, band (EqType::bell, 1000.0f, 0.005f) } }), -1, hz), std::complex<double> (1.0));
                  EXPECT_EQ (rev::eqResponse (eqOf ({ { 0, band (EqType::bandCut, 1000.0f, -0.04f) } }), -1, hz), std::complex<double> (1.0));
              }
          } },
        { "a Low cut with slope 30 draws 48 dB per octave, with 13 draws 24", [] {
              // Slopes between the steps go up to the next one: 13 acts as 24 and 30 as 48, while
              // 12 and 48 stay. The first entry names std::pair because bare braces give the
              // compiler no element type to deduce.
              for (auto [slope, perOctave] : { std::pair { 30, 48.0 }, { 13, 24.0 }, { 12, 12.0 }, { 48, 48.0 } })
              {
                  SCOPED_TRACE (slope);
                  const auto eq = eqOf ({ { 0, band (EqType::lowCut, 2000.0f, 0.0f, 1.0f, slope) } });
                  // 31.25 and 62.5 Hz are one octave apart and lie six and five octaves below the
                  // 2000 Hz corner. There the curve is practically a straight line, so the
                  // difference between the two readings is the slope per octave.
                  EXPECT_NEAR (responseDb (eq, 62.5) - responseDb (eq, 31.25), perOctave, 0.3);
              }
          } },
        { "the high-cut control at 19800 Hz removes its band", [] {
              // So close to the top, a high cut counts as neutral. The call still returns true,
              // and slot 3 must go back to a default band: clearing just its used flag would leave
              // 9000 Hz behind and fail the comparison.
              auto eq = eqOf ({ { 3, band (EqType::highCut, 9000.0f, 0.0f, 0.7071f, 12, EqRole::highCut) } });
              EXPECT_TRUE (rev::assignToneBand (eq, EqRole::highCut, rev::kRoomEqShelves, 19800.0f));
              EXPECT_EQ (eq, Eq {});
          } },
        { "the high-cut control at 500 Hz with no free slot returns false and changes nothing", [] {
              // None of the Bells holds the high-cut role, so the control would have to claim a
              // slot and finds none.
              auto eq = fullOfBells();
              EXPECT_FALSE (rev::assignToneBand (eq, EqRole::highCut, rev::kRoomEqShelves, 500.0f));
              EXPECT_EQ (eq, fullOfBells());
          } },
        { "the high-cut control at 500 Hz with a free slot makes a High cut at 1000 Hz", [] {
              // With slot 5 free the control claims it. 500 Hz is raised to the lower limit of
              // 1000 Hz, and a new cut starts with q 0.7071 and slope 12.
              auto eq = fullOfBells();
              eq[5] = EqBand {};
              EXPECT_TRUE (rev::assignToneBand (eq, EqRole::highCut, rev::kRoomEqShelves, 500.0f));
              EXPECT_EQ (eq[5], band (EqType::highCut, 1000.0f, 0.0f, 0.7071f, 12, EqRole::highCut));
          } },
        { "the same bands in other slots are the same EQ", [] {
              // The two bands sit in slots 0 and 1 on one side and in slots 2 and 7, in reverse
              // order, on the other.
              const auto cut = band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24);
              const auto bell = band (EqType::bell, 2500.0f, -3.0f, 2.0f);
              EXPECT_TRUE (rev::sameEq (eqOf ({ { 0, cut }, { 1, bell } }), eqOf ({ { 7, bell }, { 2, cut } })));
          } },
        { "a Bell at 1000 Hz equals one at 1000.9 Hz but not one at 1001.1 Hz", [] {
              // At 1000 Hz the frequency tolerance lies between 0.9 and 1.1 Hz.
              const auto at1000 = eqOf ({ { 0, band (EqType::bell, 1000.0f, 3.0f) } });
              EXPECT_TRUE (rev::sameEq (at1000, eqOf ({ { 0, band (EqType::bell, 1000.9f, 3.0f) } })));
              EXPECT_FALSE (rev::sameEq (at1000, eqOf ({ { 0, band (EqType::bell, 1001.1f, 3.0f) } })));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

// Pins the numbers of the types along with their texts; the numbers matter beyond display, since
// preset files store them as the band's type. Numbers outside 0 to 5 must give an empty string and
// not null, which EXPECT_STREQ tells apart.
TEST (EqModel, BandTypeNames)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "Bell" }, { 1, "Low shelf" }, { 2, "High shelf" }, { 3, "Low cut" }, { 4, "High cut" },
        { 5, "Band cut" }, { 6, "" }, { -1, "" },
    };
    for (const auto& [type, name] : cases)
        EXPECT_STREQ (rev::eq::bandTypeName (type), name) << type;
}

TEST (EqResponse, EachTypeHasItsGainWhereItActs)
{
    // The tolerance depends on the place of measurement: 1e-9 where a Bell meets its gain at the
    // centre, wider where a shelf or cut just approaches its final level. Rows with tolerance 0
    // need a response of exactly 1, as log10 of 1 is 0.
    struct Case { const char* name; EqBand b; double hz; double expectedDb; double tolerance; };
    // -3.01 dB is 20·log10(0.7071), expected at the corner of a cut for slope 12 and slope 48
    // alike. The row at 40000 Hz reads that same value at 21600 Hz, which shows where the corner
    // was moved to. Gains of -60 and -90 dB give the same Band cut because the depth stops at -60.
    const Case cases[] = {
        { "Bell at its centre", band (EqType::bell, 1000.0f, 6.0f, 2.0f), 1000.0, 6.0, 1e-9 },
        { "Bell gain is clamped to 24 dB", band (EqType::bell, 1000.0f, 40.0f), 1000.0, 24.0, 1e-9 },
        { "Bell far from its centre", band (EqType::bell, 1000.0f, 6.0f, 2.0f), 20.0, 0.0, 0.01 },
        { "Low shelf below its corner", band (EqType::lowShelf, 300.0f, -9.0f, 0.7f), 20.0, -9.0, 0.05 },
        { "Low shelf above its corner", band (EqType::lowShelf, 300.0f, -9.0f, 0.7f), 10000.0, 0.0, 0.05 },
        { "High shelf above its corner", band (EqType::highShelf, 3000.0f, 5.0f, 0.7f), 20000.0, 5.0, 0.1 },
        { "Low cut at its corner is 3 dB down", band (EqType::lowCut, 200.0f, 0.0f, 1.0f, 12), 200.0, -3.01, 0.01 },
        { "Low cut ignores its gain", band (EqType::lowCut, 200.0f, 9.0f, 1.0f, 12), 10000.0, 0.0, 0.01 },
        { "High cut at its corner is 3 dB down", band (EqType::highCut, 5000.0f, 0.0f, 1.0f, 48), 5000.0, -3.01, 0.01 },
        { "a frequency above the top is drawn at 21600 Hz", band (EqType::highCut, 40000.0f, 0.0f, 1.0f, 12), 21600.0, -3.01, 0.01 },
        { "a wide Band cut at its centre", band (EqType::bandCut, 2000.0f, -60.0f, 0.3f), 2000.0, -60.0, 0.5 },
        { "a Band cut deeper than -60 dB is -60 dB", band (EqType::bandCut, 2000.0f, -90.0f, 0.3f), 2000.0, -60.0, 0.5 },
        { "Band cut far below its band", band (EqType::bandCut, 2000.0f, -60.0f, 1.0f), 100.0, 0.0, 0.01 },
        { "unknown type", EqBand { true, true, static_cast<EqType> (9), 1000.0f, 6.0f, 1.0f, 24, 0 }, 1000.0, 0.0, 0.0 },
        { "unused band", EqBand { false, true, EqType::bell, 1000.0f, 6.0f, 1.0f, 24, 0 }, 1000.0, 0.0, 0.0 },
        { "switched-off band", band (EqType::bell, 1000.0f, 6.0f, 1.0f, 24, 0, false), 1000.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Slot 2 holds the band under test; the empty slots around it must contribute a factor of
        // 1.
        EXPECT_NEAR (responseDb (eqOf ({ { 2, c.b } }), c.hz), c.expectedDb, c.tolerance);
    }
}

TEST (EqResponse, MultipliesBandsOrGivesOneSlot)
{
    // Multiplied responses add in decibels: at their shared centre, +6 and -2 dB make 4. Asking
    // for slot 1 or 4 gives each part alone, and the unused slot 0 gives exactly 0 dB.
    const auto eq = eqOf ({ { 1, band (EqType::bell, 1000.0f, 6.0f) }, { 4, band (EqType::bell, 1000.0f, -2.0f) } });
    EXPECT_NEAR (responseDb (eq, 1000.0), 4.0, 1e-9);
    EXPECT_NEAR (responseDb (eq, 1000.0, 1), 6.0, 1e-9);
    EXPECT_NEAR (responseDb (eq, 1000.0, 4), -2.0, 1e-9);
    EXPECT_NEAR (responseDb (eq, 1000.0, 0), 0.0, 0.0);
}

TEST (CrossoverResponse, SplitsIntoAnAllPassAndIsSixDbDownAtTheCorner)
{
    for (double hz : { 20.0, 500.0, 1000.0, 2000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        // crossoverResponse takes the corner in Hz but the measured frequency in radians per
        // sample, so the conversion has to use rev::kEqDisplayRate.
        const double omega = 2.0 * std::numbers::pi * hz / rev::kEqDisplayRate;
        // The complex values are added before the magnitude is taken. Phase may turn with
        // frequency, but the level of the sum must stay at 1.
        EXPECT_NEAR (std::abs (rev::crossoverResponse (false, 1000.0f, omega) + rev::crossoverResponse (true, 1000.0f, omega)), 1.0, 1e-3);
    }
    // At the corner each half is 0.5, or -6.02 dB. Since their sum must also be 1 there, the
    // halves have to be in phase.
    const double corner = 2.0 * std::numbers::pi * 1000.0 / rev::kEqDisplayRate;
    EXPECT_NEAR (std::abs (rev::crossoverResponse (false, 1000.0f, corner)), 0.5, 1e-3);
    EXPECT_NEAR (std::abs (rev::crossoverResponse (true, 1000.0f, corner)), 0.5, 1e-3);
}

TEST (EqToneControls, ClaimSetAndReleaseBands)
{
    // The value is in Hz for the cut roles and in dB for the shelf roles. `applied` is also true
    // when a neutral value leaves nothing to do; in these rows just role 0 gives false.
    struct Case { const char* name; Eq before; int role; float value; bool applied; Eq after; };
    // 150 Hz and q 0.6 are where a part's low shelf starts; the requested 20 dB ends at the limit
    // of 12.
    const auto partShelfLow = band (EqType::lowShelf, 150.0f, 12.0f, 0.6f, 12, EqRole::lowShelf);
    // A band that already holds the role keeps what the control doesn't set: the high shelf stays
    // at 6000 Hz and q 0.9, the high cut keeps slope 48. In the row with the unused band, treating
    // it as the owner would release it at 25000 Hz and wipe its fields, so the Eq must come out
    // unchanged.
    const Case cases[] = {
        { "role 0 changes nothing", {}, EqRole::none, 500.0f, false, {} },
        { "a low cut claims the first free slot at its value",
          eqOf ({ { 0, band (EqType::bell, 500.0f, 1.0f) } }), EqRole::lowCut, 90.0f, true,
          eqOf ({ { 0, band (EqType::bell, 500.0f, 1.0f) }, { 1, band (EqType::lowCut, 90.0f, 0.0f, 0.7071f, 12, EqRole::lowCut) } }) },
        { "a low cut above 1000 Hz is clamped", {}, EqRole::lowCut, 3000.0f, true,
          eqOf ({ { 0, band (EqType::lowCut, 1000.0f, 0.0f, 0.7071f, 12, EqRole::lowCut) } }) },
        { "a low cut at 20.2 Hz is neutral and adds nothing", {}, EqRole::lowCut, 20.2f, true, {} },
        { "a low shelf starts at the part defaults with its gain clamped", {}, EqRole::lowShelf, 20.0f, true,
          eqOf ({ { 0, partShelfLow } }) },
        { "a high shelf keeps its moved frequency and switches on",
          eqOf ({ { 6, band (EqType::highShelf, 6000.0f, 2.0f, 0.9f, 12, EqRole::highShelf, false) } }), EqRole::highShelf, -4.0f, true,
          eqOf ({ { 6, band (EqType::highShelf, 6000.0f, -4.0f, 0.9f, 12, EqRole::highShelf) } }) },
        { "a shelf within 0.05 dB of 0 releases its band",
          eqOf ({ { 2, band (EqType::lowShelf, 150.0f, 3.0f, 0.6f, 12, EqRole::lowShelf) } }), EqRole::lowShelf, 0.04f, true, {} },
        { "an unused band holding the role is not the owner",
          eqOf ({ { 0, EqBand { false, true, EqType::highCut, 5000.0f, 0.0f, 1.0f, 12, EqRole::highCut } } }), EqRole::highCut, 25000.0f, true,
          eqOf ({ { 0, EqBand { false, true, EqType::highCut, 5000.0f, 0.0f, 1.0f, 12, EqRole::highCut } } }) },
        { "a high cut moves the band it owns",
          eqOf ({ { 4, band (EqType::highCut, 8000.0f, 0.0f, 0.7071f, 48, EqRole::highCut) } }), EqRole::highCut, 12000.0f, true,
          eqOf ({ { 4, band (EqType::highCut, 12000.0f, 0.0f, 0.7071f, 48, EqRole::highCut) } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // assignToneBand edits the Eq in place, so it gets a copy of the constant table entry.
        auto eq = c.before;
        EXPECT_EQ (rev::assignToneBand (eq, c.role, rev::kPartEqShelves, c.value), c.applied);
        EXPECT_EQ (eq, c.after);
    }
}

TEST (SameEq, ComparesUsedBandsWithTolerances)
{
    const auto bell = band (EqType::bell, 1000.0f, 3.0f, 1.0f);
    struct Case { const char* name; Eq a; Eq b; bool same; };
    // Builds an Eq that differs from `one` by a single edit. The edit works on a copy, so the rows
    // don't affect each other.
    auto with = [bell] (void (*change) (EqBand&)) { auto b = bell; change (b); return eqOf ({ { 0, b } }); };
    const Eq one = eqOf ({ { 0, bell } });
    // Unused slots are left out of the comparison, whatever they hold; a band that is used but off
    // still counts. The last row swaps +4 and -4 dB between two Bells at 500 Hz: pairing bands by
    // slot, or by frequency alone, would set +4 against -4 and call them different.
    const Case cases[] = {
        { "no used bands, whatever unused slots hold", eqOf ({ { 3, EqBand { false, false, EqType::bandCut, 50.0f, -9.0f, 3.0f, 12, 0 } } }), {}, true },
        { "different counts", one, eqOf ({ { 0, bell }, { 1, band (EqType::bell, 3000.0f, 1.0f) } }), false },
        { "gain within 0.01 dB", one, with ([] (EqBand& b) { b.gain = 3.009f; }), true },
        { "gain beyond 0.01 dB", one, with ([] (EqBand& b) { b.gain = 3.02f; }), false },
        { "q within 0.001", one, with ([] (EqBand& b) { b.q = 1.0009f; }), true },
        { "q beyond 0.001", one, with ([] (EqBand& b) { b.q = 1.002f; }), false },
        { "on flag", one, with ([] (EqBand& b) { b.on = false; }), false },
        { "type", one, with ([] (EqBand& b) { b.type = EqType::lowShelf; }), false },
        { "role and slope of a Bell are ignored", one, with ([] (EqBand& b) { b.slope = 12; b.role = 3; }), true },
        { "a cut compares its slope and ignores its gain",
          eqOf ({ { 0, band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24) } }), eqOf ({ { 5, band (EqType::lowCut, 80.0f, 6.0f, 0.7071f, 24) } }), true },
        { "a cut with another slope",
          eqOf ({ { 0, band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24) } }), eqOf ({ { 0, band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 48) } }), false },
        { "two Bells at one frequency pair up whatever their slots",
          eqOf ({ { 0, band (EqType::bell, 500.0f, 4.0f) }, { 1, band (EqType::bell, 500.0f, -4.0f) } }),
          eqOf ({ { 0, band (EqType::bell, 500.0f, -4.0f) }, { 1, band (EqType::bell, 500.0f, 4.0f) } }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::sameEq (c.a, c.b), c.same);
        // Checked both ways round because the relation must be symmetric. In the row with
        // different counts, the one Bell of the first Eq is found in the second, so a search in
        // one direction alone would call them the same.
        EXPECT_EQ (rev::sameEq (c.b, c.a), c.same);
    }
}
