/*
 * Checks the look and layout of a Pill: the colours of each style and state, the places of icon
 * and label, the preferred width and the painted pixels. The colour table asks coloursFor
 * directly, while the other tests build a Pill and read its layout or paint it into an image.
 * Expected sizes come from the text width plus fixed margins and gaps, so the font here has to
 * match the one the button uses.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/Icon.h"
#include "ui/widgets/Pill.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::Palette;
using rev::ui::Pill;

juce::Font pillFont()
{
    return rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::medium, 12.5f, 0.01f);
}

TEST (PillColours, EachStyleAndStateHasItsFillOutlineAndText)
{
    const juce::uint32 none = 0;
    const auto text = [] (juce::uint8 alpha) { return Palette::withAlpha (Palette::text, alpha).getARGB(); };
    const auto record = [] (juce::uint8 alpha) { return Palette::withAlpha (Palette::record, alpha).getARGB(); };
    // A disabled fill keeps 40 percent of its alpha: 255 becomes 102 (0x66), 0x0f (15) becomes 6,
    // 0x0b (11) becomes 4 and 0xf2 (242) becomes 0x61 (97). The outline keeps its alpha when
    // disabled. Where states meet, the rows fix which one wins: an outlined pill that is on and
    // hovered takes the fill for on.
    const struct
    {
        const char* name;
        int style;
        bool on, highlighted, down, enabled;
        juce::uint32 fill, outline, text;
    } cases[] = {
        { "filled", 0, false, false, false, true, Palette::accent, none, 0xff1c1408 },
        { "filled, hovered", 0, false, true, false, true, 0xfff1ac69, none, 0xff1c1408 },
        { "filled, pressed", 0, false, true, true, true, 0xffd7995d, none, 0xff1c1408 },
        { "filled, on", 0, true, false, false, true, Palette::accent, none, 0xff1c1408 },
        { "filled, disabled", 0, false, false, false, false, 0x66f0a65e, none, Palette::textSoft },
        { "outlined", 1, false, false, false, true, text (0x0b), text (0x18), Palette::text },
        { "outlined, hovered", 1, false, true, false, true, text (0x14), text (0x18), Palette::text },
        { "outlined, pressed", 1, false, true, true, true, text (0x14), text (0x18), Palette::text },
        { "outlined, on", 1, true, true, false, true, text (0x1f), text (0x18), Palette::text },
        { "outlined, disabled", 1, false, false, false, false, text (0x04), text (0x18), Palette::textDim },
        { "plain", 2, false, false, false, true, none, none, Palette::textSoft },
        { "plain, hovered", 2, false, true, false, true, text (0x0f), none, Palette::text },
        { "plain, on", 2, true, false, false, true, none, none, Palette::textSoft },
        { "plain, disabled and hovered", 2, false, true, false, false, text (0x06), none, Palette::textDim },
        { "record", 3, false, false, false, true, record (0x29), record (0x99), Palette::text },
        { "record, hovered", 3, false, true, false, true, record (0x29), record (0x99), Palette::text },
        { "record, on", 3, true, false, false, true, record (0xf2), record (0x99), 0xff1c0e0b },
        { "record, on and disabled", 3, true, false, false, false, record (0x61), record (0x99), Palette::textDim },
        { "no such style", 4, true, true, false, true, none, none, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto colours = Pill::coloursFor (c.style, c.on, c.highlighted, c.down, c.enabled);
        EXPECT_EQ (colours.fill.getARGB(), c.fill);
        EXPECT_EQ (colours.outline.getARGB(), c.outline);
        EXPECT_EQ (colours.text.getARGB(), c.text);
    }
}

// Adds nothing to WidgetTest; it gives these tests a suite name of their own.
struct PillButton : widgettest::WidgetTest
{
};

TEST_F (PillButton, ADisabledMainPillFadesItsFillAlsoWhenAParentIsDisabled)
{
    juce::Component parent;
    Pill pill ("Process");
    parent.addAndMakeVisible (pill);
    pill.setBounds (0, 0, 120, 32);

    // Samples the fill at half the height and 6 from the left, inside the margin of 12 and so free
    // of text.
    const auto fillAt = [&pill] { return uitest::paintAt (pill, 1.0f).getPixelAt (6, 16); };
    EXPECT_EQ (fillAt(), juce::Colour (Palette::accent));
    parent.setEnabled (false);
    EXPECT_EQ (fillAt().getAlpha(), 0x66);
    // An image with alpha stores its colour channels multiplied by it, so at 0x66 they are rounded
    // to steps of about 2.5; the tolerance of 3 covers that.
    EXPECT_TRUE (widgettest::near (fillAt().withAlpha ((juce::uint8) 0xff), juce::Colour (Palette::accent), 3));
    // The parent is enabled again first, so the second fade can come only from the pill's own
    // state.
    parent.setEnabled (true);
    pill.setEnabled (false);
    EXPECT_EQ (fillAt().getAlpha(), 0x66);
}

TEST_F (PillButton, ContentWithAnIconIsCentredButNeverStartsLeftOfTwelve)
{
    const juce::String shortText ("Add");
    const float t = pillFont().getStringWidthFloat (shortText);
    // The pill is 100 wide with margins of 12, so 76 remain, of which icon and gap take 20. With a
    // text width of 20 the group is 40 wide and starts at 50 - 20 = 30: an icon before the text
    // spans 30 to 44 and the label starts at 50; an icon after it starts at 30 + 20 + 7 = 57. A
    // long text gets 76 - 20 = 56, and its group stays at 12 instead of moving further left.
    const struct
    {
        const char* name;
        juce::String text;
        bool after;
        juce::Rectangle<float> icon, label;
    } cases[] = {
        { "short text, icon before", shortText, false, { 50.0f - (t + 20.0f) / 2.0f, 9.0f, 14.0f, 14.0f },
          { 70.0f - (t + 20.0f) / 2.0f, 0.0f, 88.0f - (70.0f - (t + 20.0f) / 2.0f), 32.0f } },
        { "short text, icon after", shortText, true, { 50.0f - (t + 20.0f) / 2.0f + t + 7.0f, 10.0f, 12.0f, 12.0f },
          { 50.0f - (t + 20.0f) / 2.0f, 0.0f, t + 1.0f, 32.0f } },
        { "long text, icon before", "A much longer text than this pill has room for", false, { 12.0f, 9.0f, 14.0f, 14.0f },
          { 32.0f, 0.0f, 56.0f, 32.0f } },
        { "long text, icon after", "A much longer text than this pill has room for", true, { 12.0f + 56.0f + 7.0f, 10.0f, 12.0f, 12.0f },
          { 12.0f, 0.0f, 57.0f, 32.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pill pill (c.text);
        pill.setSize (100, 32);
        pill.icon = rev::ui::Icon::plus;
        pill.iconAfterText = c.after;
        const auto content = pill.layOutContent();
        for (auto [actual, expected] : { std::pair (content.icon, c.icon), std::pair (content.label, c.label) })
        {
            EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-4f);
            EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-4f);
            EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-4f);
            EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-4f);
        }
        EXPECT_FLOAT_EQ (content.iconStroke, c.after ? 1.4f : 1.6f);
    }
}

TEST_F (PillButton, ATooLongTextIsCutWithAnEllipsisBeforeTheRightMargin)
{
    Pill pill ("Choose another file to process");
    pill.setSize (120, 28);
    pill.style = Pill::plain;  // no fill: every pixel drawn is content
    pill.icon = rev::ui::Icon::dot;
    const auto content = pill.layOutContent();
    EXPECT_FLOAT_EQ (content.icon.getX(), 12.0f);
    EXPECT_FLOAT_EQ (content.label.getRight(), 108.0f);

    // The text as it is laid out into its area: cut, ending in the ellipsis, inside the margin.
    juce::GlyphArrangement glyphs;
    // Repeats the cut with the same font and label area. The ellipsis is three full stops here,
    // hence the check of the last three glyphs.
    glyphs.addCurtailedLineOfText (pillFont(), pill.getButtonText(), content.label.getX(), 14.0f, content.label.getWidth(), true);
    const int n = glyphs.getNumGlyphs();
    // Keeps the index n - 3 valid and makes sure some text is left before the dots.
    ASSERT_GT (n, 3);
    // The text has 30 characters, so all of them with three dots would be 33 glyphs; fewer means
    // that text was dropped.
    EXPECT_LT (n, pill.getButtonText().length() + 3);
    for (int i = n - 3; i < n; ++i)
        EXPECT_EQ (glyphs.getGlyph (i).getCharacter(), '.');
    EXPECT_LE (glyphs.getBoundingBox (0, n, true).getRight(), 108.0f);

    const auto image = uitest::paintAt (pill, 1.0f);
    const auto drawn = [&image] (juce::Rectangle<int> area)
    { return widgettest::countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() > 0; }); };
    EXPECT_EQ (drawn ({ 0, 0, 12, 28 }), 0);
    EXPECT_GT (drawn ({ 12, 0, 16, 28 }), 10);    // the dot
    EXPECT_GT (drawn ({ 88, 0, 20, 28 }), 2);     // the text reaches close to the margin
    // Column 108 is in neither this area nor the one before, which leaves room for a blended glyph
    // edge.
    EXPECT_EQ (drawn ({ 109, 0, 11, 28 }), 0);
}

TEST_F (PillButton, PreferredWidthIsTheTextWidthPlusRoomForTheIcon)
{
    Pill pill ("Choose a file");
    // The width is cut down to a whole number before the room is added: 70.8 would give 70 + 28 =
    // 98, and an icon adds 20 more.
    const int text = (int) pillFont().getStringWidthFloat ("Choose a file");
    EXPECT_EQ (pill.preferredWidth(), text + 28);
    pill.icon = rev::ui::Icon::folder;
    EXPECT_EQ (pill.preferredWidth(), text + 48);
}

TEST_F (PillButton, OtherStylesDrawNothing)
{
    Pill pill ("Export");
    pill.setSize (100, 30);
    // A number outside the styles in the colour table. The icon is set too, so neither text nor
    // icon may leave a pixel.
    pill.style = 7;
    pill.icon = rev::ui::Icon::exportArrow;
    const auto image = uitest::paintAt (pill, 1.0f);
    EXPECT_EQ (widgettest::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}
} // namespace
