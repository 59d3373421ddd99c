/*
 * Checks the short texts derived from a room's measurements and names: search tags, singular
 * category labels, reverb times and tone classes. Each test walks a table whose rows sit on or
 * just beside the limits where the wording changes. Measurements that are zero, negative or not a
 * number produce no text of their own.
 */
#include "rooms/IrTags.h"

#include <gtest/gtest.h>

#include <limits>

TEST (IrTags, DescribeSizeToneWidthAndSwell)
{
    struct Case
    {
        const char* name;
        float rt60, brightness, spread;
        bool swells;
        const char* tags;
    };
    // Every ordered comparison with NaN is false, so a limit written as a negated comparison would
    // wrongly add tags in the row that uses it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Tags come in a fixed order: size, tone, width, swell. The limits themselves get no tone or
    // width tag: 7200 is not yet bright, 5000 not dark, 0.85 not wide and 0.4 not narrow. Swell
    // tags come from the flag or from the name, in either case and also inside a longer word such
    // as "Swelling".
    const Case cases[] = {
        { "Hall", 0.5f, 8000, 0.9f, false, "short tight small bright airy wide" },
        { "Hall", 0.6f, 0, 0, false, "medium" },
        { "Hall", 1.6f, 0, 0, false, "long big large" },
        { "Hall", 3.5f, 0, 0, false, "long huge epic" },
        { "Hall", 0, 0, 0, false, "" },
        { "Hall", -1, 0, 0, false, "" },
        { "Hall", 0, 7200, 0, false, "" },
        { "Hall", 0, 4999, 0, false, "dark warm" },
        { "Hall", 0, 5000, 0, false, "" },
        { "Hall", 0, 0, 0.85f, false, "" },
        { "Hall", 0, 0, 0.3f, false, "narrow mono" },
        { "Hall", 0, 0, 0.4f, false, "" },
        { "Hall", 0, 0, 0, true, "reverse swell" },
        { "Sunrise Pad", 0, 0, 0, false, "reverse swell" },
        { "REVERSED snare", 0, 0, 0, false, "reverse swell" },
        { "Swelling", 0, 0, 0, false, "reverse swell" },
        { "Hall", nan, nan, nan, false, "" },
        { "Dark Chamber", 2.0f, 3000, 0.2f, true, "long big large dark warm narrow mono reverse swell" },
    };
    for (const auto& c : cases)
    {
        // Most rows share the name "Hall", so the trace needs the numbers to tell which one
        // failed.
        SCOPED_TRACE (juce::String (c.name) + " rt60 " + juce::String (c.rt60) + " brightness " + juce::String (c.brightness)
                      + " spread " + juce::String (c.spread));
        rev::IrInfo entry;
        entry.name = c.name;
        entry.rt60 = c.rt60;
        entry.brightness = c.brightness;
        entry.spread = c.spread;
        entry.swells = c.swells;
        EXPECT_EQ (rev::irTags (entry), juce::String (c.tags));
    }
}

TEST (IrTags, CategoryNamesAreSingular)
{
    // Only the exact text "Special FX" has a label of its own. Otherwise a single final "s" is cut
    // off, which leaves nothing of "s" and does not touch "Chambers " with its trailing space.
    const std::pair<const char*, const char*> cases[] = {
        { "Special FX", "Special effect" }, { "Ambience", "Ambience" }, { "Gated", "Gated" },
        { "Modulated", "Modulated" }, { "Other", "Other" }, { "Imported", "Imported" },
        { "Rooms", "Room" }, { "Plates", "Plate" }, { "Halls", "Hall" }, { "s", "" },
        { "special fx", "special fx" }, { "SPECIAL FX", "SPECIAL FX" }, { "Chambers ", "Chambers " }, { "", "" },
    };
    for (const auto& [family, label] : cases)
        EXPECT_EQ (rev::irCategoryName (family), juce::String (label)) << family;
}

TEST (IrTags, TimeTextPicksUnitAndPrecision)
{
    // The unit and precision are chosen before rounding: 0.9996 s is below one second and becomes
    // "1000 ms", and 9.96 s is below ten and keeps its decimal as "10.0 s", while 10 s gives "10
    // s". Half milliseconds go to the even number, 0.5 to 0 and 1.5 to 2.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "" }, { -1.0f, "" }, { std::numeric_limits<float>::quiet_NaN(), "" },
        { 0.25f, "250 ms" }, { 0.9996f, "1000 ms" }, { 0.0005f, "0 ms" }, { 0.0015f, "2 ms" },
        { 1.0f, "1.0 s" }, { 2.345f, "2.3 s" }, { 9.96f, "10.0 s" },
        { 12.5f, "12.5 s" }, { 15.0f, "15 s" }, { 10.0f, "10 s" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (rev::timeText (seconds), juce::String (text)) << seconds;
}

TEST (IrTags, ToneClassesByBrightness)
{
    struct Case { float brightness; const char* tone; };
    // The limits agree with the bright and dark tags: 7200 and 5000 are both still flat.
    const Case cases[] = {
        { 12000, "Bright" }, { 7200.5f, "Bright" }, { 7200, "Flat" }, { 5000, "Flat" }, { 4999, "Dark" },
        { 1, "Dark" }, { 0, "" }, { -5, "" }, { std::numeric_limits<float>::quiet_NaN(), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.brightness);
        EXPECT_EQ (rev::irToneClass (c.brightness), juce::String (c.tone));
    }
}
