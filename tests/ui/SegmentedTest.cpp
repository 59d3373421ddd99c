/*
 * Checks a three-way segmented control by feeding it mouse events, reading back its fields and
 * comparing pixels of its painted image. The fixture sizes the control to 300 by 34, so a segment
 * is 100 pixels wide, and its callbacks append reported indices to two vectors. Tests act through
 * the small pointer helpers or by writing the control's public fields, then check state, callback
 * logs or colours. Expected colours are built by blending translucent paints over the well or
 * thumb colour, in the order they are painted.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/Segmented.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using rev::ui::Palette;
using widgettest::blend;
using widgettest::near;

const juce::Colour thumb (0xff3f3e3b);
const juce::Colour well (Palette::well);

struct SegmentedControl : widgettest::WidgetTest
{
    SegmentedControl()
    {
        control.setSize (300, 34);
        control.onChange = [this] (int index) { changes.push_back (index); };
        control.onHover = [this] (int index) { hovers.push_back (index); };
    }

    // The y of 17 is half the control's height of 34, so x alone decides which segment is hit.
    void press (int x) { uitest::mouseDown (control, { (float) x, 17.0f }); }
    void release (int x) { uitest::mouseUp (control, { (float) x, 17.0f }); }
    void move (int x) { uitest::mouseMove (control, { (float) x, 17.0f }); }
    // The event's x of 310 lies past the right edge at 300.
    void leave() { control.mouseExit (widgettest::pointerEvent (control, { 310.0f, 17.0f })); }
    juce::Image picture (float scale = 1.0f) { return uitest::paintAt (control, scale); }

    rev::ui::Segmented control { { "Live", "Studio", "Off" } };
    // One entry is added per callback, so comparing the whole vector checks the number and order
    // of calls as well as their values.
    std::vector<int> changes, hovers;
};

TEST_F (SegmentedControl, APressChoosesTheSegmentUnderThePointerAtOnce)
{
    const struct
    {
        // selectedBefore always differs from chosen, because pressing the segment already selected
        // reports nothing. The x values sit on both sides of the boundaries: 99 is the last pixel
        // of segment 0 and 100 the first of segment 1.
        int x, selectedBefore, chosen;
    } cases[] = { { 99, 2, 0 }, { 100, 0, 1 }, { 299, 0, 2 }, { 0, 2, 0 }, { 199, 0, 1 }, { 200, 0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        control.selected = c.selectedBefore;
        changes.clear();
        press (c.x);
        // Checked before the release, so the choice has to come from the press itself; the size
        // check after the release shows that it adds no second call.
        EXPECT_EQ (control.selected, c.chosen);
        EXPECT_EQ (changes, std::vector<int> { c.chosen });
        release (c.x);
        EXPECT_EQ (changes.size(), 1u);
    }
}

TEST_F (SegmentedControl, APressOnTheSelectedOrADisabledSegmentCallsNothing)
{
    control.selected = 1;
    press (150);
    control.setSegmentEnabled (2, false, "Not yet");
    press (250);
    EXPECT_EQ (control.selected, 1);
    EXPECT_TRUE (changes.empty());

    // The same press now succeeds, which shows that the disabled state was what blocked it. A tip
    // passed along with true doesn't disable the segment.
    control.setSegmentEnabled (2, true, "Not yet");
    press (250);
    EXPECT_EQ (changes, std::vector<int> { 2 });
}

TEST_F (SegmentedControl, TheIndexUnderThePointerIsLimitedToTheSegments)
{
    const struct
    {
        // Positions outside the control are clamped to the nearest segment: -40 gives 0, while
        // 300, one past the last pixel, and 900 give 2.
        int x, index;
    } cases[] = { { -40, 0 }, { 0, 0 }, { 99, 0 }, { 100, 1 }, { 300, 2 }, { 900, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (control.segmentAt (c.x), c.index) << c.x;

    control.setSize (0, 34);
    EXPECT_EQ (control.segmentAt (1), 2);  // a zero width counts as one pixel

    // With no items there is no index to clamp to, so the lookup gives -1, and neither moving nor
    // pressing may change the state or call back.
    rev::ui::Segmented empty { juce::StringArray() };
    empty.setSize (100, 30);
    bool called = false;
    empty.onChange = empty.onHover = [&called] (int) { called = true; };
    uitest::mouseMove (empty, { 50.0f, 15.0f });
    uitest::mouseDown (empty, { 50.0f, 15.0f });
    EXPECT_EQ (empty.segmentAt (50), -1);
    EXPECT_EQ (empty.hovered, -1);
    EXPECT_EQ (empty.selected, 0);
    EXPECT_FALSE (called);
}

TEST_F (SegmentedControl, HoverFollowsThePointerAndEndsWhenItLeaves)
{
    // 50 and 60 both lie in segment 0, so the second move reports nothing. Likewise the second
    // leave finds hovered already at -1, leaving three reports for five events.
    move (50);
    move (60);
    move (150);
    EXPECT_EQ (control.hovered, 1);
    leave();
    leave();
    EXPECT_EQ (control.hovered, -1);
    EXPECT_EQ (hovers, (std::vector<int> { 0, 1, -1 }));
}

TEST_F (SegmentedControl, ADisabledSegmentShowsItsOwnTipOrElseTheGeneralOne)
{
    control.setTooltip ("Choose a mode");
    control.setSegmentEnabled (1, false, "Not installed yet.");
    control.setSegmentEnabled (2, false, {});
    // Segment 0 has a tip of its own but is enabled, so the general text must win there. Segment 2
    // is the opposite case: disabled, with an empty tip to fall back from.
    control.setSegmentEnabled (0, true, "Only shown while disabled");
    const struct
    {
        int x;
        const char* tip;
    } cases[] = { { 150, "Not installed yet." }, { 250, "Choose a mode" }, { 50, "Choose a mode" } };
    for (const auto& c : cases)
    {
        move (c.x);
        EXPECT_EQ (control.getTooltip(), juce::String (c.tip)) << c.x;
    }
    // With no segment hovered, the tooltip is whatever setTooltip last stored.
    leave();
    control.setTooltip ("Another text");
    EXPECT_EQ (control.getTooltip(), "Another text");
}

TEST_F (SegmentedControl, PaintsTheThumbAndAHoverFillOnlyOnEnabledSegments)
{
    move (150);
    auto image = picture();
    // x is 7 pixels into a segment, clear of the centred label, so the sample shows bare
    // background. Segment 0 has the thumb because it is selected by default.
    EXPECT_EQ (image.getPixelAt (7, 17), thumb);
    EXPECT_TRUE (near (image.getPixelAt (107, 17), blend (well, Palette::withAlpha (Palette::text, 0x0a)), 1));
    EXPECT_EQ (image.getPixelAt (207, 17), well);

    // Disabling the segment under the pointer leaves hovered at 1, so painting has to check the
    // enabled state as well before it adds the fill.
    control.setSegmentEnabled (1, false, "Not installed yet.");
    image = picture();
    EXPECT_EQ (control.hovered, 1);
    EXPECT_EQ (image.getPixelAt (107, 17), well);
}

/** The label pixel that differs most from the thumb: where a stroke of the text covers it fully. */
juce::Colour strongestLabelPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour strongest = thumb;
    // Starting below zero lets the first pixel win even at distance 0; an empty area returns the
    // thumb colour.
    int most = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int distance = std::abs (c.getRed() - thumb.getRed()) + std::abs (c.getGreen() - thumb.getGreen())
                                 + std::abs (c.getBlue() - thumb.getBlue());
            if (distance > most)
                std::tie (most, strongest) = std::make_tuple (distance, c);
        }
    return strongest;
}

