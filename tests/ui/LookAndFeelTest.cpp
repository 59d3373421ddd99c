/*
 * Checks the look by its results: colours are read back by id, sizes and tooltip boxes are
 * compared as numbers, and scroll bars and menu items are painted into an image whose pixels are
 * then sampled. The fixture keeps the framework and one look alive for the length of a test and
 * supplies the painting and sampling helpers. Because the image starts fully clear, a pixel's
 * alpha tells both whether something was drawn there and how strongly. The sample points follow
 * from the look's insets, so a changed inset needs new points as well as new expected values.
 */
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using rev::ui::FontStyle;
using rev::ui::LookAndFeel;
using rev::ui::Palette;

class LookAndFeelTest : public testing::Test
{
protected:
    // Paints with `draw` into a transparent image of `width` × `height`.
    static juce::Image paint (int width, int height, const std::function<void (juce::Graphics&)>& draw)
    {
        // The last argument clears the pixels; the alpha checks mean nothing unless the image
        // starts transparent.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    // The framework answers transparent for a point outside the image, so a wrong coordinate reads
    // as 0 here and does not fail by itself.
    static int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

    static bool isEmpty (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (alphaAt (image, x, y) != 0)
                    return false;
        return true;
    }

    // The colour of the fully covered pixels in `area` (text stems), or transparent when none is.
    static juce::Colour solidColourIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Stops at the first pixel of alpha 255, since the blended edges of glyphs do not keep the
        // exact colour. The area must hold no opaque ink other than the text.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (alphaAt (image, x, y) == 255)
                    return image.getPixelAt (x, y);
        // The default colour has ARGB 0, so a text that was not drawn fails the comparison with
        // its expected colour.
        return {};
    }

    // Declared before `look`, so the framework starts before the look is built and shuts down
    // after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel look;
};

TEST_F (LookAndFeelTest, SetsThePalettesColoursOnTheFrameworksComponents)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    // The literals are ARGB. 0x18f2ede5 is f2ede5 at alpha 24 of 255, about 9 %, and the focused
    // outline uses the same RGB at 0x5c, 92 of 255 or about 36 %.
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, Palette::overlay },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x14f2ede5 },
        { juce::PopupMenu::highlightedTextColourId, Palette::text },
        { juce::TextEditor::backgroundColourId, Palette::well },
        { juce::TextEditor::textColourId, Palette::text },
        { juce::TextEditor::highlightColourId, 0x4cf0a65e },
        { juce::TextEditor::highlightedTextColourId, Palette::text },
        { juce::CaretComponent::caretColourId, Palette::accent },
        { juce::TextEditor::outlineColourId, 0x18f2ede5 },
        { juce::TextEditor::focusedOutlineColourId, 0x5cf2ede5 },
        { juce::ScrollBar::thumbColourId, 0x29f2ede5 },
        { juce::TooltipWindow::backgroundColourId, Palette::overlay },
        { juce::TooltipWindow::textColourId, Palette::textSoft },
        { juce::Label::textColourId, Palette::text },
        { juce::ResizableWindow::backgroundColourId, Palette::window },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
}

