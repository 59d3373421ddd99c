/*
 * Pins the colour arithmetic to exact bytes: shades made by brightening and darkening, and alpha
 * made from fractions. The two groups end differently, since shades drop the fraction of a channel
 * while alpha is rounded, so swapping one for the other breaks these tests.
 */
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::ColourMath;
using rev::ui::Palette;

// The result is computed while the table is built; the loop only compares it.
struct ShadeCase
{
    const char* name;
    juce::Colour result;
    juce::uint32 expected;
};

TEST (ColourMath, BrightensAndDarkensByTruncatedChannels)
{
    const juce::Colour accent (Palette::accent);
    // The pressed case starts from the brightened bytes of the line above it. Its green is 0xac =
    // 172, and 172 / 1.12 = 153.57 becomes 153 (0x99), where rounding would give 154.
    const ShadeCase cases[] = {
        { "raised brightened by 0.15 (the segment thumb)", ColourMath::brighten (juce::Colour (Palette::raised), 0.15f), 0xff3f3e3b },
        { "accent brightened by 0.08 (a hovered main pill)", ColourMath::brighten (accent, 0.08f), 0xfff1ac69 },
        { "then darkened by 0.12 (pressed)", ColourMath::darken (ColourMath::brighten (accent, 0.08f), 0.12f), 0xffd7995d },
        { "accent darkened by 0.12", ColourMath::darken (accent, 0.12f), 0xffd69453 },
        { "brightening keeps the alpha", ColourMath::brighten (Palette::withAlpha (Palette::raised, 0x40), 0.15f), 0x403f3e3b },
        { "white and black stay", ColourMath::brighten (juce::Colour (0xffffffff), 0.5f), 0xffffffff },
        { "black darkened stays black", ColourMath::darken (juce::Colour (0xff000000), 0.5f), 0xff000000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.result.getARGB(), c.expected);
    }
}

TEST (ColourMath, AlphaBytesOfFractionsAreRoundedAndCapped)
{
    // 0.12 * 255 = 30.6 rounds to 31 (0x1f), and 0.5 * 255 = 127.5 goes up to 128 (0x80).
    // Fractions above 1 stop at 0xff and negative ones at 0.
    const struct
    {
        float fraction;
        int byte;
    } cases[] = { { 0.4f, 0x66 }, { 0.12f, 0x1f }, { 0.5f, 0x80 }, { 0.3f, 0x4d }, { 1.0f, 0xff }, { 1.2f, 0xff }, { 0.0f, 0 }, { -0.1f, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fraction);
        EXPECT_EQ (ColourMath::alphaByte (c.fraction), c.byte);
        // The fraction replaces the alpha and leaves the lower 24 bits as they were.
        EXPECT_EQ (ColourMath::withAlphaFraction (juce::Colour (Palette::steel), c.fraction).getARGB(),
                   ((juce::uint32) c.byte << 24) | (Palette::steel & 0xffffffu));
    }

    EXPECT_EQ (ColourMath::scaleAlpha (juce::Colour (Palette::accent), 0.4f).getAlpha(), 0x66);
    // Scaling multiplies the alpha already there: 0xf2 = 242, and 242 * 0.4 = 96.8 rounds to 97
    // (0x61).
    EXPECT_EQ (ColourMath::scaleAlpha (Palette::withAlpha (Palette::record, 0xf2), 0.4f).getAlpha(), 0x61);
    // 0.7 has no exact binary form; 255 × 0.7 lands just below the half, as in the framework's own alpha scaling.
    EXPECT_EQ (ColourMath::scaleAlpha (juce::Colour (Palette::text), 0.7f).getAlpha(), 0xb2);
    // 192 * 2 = 384 is capped at 255 and does not wrap round to 128.
    EXPECT_EQ (ColourMath::scaleAlpha (Palette::withAlpha (Palette::text, 0xc0), 2.0f).getAlpha(), 0xff);
    EXPECT_EQ (ColourMath::scaleAlpha (juce::Colour (Palette::text), 0.4f).getRed(), juce::Colour (Palette::text).getRed());
}
} // namespace