TEST_F (SegmentedControl, ASelectedDisabledSegmentKeepsItsThumbAndDimsItsLabel)
{
    // The wide, straight strokes of this label give pixels that the text covers fully, which the
    // colour comparison relies on.
    control.items.set (0, "HHH");
    const juce::Rectangle<int> label (2 * 20, 2 * 10, 2 * 60, 2 * 14);  // segment 0's middle at scale 2

    auto image = picture (2.0f);
    EXPECT_TRUE (near (strongestLabelPixel (image, label), juce::Colour (Palette::text), 6));

    control.setSegmentEnabled (0, false, "Not installed yet.");
    image = picture (2.0f);
    // Image coordinates are doubled here: (14, 34) is the point (7, 17) of the control.
    EXPECT_EQ (image.getPixelAt (14, 34), thumb);
    EXPECT_TRUE (near (strongestLabelPixel (image, label), blend (thumb, Palette::withAlpha (Palette::textDim, 0xb2)), 6));
}

TEST_F (SegmentedControl, DotsSitBeforeTheLabelAndATransparentOneIsNone)
{
    const auto plain = picture();
    control.dots = { juce::Colours::transparentBlack, juce::Colours::transparentBlack, juce::Colours::transparentBlack };
    const auto transparent = picture();
    // Comparing every pixel also catches a label shifted by space kept for an invisible dot.
    // ASSERT stops at the first difference instead of reporting thousands.
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), transparent.getPixelAt (x, y)) << x << "," << y;

    const juce::Colour studio (Palette::accent), live (Palette::record);
    // Two dots for three segments: the last has no entry and must be painted without one.
    control.dots = { live, studio };
    const auto image = picture();
    // This has to match the font the control draws with, since the dot's position is worked out
    // from the label's width.
    const auto font = rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::medium, 12.5f, 0.01f);
    for (int i : { 0, 1 })
    {
        SCOPED_TRACE (i);
        const auto segment = control.segmentBounds (i);
        // Dot and label are centred as one group, 14 pixels wider than the text. With a text width
        // of 30 and a centre at 50, left is 50 - 22 = 28, and the dot's centre at 31.5 is read at
        // pixel 31.
        const float left = segment.getCentreX() - (font.getStringWidthFloat (control.items[i]) + 14.0f) / 2.0f;
        const auto centre = juce::Point<float> (left + 3.5f, segment.getCentreY()).toInt();
        if (i == 0)
        {
            EXPECT_EQ (image.getPixelAt (centre.x, centre.y), live);
            // The halo around the selected segment's dot.
            EXPECT_TRUE (near (image.getPixelAt (centre.x - 5, centre.y), blend (thumb, live.withAlpha ((juce::uint8) 0x40)), 1));
        }
        else
        {
            // An unselected dot is dimmed to alpha 0x73, about 45 percent, and has no halo, so the
            // pixel 5 to its left stays plain well.
            EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), blend (well, studio.withAlpha ((juce::uint8) 0x73)), 1));
            EXPECT_EQ (image.getPixelAt (centre.x - 5, centre.y), well);
        }
    }
    EXPECT_EQ (widgettest::countPixels (image, { 203, 3, 94, 28 }, [] (juce::Colour c) { return c.getRed() > 0xb0 && c.getBlue() < 0x70; }), 0);
}