TEST_F (LookAndFeelTest, FixedSizesAndTheMenuFont)
{
    juce::CallOutBox* noBox = nullptr;
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 10);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 6);
    EXPECT_EQ (look.getCallOutBoxBorderSize (*noBox), 14);
    EXPECT_FLOAT_EQ (look.getCallOutBoxCornerSize (*noBox), 8.0f);
    const auto menuFont = look.getPopupMenuFont();
    // Compares typeface pointers and not names, so the menu font must share the very typeface
    // object that fontFor hands out.
    EXPECT_EQ (menuFont.getTypefacePtr(), LookAndFeel::fontFor (FontStyle::regular, 14.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (menuFont.getHeight(), 14.0f);
}

TEST_F (LookAndFeelTest, TooltipBoxesGrowWithTheTextAndStayInsideTheArea)
{
    // A text that measures 650 (whole pixels) in the tooltip font.
    const auto font = LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
    // Adds a word at a time until the truncated width reaches 650. The check after the loop limits
    // the overshoot to 679, because a much wider text could wrap to one more line and no longer
    // give the expected height of 60.
    juce::String longText;
    while ((int) font.getStringWidthFloat (longText) < 650)
        longText << "tone ";
    ASSERT_LT ((int) font.getStringWidthFloat (longText), 680);
    const juce::String shortText ("Undo");
    const int shortWidth = (int) font.getStringWidthFloat (shortText);

    struct Case
    {
        const char* name;
        juce::String text;
        juce::Point<int> pointer;
        juce::Rectangle<int> area, expected;
    };
    const juce::Rectangle<int> editor (0, 0, 1240, 818);
    // The box is centred on the pointer and starts 18 below it, then is pushed back into the area:
    // 500 - 320 / 2 = 340 and 100 + 18 = 118. At x 1200 it would end at 1360, so it moves to 1240
    // - 320 = 920. At y 800 it would end at 878, so it moves up to 818 - 60 = 758. An area smaller
    // than the box is filled exactly.
    const Case cases[] = {
        { "centred under the pointer", longText, { 500, 100 }, editor, { 340, 118, 320, 60 } },
        { "near the right edge", longText, { 1200, 100 }, editor, { 920, 118, 320, 60 } },
        { "near the left edge", longText, { 20, 100 }, editor, { 0, 118, 320, 60 } },
        { "near the bottom", longText, { 500, 800 }, editor, { 340, 758, 320, 60 } },
        { "area smaller than the box", longText, { 50, 20 }, { 10, 10, 200, 40 }, { 10, 10, 200, 40 } },
        { "offset area", longText, { 1300, 100 }, { 100, 50, 1000, 500 }, { 780, 118, 320, 60 } },
        { "short text", shortText, { 500, 100 }, editor,
          { 500 - (shortWidth + 24) / 2, 118, shortWidth + 24, 28 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (look.getTooltipBounds (c.text, c.pointer, c.area), c.expected);
    }
}

TEST_F (LookAndFeelTest, ScrollbarThumbInsetAndShadedByThePointer)
{
    struct Case
    {
        const char* name;
        bool over, down;
        int alpha;
    };
    const Case cases[] = { { "idle", false, false, 0x21 }, { "pointer over", true, false, 0x38 },
                           { "pressed", true, true, 0x4c } };
    // Vertical for the horizontal drawing below too: the direction comes from the argument of
    // drawScrollbar, not from the bar.
    juce::ScrollBar bar (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The thumb passed in runs from 20 to 60. It is inset by 1 along the bar and 3 across it,
        // which leaves y 20 + 1 = 21, height 40 - 2 = 38 and width 10 - 6 = 4.
        const auto image = paint (10, 100, [&] (juce::Graphics& g) {
            look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, c.over, c.down);
        });
        // The thumb is (3, 21, 4, 38): the track stays transparent.
        EXPECT_EQ (alphaAt (image, 5, 40), c.alpha);
        // The RGB of `text`, within what a premultiplied pixel of low alpha keeps.
        const auto pixel = image.getPixelAt (5, 40);
        const juce::Colour text (Palette::text);
        // A premultiplied channel at alpha 0x21 has only 33 steps, each worth 255 / 33, or about
        // 7.7, after the division back. Hence the tolerance of 8.
        EXPECT_NEAR (pixel.getRed(), text.getRed(), 8);
        EXPECT_NEAR (pixel.getGreen(), text.getGreen(), 8);
        EXPECT_NEAR (pixel.getBlue(), text.getBlue(), 8);
        // The thumb covers columns 3 to 6 and rows 21 to 58. Columns 2 and 7 are its direct
        // neighbours, rows 19 and 60 lie just outside the range passed in, and row 5 is bare
        // track.
        EXPECT_EQ (alphaAt (image, 2, 40), 0);
        EXPECT_EQ (alphaAt (image, 7, 40), 0);
        EXPECT_EQ (alphaAt (image, 5, 19), 0);
        EXPECT_EQ (alphaAt (image, 5, 60), 0);
        EXPECT_EQ (alphaAt (image, 5, 5), 0);
    }

    const auto horizontal = paint (100, 10, [&] (juce::Graphics& g) {
        look.drawScrollbar (g, bar, 0, 0, 100, 10, false, 20, 40, false, false);
    });
    // The same insets with the axes swapped: the thumb covers x 21 to 58 and y 3 to 6.
    EXPECT_EQ (alphaAt (horizontal, 40, 5), 0x21);
    EXPECT_EQ (alphaAt (horizontal, 40, 2), 0);
    EXPECT_EQ (alphaAt (horizontal, 19, 5), 0);
}

TEST_F (LookAndFeelTest, AThumbThinnerThanItsInsetsDrawsNothing)
{
    juce::ScrollBar bar (true);
    struct Case
    {
        const char* name;
        bool vertical;
        int width, height, thumbSize;
    };
    // In each case one side is zero or negative after the insets: 4 - 6 = -2 and 5 - 6 = -1 across
    // the bar, 1 - 2 = -1 and 0 - 2 = -2 along it.
    const Case cases[] = {
        { "vertical bar 4 wide", true, 4, 100, 40 },   { "thumb of 1", true, 10, 100, 1 },
        { "thumb of 0", true, 10, 100, 0 },            { "horizontal bar 5 high", false, 100, 5, 40 },
        { "horizontal thumb of 1", false, 100, 10, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = paint (c.width, c.height, [&] (juce::Graphics& g) {
            // Drawn as pressed, the strongest shade, so that a stray thumb would show.
            look.drawScrollbar (g, bar, 0, 0, c.width, c.height, c.vertical, 20, c.thumbSize, true, true);
        });
        EXPECT_TRUE (isEmpty (image));
    }
}

TEST_F (LookAndFeelTest, PopupItemsShowHoverTickAndStateInTheirColours)
{
    const juce::Rectangle<int> area (0, 0, 220, 24);
    struct Case
    {
        const char* name;
        bool active, highlighted, ticked;
        int hoverAlpha;       // at (6, 2), inside the hover fill, away from the text
        juce::uint32 textColour;
        bool dot;
    };
    // The hover fill needs an item that is both active and highlighted; an inactive one stays at
    // alpha 0 and its text turns muted. The tick does not depend on the hover.
    const Case cases[] = {
        { "plain", true, false, false, 0, Palette::text, false },
        { "highlighted", true, true, false, 0x12, Palette::text, false },
        { "highlighted but inactive", false, true, false, 0, Palette::textMuted, false },
        { "inactive", false, false, false, 0, Palette::textMuted, false },
        { "ticked", true, false, true, 0, Palette::text, true },
        { "ticked and highlighted", true, true, true, 0x12, Palette::text, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Straight capitals have stems wide enough to cover whole pixels, which solidColourIn
        // needs.
        const auto image = paint (220, 24, [&] (juce::Graphics& g) {
            look.drawPopupMenuItem (g, area, false, c.active, c.highlighted, c.ticked, false, "HIH LIMIT", {}, nullptr,
                                    nullptr);
        });
        EXPECT_EQ (alphaAt (image, 6, 2), c.hoverAlpha);
        EXPECT_EQ (alphaAt (image, 2, 12), 0); // left of the hover fill
        // The area starts at x 14 to leave out the dot around x 9, whose opaque pixels would
        // otherwise be found first.
        EXPECT_EQ (solidColourIn (image, { 14, 0, 120, 24 }).getARGB(), c.textColour);
        // Without a dot the pixel may still carry the hover fill, so it is compared with the
        // accent and not with zero.
        if (c.dot)
            EXPECT_EQ (image.getPixelAt (9, 12).getARGB(), Palette::accent);
        else
            EXPECT_NE (image.getPixelAt (9, 12).getARGB(), Palette::accent);
    }
}

TEST_F (LookAndFeelTest, ASeparatorIsOneLine)
{
    const auto image = paint (200, 9, [&] (juce::Graphics& g) {
        // The other flags are all set and both texts are given, to show that the separator flag
        // overrides them.
        look.drawPopupMenuItem (g, { 0, 0, 200, 9 }, true, true, true, true, true, "Hidden", "Ctrl+Z", nullptr, nullptr);
    });
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // The middle row of 9 is 4, and the line keeps 10 clear at both ends: x 10 to 189.
            // ASSERT ends the test at the first wrong pixel instead of reporting up to 1800 of
            // them.
            const bool onLine = y == 4 && x >= 10 && x < 190;
            ASSERT_EQ (alphaAt (image, x, y), onLine ? 0x18 : 0) << x << "," << y;
        }
}

TEST_F (LookAndFeelTest, ShortcutsAndSubmenusAreDrawnInTheMutedColour)
{
    const auto image = paint (220, 24, [&] (juce::Graphics& g) {
        look.drawPopupMenuItem (g, { 0, 0, 220, 24 }, false, true, false, false, true, "Undo", "Ctrl+Z", nullptr,
                                nullptr);
    });
    // The chevron's tip is at (220 - 16, 12); the shortcut ends at 220 - 14.
    EXPECT_GT (alphaAt (image, 203, 12), 0);
    EXPECT_EQ (alphaAt (image, 208, 12), 0);
    // Starts at x 150 to keep the item's own text out. One exact match is enough, because the
    // blended edge pixels cannot give it.
    bool mutedTextSeen = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 150; x < 206; ++x)
            mutedTextSeen |= image.getPixelAt (x, y).getARGB() == Palette::textMuted;
    EXPECT_TRUE (mutedTextSeen);
}

} // namespace
