/*
 * Covers the fixed table of decay rooms with its default lists, and the level calculation. For the
 * latter, irBandPowers splits a response into band powers, levelThroughRoom weights those by a
 * room's spectrum to get one level in dB, and levelPercent turns two such levels into a
 * percentage. The inputs are impulses, a sine and flat spectra, whose results can be worked out by
 * hand.
 */
#include "rooms/DecayRoomTable.h"
#include "rooms/RoomLevel.h"

#include "tests/rooms/Buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
using roomtests::bufferOf;

// The measured flag has to be set, because levelThroughRoom gives 0 for a room without it,
// whatever its spectrum holds.
rev::StemSource::RoomInfo roomWithSpectrum (float dbInEveryBand)
{
    rev::StemSource::RoomInfo room;
    room.measured = true;
    room.spectrum.fill (dbInEveryBand);
    return room;
}

// The length must be at least 1, since the first sample is written unconditionally.
std::vector<float> impulse (int length)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    x[0] = 1.0f;
    return x;
}
} // namespace

TEST (DecayRoomTable, DecayClassesIncludeTheirLowerBound)
{
    struct Case { float t60; int decayClass; };
    // Pairs such as 0.29 and 0.3, or 4.49 and 4.5, sit on both sides of a limit: the limit itself
    // belongs to the higher class. 60 s falls in the last class, 9.
    const Case cases[] = { { 0.0f, 0 },   { 0.29f, 0 }, { 0.3f, 1 }, { 0.45f, 2 }, { 0.649f, 2 }, { 0.65f, 3 },
                           { 1.25f, 5 },  { 1.4f, 5 },  { 2.3f, 7 }, { 3.2f, 8 },  { 4.49f, 8 },  { 4.5f, 9 },
                           { 60.0f, 9 } };
    for (const auto& c : cases)
        EXPECT_EQ (rev::decayClassOf (c.t60), c.decayClass) << c.t60;
}

// The table's rows agree with their own times and names, except the two rows at 2.3 s that are stored
// in class 6: a typing slip in a row shows up here.
TEST (DecayRoomTable, RowsHoldTheirClassAndFamily)
{
    const auto& table = rev::decayRoomTable();
    ASSERT_EQ (table.size(), 112u);
    std::map<int, int> perClass;
    std::vector<juce::String> classOffTime;
    for (const auto& row : table)
    {
        ++perClass[row.decayClass];
        // Rows that disagree are collected rather than failed at once, so the check below names
        // the exact exceptions. Both have 2.3 s, which decayClassOf puts in class 7.
        if (rev::decayClassOf (row.t60) != row.decayClass)
            classOffTime.push_back (row.id);
        // The numeric value of row.family indexes this array, so the names must stay in the order
        // of those values.
        const char* families[] = { "Ambience", "Rooms", "Plates", "Halls", "Springs", "Special FX" };
        ASSERT_GE (static_cast<int> (row.family), 0) << row.id;
        EXPECT_TRUE (row.id.startsWith (juce::String (families[static_cast<int> (row.family)]) + "/")) << row.id;
    }
    // The ten counts add up to the 112 rows, so a row moved to another class changes two of them.
    EXPECT_EQ (perClass, (std::map<int, int> { { 0, 4 }, { 1, 5 }, { 2, 7 }, { 3, 6 }, { 4, 12 }, { 5, 19 },
                                                { 6, 20 }, { 7, 15 }, { 8, 12 }, { 9, 12 } }));
    EXPECT_EQ (classOffTime, (std::vector<juce::String> { "Rooms/Empty Chamber", "Rooms/Plant Room" }));
    EXPECT_EQ (table.front().id, "Ambience/Spring");
    EXPECT_EQ (table.back().id, "Plates/Clean Endless Plate");
    EXPECT_EQ (table.back().t60, 6.69f);
}

TEST (DecayRoomTable, ListsAndTheirMiddleEntries)
{
    struct Case { int size; const char* middle; };
    const Case cases[] = { { 18, "Plates/Glassy Vocal Plate" }, { 17, "Ambience/Glassy Drum Ambience" },
                           { 12, "Rooms/Live Room" },           { 17, "Rooms/Amp Room" },
                           { 17, "Halls/Medium Hall" },         { 16, "Plates/Mix Plate" } };
    const auto& lists = rev::defaultRoomLists();
    for (size_t part = 0; part < lists.size(); ++part)
    {
        EXPECT_EQ (lists[part].size(), cases[part].size) << part;
        // The middle is at size / 2, rounded down: index 9 of 18 entries, index 8 of 17.
        EXPECT_EQ (lists[part][lists[part].size() / 2], cases[part].middle) << part;
    }
    EXPECT_EQ (lists[0][0], "Ambience/Booth Ambience");
    EXPECT_EQ (lists[5][15], "Halls/Symphony Hall");
}

