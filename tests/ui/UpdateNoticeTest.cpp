/*
 * Checks the update notice as a button that is shown and hidden through its text: setWidgetText
 * makes it visible for a non-empty text, hides it for an empty one and repaints when the text
 * changed. Painting goes to an image, where single pixels are compared.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "ui/look/Palette.h"
#include "ui/widgets/UpdateNotice.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::Palette;

// Adds nothing to the base fixture; the type gives these tests a suite name of their own.
struct UpdateNoticeWidget : widgettest::WidgetTest
{
};

TEST_F (UpdateNoticeWidget, StartsHiddenWithItsTipAndAPointingHand)
{
    rev::ui::UpdateNotice notice;
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (notice.getName().isEmpty());
    EXPECT_TRUE (notice.getButtonText().isEmpty());
    EXPECT_EQ (notice.getTooltip(), "A newer version of Sonavel is out. Click to open its download page.");
    EXPECT_TRUE (notice.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (UpdateNoticeWidget, SetWidgetTextShowsTheNoticeExactlyWhileItHasAText)
{
    juce::Component parent;
    rev::ui::UpdateNotice notice;
    // Unlike addAndMakeVisible, this leaves the notice hidden, which the first step relies on.
    parent.addChildComponent (notice);
    auto& repaints = widgettest::RepaintCounter::installOn (notice);
    // The steps run on one notice, so a result depends on the step before: the same text twice
    // repaints once, and clearing the text repaints because the notice was visible until then.
    const struct
    {
        const char* text;
        bool visible, repainted;
    } steps[] = { { "", false, false },
                  { "Update available: 1.2.0", true, true },
                  { "Update available: 1.2.0", true, false },
                  { "Update available: 1.3.0", true, true },
                  { "", false, true },
                  { "", false, false } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.text);
        const int before = repaints.count;
        const bool wasVisible = notice.isVisible();
        rev::ui::setWidgetText (notice, s.text);
        EXPECT_EQ (notice.getButtonText(), juce::String (s.text));
        EXPECT_EQ (notice.isVisible(), s.visible);
        // Hidden components are not repainted; a notice that stays hidden has nothing to repaint.
        if (wasVisible || s.visible)
        {
            EXPECT_EQ (repaints.count > before, s.repainted);
        }
    }
}

TEST_F (UpdateNoticeWidget, PaintsAnAccentDotBeforeItsText)
{
    rev::ui::UpdateNotice notice;
    notice.setSize (200, 30);
    rev::ui::setWidgetText (notice, "Update available: 1.2.0");
    const auto image = uitest::paintAt (notice, 1.0f);
    EXPECT_EQ (image.getPixelAt (13, 15).withAlpha ((juce::uint8) 0xff), juce::Colour (Palette::accent));
    EXPECT_EQ (image.getPixelAt (13, 15).getAlpha(), 0xff);
    EXPECT_EQ (image.getPixelAt (5, 15).getAlpha(), 0x0b);
    // The area begins right of the dot, and the alpha threshold of 0x80 leaves out the faint 0x0b
    // seen at the left, so the count measures the text.
    EXPECT_GT (widgettest::countPixels (image, { 23, 5, 150, 20 }, [] (juce::Colour c) { return c.getAlpha() > 0x80; }), 20);
}
} // namespace
