/*
 * Checks the tab bar in two layers: the geometry functions, which turn text widths into rectangles
 * and a point into a tab index, and the live component, driven by simulated pointer events and
 * painted into an image. The live tests take their coordinates from the bar's own rectangles, so
 * they do not depend on the widths the font gives. An index of -1 stands for no tab.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/Palette.h"
#include "ui/widgets/TabBar.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using rev::ui::Palette;
using rev::ui::TabBar;

TEST (TabBarGeometry, TabsSitAtTheirTextWidthsTwentySixApart)
{
    // A tab is its text width rounded up plus 4, and the next begins 26 after its right edge: 40 +
    // 4 = 44, 44 + 26 = 70, 70 + 64 + 26 = 160, and 12.2 becomes 13 + 4 = 17.
    const auto tabs = TabBar::layOut ({ 40.0f, 60.0f, 12.2f }, 30);
    ASSERT_EQ (tabs.size(), 3u);
    EXPECT_EQ (tabs[0], juce::Rectangle<int> (0, 0, 44, 30));
    EXPECT_EQ (tabs[1], juce::Rectangle<int> (70, 0, 64, 30));
    EXPECT_EQ (tabs[2], juce::Rectangle<int> (160, 0, 17, 30));  // a fraction of a pixel counts as one
}

TEST (TabBarGeometry, ATabTakesThePointerUpToEightPixelsBesideIt)
{
    // The tabs cover x 0 to 43 and 70 to 133. With 8 pixels added on both sides, 51 still hits the
    // first and 62 already hits the second, which leaves 52 to 61 to neither. There is no vertical
    // margin: 0 to 29 hit. A skipped tab gives -1 even when the point is inside it.
    const auto tabs = TabBar::layOut ({ 40.0f, 60.0f }, 30);
    const struct
    {
        int x, y, skip, tab;
    } cases[] = { { 50, 15, -1, 0 }, { 60, 15, -1, -1 }, { 64, 15, -1, 1 }, { -8, 15, -1, 0 }, { -9, 15, -1, -1 },
                  { 51, 15, -1, 0 }, { 52, 15, -1, -1 }, { 62, 15, -1, 1 }, { 141, 15, -1, 1 }, { 142, 15, -1, -1 },
                  { 20, 0, -1, 0 }, { 20, 29, -1, 0 }, { 20, 30, -1, -1 }, { 20, -1, -1, -1 }, { 20, 15, 0, -1 },
                  { 100, 15, 0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << "," << c.y << " skipping " << c.skip);
        EXPECT_EQ (TabBar::tabAt (tabs, { c.x, c.y }, 30, c.skip), c.tab);
    }
}

struct TabBarControl : widgettest::WidgetTest
{
    TabBarControl()
    {
        bar.setSize (400, 32);
        bar.onChange = [this] (int index) { changes.push_back (index); };
        tabs = bar.tabBounds();
    }

    TabBar bar { { "EQ", "Transients", "Reverb" } };
    std::vector<juce::Rectangle<int>> tabs;
    std::vector<int> changes;
};

TEST_F (TabBarControl, APressChoosesTheTabUnderThePointerButNotTheSelectedOne)
{
    ASSERT_EQ (tabs.size(), 3u);
    EXPECT_EQ (tabs[1].getX() - tabs[0].getRight(), 26);

    // The presses run in order on one bar, and the expected changes are the whole list so far. The
    // second press lands in the first tab's margin, but that tab is already selected, so nothing
    // is added. 13 past a tab is the middle of the gap.
    const struct
    {
        int x, selected;
        std::vector<int> changes;
    } presses[] = { { tabs[0].getX() + 5, 0, {} },
                    { tabs[0].getRight() + 7, 0, {} },
                    { tabs[1].getX() - 8, 1, { 1 } },
                    { tabs[0].getRight() + 13, 1, { 1 } },
                    { tabs[2].getRight() + 7, 2, { 1, 2 } },
                    { tabs[2].getRight() + 8, 2, { 1, 2 } } };
    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.x);
        uitest::mouseDown (bar, { (float) p.x, 16.0f });
        EXPECT_EQ (bar.selected, p.selected);
        EXPECT_EQ (changes, p.changes);
    }
}

TEST_F (TabBarControl, HoverGivesTheTabsTipAndAPointingHand)
{
    // One tip fewer than there are tabs: the third tab must still react to hover, with an empty
    // tooltip.
    bar.tips = { "Equaliser", "Attack and sustain" };
    const struct
    {
        int x, hovered;
        const char* tip;
        bool hand;
    } moves[] = { { tabs[0].getCentreX(), 0, "Equaliser", true },
                  { tabs[1].getX() - 3, 1, "Attack and sustain", true },
                  { tabs[2].getX() + 1, 2, "", true },
                  { tabs[2].getRight() + 20, -1, "", false } };
    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.x);
        uitest::mouseMove (bar, { (float) m.x, 10.0f });
        EXPECT_EQ (bar.hovered, m.hovered);
        EXPECT_EQ (bar.getTooltip(), juce::String (m.tip));
        EXPECT_EQ (bar.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), m.hand);
    }
    // Hover a tab again first, since the last move above left nothing hovered and the exit would
    // have nothing to clear.
    uitest::mouseMove (bar, { (float) tabs[0].getCentreX(), 10.0f });
    bar.mouseExit (widgettest::pointerEvent (bar, { 500.0f, 10.0f }));
    EXPECT_EQ (bar.hovered, -1);
    EXPECT_EQ (bar.getTooltip(), juce::String());
}

TEST_F (TabBarControl, PaintsTheUnderlineBadgesAndSeparators)
{
    bar.selected = 1;
    bar.badges = { true, false, true };
    bar.separators = true;
    const auto image = uitest::paintAt (bar, 1.0f);
    const auto accent = juce::Colour (Palette::accent);
    const int h = bar.getHeight();

    EXPECT_EQ (image.getPixelAt (tabs[1].getCentreX(), h - 1), accent);
    EXPECT_EQ (image.getPixelAt (tabs[1].getCentreX(), h - 2), accent);
    EXPECT_EQ (image.getPixelAt (tabs[0].getCentreX(), h - 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (tabs[0].getCentreX(), h - 1).getAlpha(), 0x18);
    EXPECT_EQ (image.getPixelAt (bar.getWidth() - 1, h - 1).getAlpha(), 0x18);

    // Badges: 4 x 4 dots right after tabs 0 and 2, none after tab 1.
    const auto badgeAt = [&] (int tab) { return image.getPixelAt (tabs[(size_t) tab].getRight() + 2, h / 2 - 7); };
    EXPECT_TRUE (widgettest::near (badgeAt (0), juce::Colour (Palette::textMuted), 1));
    EXPECT_TRUE (widgettest::near (badgeAt (2), juce::Colour (Palette::textMuted), 1));
    EXPECT_EQ (badgeAt (1).getAlpha(), 0);

    // A chevron between consecutive tabs only.
    const auto dimPixels = [&] (juce::Rectangle<int> area)
    { return widgettest::countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() > 0x60; }); };
    // The strip starts 9 past the tab, beyond the badge, and 9 + 9 = 18 stays inside the gap of
    // 26. It also ends above the separator line, so neither is counted as part of the chevron.
    EXPECT_GT (dimPixels ({ tabs[0].getRight() + 9, 6, 9, h - 12 }), 2);
    EXPECT_GT (dimPixels ({ tabs[1].getRight() + 9, 6, 9, h - 12 }), 2);
    EXPECT_EQ (dimPixels ({ tabs[2].getRight() + 9, 6, 9, h - 12 }), 0);
}
} // namespace
