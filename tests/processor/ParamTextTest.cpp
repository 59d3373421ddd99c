/*
 * Pins down the text shown for a part parameter and the value read back from typed text, both
 * chosen by a row index. Two tables check each direction alone, and a last test joins them by
 * formatting the values of each row and parsing the result. Formatting may round, while parsing
 * clamps to the row's range, so the two are exact inverses only for selected values.
 */
#include "processor/ParamText.h"
#include "scene/PartParam.h"

#include <gtest/gtest.h>

namespace
{

// The shown minus sign and infinity, written out so that a hyphen-minus in the code is caught.
const juce::String minus = juce::String::charToString (0x2212);
const juce::String infinity = juce::String::charToString (0x221E);

// The row may lie outside the parameter table: the cases use -5 and 40 as well.
struct FormatCase { const char* name; int row; float value; juce::String text; };

TEST (ParamText, FormatsEachValueKind)
{
    // The level switches to infinity slightly above its minimum, between -59.9 and -59.99. Halves
    // round to the even neighbour, so 12.5 gives 12 and 13.5 gives 14. The number of decimals is
    // chosen before rounding, which is why 9.96 reads 10.0 ms and not 10 ms. Row 4 shows a plain
    // hyphen where row 17 shows the true minus sign.
    const FormatCase cases[] = {
        { "level at its minimum", 0, -60.0f, minus + infinity + " dB" },
        { "level just above its minimum", 0, -59.99f, minus + infinity + " dB" },
        { "level below zero", 0, -59.9f, minus + "59.9 dB" },
        { "level inside the unsigned band", 0, 0.04f, "0.0 dB" },
        { "level just below zero inside the band", 0, -0.04f, "0.0 dB" },
        { "level above zero", 0, 0.3f, "+0.3 dB" },
        { "level at its maximum", 0, 12.0f, "+12.0 dB" },
        { "a decibel row other than 0 never reads infinite", -5, -60.0f, minus + "60.0 dB" },
        { "percent half rounds down to even", 3, 12.5f, "12%" },
        { "percent half rounds up to even", 3, 13.5f, "14%" },
        { "percent with a sign", 4, -5.0f, "-5%" },
        { "short pre-delay with a decimal", 5, 4.5f, "4.5 ms" },
        { "pre-delay rounding up to ten keeps its decimal", 5, 9.96f, "10.0 ms" },
        { "whole milliseconds", 5, 80.0f, "80 ms" },
        { "whole milliseconds rounded", 5, 250.4f, "250 ms" },
        { "seconds from a thousand milliseconds", 9, 1500.0f, "1.50 s" },
        { "early", 10, -30.0f, "Early 30" },
        { "even", 10, 0.4f, "Even" },
        { "late", 10, 45.0f, "Late 45" },
        { "signed percent up", 17, 25.0f, "+25%" },
        { "signed percent down", 17, -25.0f, minus + "25%" },
        { "signed percent zero", 18, 0.0f, "0%" },
        { "switch on", 16, 1.0f, "On" },
        { "switch at one half is off", 16, 0.5f, "Off" },
        { "a row past the table reads as the last row", 40, 10.0f, "+10%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::formatParamValue (c.row, c.value), c.text);
    }
}

struct ParseCase { const char* name; int row; juce::String text; float value; };

TEST (ParamText, ReadsTypedTextInTheRowsUnits)
{
    // Units are applied before the clamp: 1.5 s becomes 1500 ms and then the maximum, 500. Text
    // without a number counts as 0 and is clamped as well, so row 6, which starts at 50, yields
    // 50.
    const ParseCase cases[] = {
        { "milliseconds with their unit", 5, "80ms", 80.0f },
        { "seconds", 5, "0.3 s", 300.0f },
        { "seconds beyond the range", 5, "1.5 s", 500.0f },
        { "decibels with the shown minus", 0, minus + "6 dB", -6.0f },
        { "decibels with a hyphen", 0, "-6", -6.0f },
        { "decibels with a plus", 0, "+3.0 dB", 3.0f },
        { "off is the minimum", 0, "off", -60.0f },
        { "the minimum as shown reads as nothing but off", 0, "OFF", -60.0f },
        { "above the range", 0, "20", 12.0f },
        { "switch yes", 1, "Yes", 1.0f },
        { "switch on with spaces", 1, " ON ", 1.0f },
        { "switch one", 1, "1", 1.0f },
        { "switch true is not a switch word", 1, "true", 0.0f },
        { "switch off", 1, "off", 0.0f },
        { "early", 10, "Early 20", -20.0f },
        { "late", 10, "late 15", 15.0f },
        { "even", 10, "Even", 0.0f },
        { "a bare negative balance is early", 10, "-30", -30.0f },
        { "percent with spaces", 4, "  50 %  ", 50.0f },
        { "no number", 4, "abc", 0.0f },
        { "no number below the range reads the minimum", 6, "abc", 50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The comparison is exact, so a scaled value such as 0.3 s must land on 300 itself.
        EXPECT_EQ (rev::parseParamValue (c.row, c.text), c.value);
    }
}

TEST (ParamText, EveryShownValueReadsBackToItself)
{
    // What the host shows must be what the user can type back: each row's minimum, default and
    // maximum survive a round trip through their text (the level minimum through "off").
    for (int row = 0; row < rev::kPartParamCount; ++row)
    {
        const auto& param = rev::kPartParams[static_cast<size_t> (row)];
        // Only these three are tried because values in between can lose digits: 12.5 percent is
        // shown as 12% and would read back as 12.
        for (const float value : { param.minimum, param.defaultValue, param.maximum })
        {
            SCOPED_TRACE (juce::String (param.idSuffix) + " " + juce::String (value));
            auto text = rev::formatParamValue (row, value);
            // The infinity text holds no number to parse, so the word that stands for the minimum
            // takes its place.
            if (text.contains (infinity))
                text = "off";
            EXPECT_EQ (rev::parseParamValue (row, text), value) << text;
        }
    }
}

} // namespace