TEST_F (SegmentedControl, SwatchBarsShowTheStateByTheirAlpha)
{
    const juce::Colour swatch (Palette::steel);
    control.swatches = { swatch, swatch, swatch };
    control.setSegmentEnabled (2, false, {});
    const struct
    {
        const char* name;
        int hovered, x;
        juce::Colour expected;
    } cases[] = {
        { "selected", -1, 50, swatch },
        { "plain", -1, 150, blend (well, swatch.withAlpha ((juce::uint8) 0x4d)) },
        { "hovered", 1, 150, blend (blend (well, Palette::withAlpha (Palette::text, 0x0a)), swatch.withAlpha ((juce::uint8) 0x80)) },
        { "disabled", -1, 250, blend (well, swatch.withAlpha ((juce::uint8) 0x1f)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Setting the field directly selects the painted state without sending mouse events.
        control.hovered = c.hovered;
        const auto image = picture();
        EXPECT_TRUE (near (image.getPixelAt (c.x, 6), c.expected, 1));
        EXPECT_TRUE (near (image.getPixelAt (c.x, 7), c.expected, 1));
    }
}

TEST_F (SegmentedControl, SetSegmentEnabledKeepsOneEntryPerSegmentAndRepaintsOnlyOnChange)
{
    // JUCE ignores repaint calls on a component that isn't visible, so without this the counter
    // would never rise.
    control.setVisible (true);
    auto& repaints = widgettest::RepaintCounter::installOn (control);
    const struct
    {
        const char* name;
        int index;
        bool enabled;
        const char* tip;
        std::vector<bool> disabled;
        std::vector<const char*> tips;
        // The steps run on one control and build on each other: "the same again" expects no
        // repaint because the step before left identical state. Enabling keeps the stored tip, and
        // indices 3 and -1 change nothing.
        bool repainted;
    } steps[] = {
        { "no lists yet", 1, false, "Live isn't installed yet.", { false, true, false }, { "", "Live isn't installed yet.", "" }, true },
        { "the same again", 1, false, "Live isn't installed yet.", { false, true, false }, { "", "Live isn't installed yet.", "" }, false },
        { "another tip", 1, false, "Not in ARA mode.", { false, true, false }, { "", "Not in ARA mode.", "" }, true },
        { "enabled again", 1, true, "Not in ARA mode.", { false, false, false }, { "", "Not in ARA mode.", "" }, true },
        { "past the end", 3, false, "x", { false, false, false }, { "", "Not in ARA mode.", "" }, false },
        { "negative", -1, false, "x", { false, false, false }, { "", "Not in ARA mode.", "" }, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        const int before = repaints.count;
        control.setSegmentEnabled (s.index, s.enabled, s.tip);
        EXPECT_EQ (control.disabled, s.disabled);
        // ASSERT, because the loop below indexes s.tips by the control's own count.
        ASSERT_EQ (control.disabledTips.size(), (int) s.tips.size());
        for (int i = 0; i < control.disabledTips.size(); ++i)
            EXPECT_EQ (control.disabledTips[i], juce::String (s.tips[(size_t) i]));
        EXPECT_EQ (repaints.count > before, s.repainted);
    }

    // Lists longer than the three items are cut to size even when the index, 7, is out of range,
    // and the first three entries keep their values.
    control.disabled = { true, false, true, true, true };
    control.disabledTips = { "a", "b", "c", "d", "e" };
    control.setSegmentEnabled (7, true, {});
    EXPECT_EQ (control.disabled, (std::vector<bool> { true, false, true }));
    EXPECT_EQ (control.disabledTips, (juce::StringArray { "a", "b", "c" }));
}
} // namespace