TEST (RoomLevel, LevelPercentMatchesTheNewRoomToTheRecordedOne)
{
    struct Case { float roomDb, irDb, percent, tolerance; };
    // Equal levels give 50. A room 6.02 dB weaker has half the amplitude and gets 25, and one 6.02
    // dB stronger gets the mirrored 75. The huge values check that the result stays finite and
    // within 0 to 100.
    const Case cases[] = {
        { -20.0f, -20.0f, 50.0f, 0.0f },  { -60.0f, 0.0f, 0.05f, 1e-6f },  { 0.0f, -60.0f, 99.95f, 1e-4f },
        { -26.02f, -20.0f, 25.0f, 0.01f }, { -13.98f, -20.0f, 75.0f, 0.01f }, { -1e30f, 0.0f, 0.0f, 0.0f },
        { 1e30f, 0.0f, 100.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const float p = rev::levelPercent (c.roomDb, c.irDb);
        EXPECT_NEAR (p, c.percent, c.tolerance) << c.roomDb << " " << c.irDb;
        EXPECT_GE (p, 0.0f);
        EXPECT_LE (p, 100.0f);
    }
}

TEST (RoomLevel, TooShortOrRatelessResponsesHaveNoBands)
{
    // The length counts per channel: two channels of 10 samples are refused although they hold 20
    // in all, while one channel of 16 is enough.
    EXPECT_FALSE (rev::irBandPowers (bufferOf ({ impulse (10), impulse (10) }), 48000.0));
    EXPECT_FALSE (rev::irBandPowers (bufferOf ({ impulse (100) }), 0.0));
    EXPECT_TRUE (rev::irBandPowers (bufferOf ({ impulse (16) }), 48000.0));
}

// A unit impulse has a flat spectrum: scaled to energy 0.25, every bin and so every band holds 0.25
// (two channels of half each), whatever the weights; a band too narrow to hold a bin holds 0.25 too.
TEST (RoomLevel, ImpulseHasEqualBandsAndLevelMinusSixDb)
{
    for (const auto& buffer : { bufferOf ({ impulse (300) }), bufferOf ({ impulse (300), impulse (300) }) })
    {
        const auto bands = rev::irBandPowers (buffer, 48000.0);
        ASSERT_TRUE (bands);
        for (const float b : *bands)
            EXPECT_NEAR (b, 0.25f, 1e-6f);
        // 10 * log10 (0.25) is -6.0206. The room's flat -30 dB does not appear in the result,
        // because the weights are relative to their own sum.
        EXPECT_NEAR (rev::levelThroughRoom (*bands, roomWithSpectrum (-30.0f)), -6.0206f, 1e-3f);
    }
}

TEST (RoomLevel, SineLandsInItsBandAndTheRoomSpectrumWeightsTheBands)
{
    constexpr double rate = 48000.0;
    std::vector<float> sine (4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (i) / rate));
    const auto bands = rev::irBandPowers (bufferOf ({ sine }), rate);
    ASSERT_TRUE (bands);
    // 4096 samples hold 85.33 cycles of 1 kHz, not a whole number, so some energy leaks into other
    // bands. The test therefore asks only which band is the loudest.
    const auto loudest = std::max_element (bands->begin(), bands->end()) - bands->begin();
    EXPECT_EQ (loudest, 16) << "the band around 1 kHz";

    // At 200 dB below band 16, the other bands weigh practically nothing, so the level is that
    // band's power alone. Equal weights bring in the quiet bands and must give less.
    auto onlyThatBand = roomWithSpectrum (-200.0f);
    onlyThatBand.spectrum[16] = 0.0f;
    EXPECT_NEAR (rev::levelThroughRoom (*bands, onlyThatBand), 10.0f * std::log10 ((*bands)[16]), 1e-3f);
    EXPECT_LT (rev::levelThroughRoom (*bands, roomWithSpectrum (-30.0f)), rev::levelThroughRoom (*bands, onlyThatBand));
}

TEST (RoomLevel, UnmeasuredOrUnweightedRoomsMeasureZero)
{
    const auto bands = rev::irBandPowers (bufferOf ({ impulse (300) }), 48000.0);
    ASSERT_TRUE (bands);
    auto unmeasured = roomWithSpectrum (0.0f);
    unmeasured.measured = false;
    EXPECT_EQ (rev::levelThroughRoom (*bands, unmeasured), 0.0f);
    // Minus infinity dB is a weight of zero in every band, which leaves no sum to divide by. That
    // case, like NaN, has to end in 0 and not in NaN.
    EXPECT_EQ (rev::levelThroughRoom (*bands, roomWithSpectrum (-std::numeric_limits<float>::infinity())), 0.0f);
    EXPECT_EQ (rev::levelThroughRoom (*bands, roomWithSpectrum (std::numeric_limits<float>::quiet_NaN())), 0.0f);
    // All band powers are zero here, and their logarithm would be minus infinity. The level stops
    // at -120 dB instead, which keeps silence apart from the 0 of an unusable room.
    rev::IrBandPowers silent {};
    EXPECT_EQ (rev::levelThroughRoom (silent, roomWithSpectrum (0.0f)), -120.0f);
}
