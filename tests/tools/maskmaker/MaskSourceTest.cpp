/*
 * Checks that a mask's text source is drawn as an image with the right shapes, or refused with an
 * error that says where and why. The drawing tests sample alpha, at chosen points or over the
 * whole image to find the ink's bounds. The error test runs a table of sources through the same
 * function and compares messages.
 */
#include "tools/maskmaker/MaskSource.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using rev::masks::drawMaskSource;

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

TEST (MaskSource, DrawsEachCommandInWhite)
{
    const auto image = drawMaskSource ("# a test mark\n"
                                       "size 200 100\n"
                                       "\n"
                                       "ring 50 50 30 8\n"
                                       "line 120 10 120 90 10\n"
                                       "arc 170 50 20 6 0 90\n"
                                       "path M 0 0 L 10 0 L 10 10 L 0 10 Z\n");
    ASSERT_EQ (image.getWidth(), 200);
    ASSERT_EQ (image.getHeight(), 100);
    struct Point
    {
        const char* what;
        int x, y, alpha;
    };
    // Each point settles one question. (50, 20) is 30 above the ring's centre; (120, 93) is past
    // the line's end at 90, so only its round end covers it. Arc angles start straight up and run
    // clockwise: 0 to 90 inks (170, 30) but must leave the bottom, (170, 70), clear.
    const Point points[] = {
        { "ring", 50, 20, 255 },      { "ring's hole", 50, 50, 0 }, { "line", 120, 50, 255 },
        { "line's round end", 120, 93, 255 }, { "arc from twelve o'clock", 170, 30, 255 },
        { "arc ends at three", 170, 70, 0 },  { "path", 5, 5, 255 }, { "ground", 90, 50, 0 },
    };
    for (const auto& p : points)
        EXPECT_EQ (alphaAt (image, p.x, p.y), p.alpha) << p.what;
    // Alpha says nothing about colour, so one opaque pixel is checked for white.
    EXPECT_EQ (image.getPixelAt (50, 20).getARGB(), 0xffffffffu);
}

TEST (MaskSource, TextFillsItsBoxWithoutDistortion)
{
    const auto image = drawMaskSource ("size 400 100\ntext 4 left 10 10 380 80 Sonavel\n");
    // The bounds start inside out, so an image without ink fails the first check below. Right and
    // bottom are one past the last inked pixel.
    int left = 400, right = 0, top = 100, bottom = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            if (alphaAt (image, x, y) > 0)
            {
                left = std::min (left, x);
                right = std::max (right, x + 1);
                top = std::min (top, y);
                bottom = std::max (bottom, y + 1);
            }
    // The wide word meets the box's sides and starts at its left; its height follows from its shape.
    EXPECT_NEAR (left, 10, 1);
    EXPECT_NEAR (right, 390, 1);
    EXPECT_GT (bottom - top, 40);
    // A word stretched to fill the box would be about 80 high.
    EXPECT_LT (bottom - top, 80);
    EXPECT_NEAR (top - 10, 90 - bottom, 1); // centred vertically
}

TEST (MaskSource, BadSourcesNameTheirLine)
{
    struct Case
    {
        const char* name;
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        { "unknown command", "size 10 10\nblob 1 2\n", "line 2: unknown command 'blob'" },
        { "bad number", "size 10 10\nring 5 x 3 1\n", "line 2: 'x' is not a number" },
        { "missing number", "size 10 10\n\nline 1 2 3\n", "line 3: 'line' needs more numbers" },
        { "drawing first", "ring 5 5 3 1\nsize 10 10\n", "line 1: 'size' comes first" },
        { "no size", "# nothing\n", "no 'size' line" },
        { "huge", "size 100000 10\n", "line 1: the size is whole pixels" },
        { "fraction", "size 10.5 10\n", "line 1: the size is whole pixels" },
        { "twice", "size 10 10\nsize 10 10\n", "line 2: the size is given twice" },
        { "no face", "size 10 10\ntext 9 left 0 0 10 10 A\n", "line 2: no text style 9" },
        { "alignment", "size 10 10\ntext 1 middle 0 0 10 10 A\n", "line 2: the alignment is left, centre or right" },
        { "no text", "size 10 10\ntext 1 left 0 0 10 10\n", "line 2: 'text' needs its text" },
        { "not a number", "size 10 10\nring 5 5 nan 1\n", "line 2: 'nan' is not a number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            drawMaskSource (c.source);
            ADD_FAILURE() << "no error";
        }
        catch (const rev::masks::MaskSourceError& error)
        {
            // The expected text may be just a part of the message. A failure here does not end the
            // loop, so the remaining cases still run.
            EXPECT_NE (std::string (error.what()).find (c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
