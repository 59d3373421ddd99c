/*
 * Pins the text form of an options record in both directions: describe against exact strings,
 * fromText against exact fields, and one after the other. Stems count from 0 for vocals to 5 for
 * other, and bit n of the parts mask stands for stem n.
 */
#include "analysis/ProcessOptions.h"

#include <gtest/gtest.h>

namespace
{

rev::ProcessOptions single (int stem, int strength, int parts = 63)
{
    rev::ProcessOptions options;
    options.single = true;
    options.stem = stem;
    options.strength = strength;
    options.parts = parts;
    return options;
}

rev::ProcessOptions mix (int parts, int strength, int stem = 0)
{
    rev::ProcessOptions options;
    options.parts = parts;
    options.strength = strength;
    options.stem = stem;
    return options;
}

struct DescribeCase
{
    const char* name;
    rev::ProcessOptions options;
    const char* text;
    int partCount;
};

TEST (ProcessOptions, DescribesEveryShapeOfRecord)
{
    // Out-of-range values must still give a text. In 64 | 32 | 1 the top bit is dropped, leaving
    // vocals and other. Strength 7 acts as 3 and -2 as 0. A stem outside 0 to 5 leaves its name
    // blank yet counts as one part.
    const DescribeCase cases[] = {
        { "fresh record", rev::ProcessOptions {}, "mix vocals,drums,bass,guitar,piano,other high", 6 },
        { "single bass medium", single (2, 1), "single bass medium", 1 },
        { "mix vocals and bass xhigh", mix (0b101, 3), "mix vocals,bass xhigh", 2 },
        { "empty mask", mix (0, 2), "mix  high", 0 },
        { "only a bit above bit 5", mix (64, 2), "mix  high", 0 },
        { "high bits ignored", mix (64 | 32 | 1, 0), "mix vocals,other low", 2 },
        { "stem past the end", single (6, 2), "single  high", 1 },
        { "negative stem", single (-1, 2), "single  high", 1 },
        { "strength above 3", single (0, 7), "single vocals xhigh", 1 },
        { "negative strength", single (5, -2), "single other low", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.options.describe(), juce::String (c.text));
        EXPECT_EQ (c.options.partCount(), c.partCount);
    }
}

TEST (ProcessOptions, IgnoredFieldsDoNotChangeTheText)
{
    EXPECT_EQ (single (0, 2, 63).describe(), single (0, 2, 1).describe());
    EXPECT_EQ (mix (63, 2, 0).describe(), mix (63, 2, 4).describe());
    // Guards the checks above: a field that is in use must change the text.
    EXPECT_NE (single (0, 2).describe(), single (1, 2).describe());
}

} // namespace

namespace
{
struct SavedTextCase
{
    const char* text;
    bool single;
    int stem;
    int parts;
    int strength;
};

TEST (ProcessOptions, ReadsTheSavedTextAndItsOlderForms)
{
    // "vocals,bass,other" sets 1 + 4 + 32 = 37, and the stem is the last one named, 5. Unknown
    // part names are skipped, and an unknown strength falls back to 2. If no part is recognised or
    // a word is missing, the defaults 63 and 2 stay.
    const SavedTextCase cases[] = {
        { "single drums high", true, 1, 2, 2 },
        { "mix vocals,bass,other x-high", false, 5, 37, 3 },
        { "single drums", false, 0, 63, 2 },
        { "", false, 0, 63, 2 },
        { "mix harp high", false, 0, 63, 2 },
        { "mix vocals,harp low", false, 0, 1, 0 },
        { "mix bass,vocals full", false, 0, 5, 2 },
        { "single piano xhigh extra words", true, 4, 16, 3 },
        { "single piano High", true, 4, 16, 2 },
        { "mix  vocals medium", false, 0, 63, 2 }, // two blanks: word 2 is empty, word 3 "vocals"
        { "Single vocals medium", false, 0, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto options = rev::ProcessOptions::fromText (c.text);
        EXPECT_EQ (options.single, c.single);
        EXPECT_EQ (options.stem, c.stem);
        EXPECT_EQ (options.parts, c.parts);
        EXPECT_EQ (options.strength, c.strength);
    }
}

TEST (ProcessOptions, TheSavedTextOfARecordReadsBackAsTheSameText)
{
    // Compares texts, not records: mix (0b110010, 1) starts with stem 0 but reads back with stem
    // 5, the last part named.
    for (const auto& options : { single (3, 0, 8), mix (0b110010, 1), mix (63, 3) })
        EXPECT_EQ (rev::ProcessOptions::fromText (options.describe()).describe(), options.describe());
}
} // namespace
