/*
 * Lays out one large component holding rows of icons and widgets in fixed states, and paints it to
 * a picture. The constructor places the widgets through one helper that takes ownership, sets
 * bounds and records a caption; the callers then set states directly on the returned reference, so
 * no pointer events are needed. Icons and captions are drawn by the gallery's own paint, beneath
 * the child widgets. The test checks the picture's width and one pixel, leaving the rest to the
 * eye.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "ui/look/Palette.h"
#include "ui/widgets/Icon.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"
#include "ui/widgets/TabBar.h"
#include "ui/widgets/UpdateNotice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using rev::ui::Icon;
using rev::ui::Palette;

/** Every icon at three sizes in two colours, and every widget in its states, on the window colour:
    the picture to look at when the look changes. */
struct Gallery : juce::Component
{
    static constexpr int iconCell = 56;
    // Must match the steps in paint: a top margin of 10, then for each of two colours three rows
    // of icon size plus 20. That gives 64 + 88 + 136 + 10 = 298, and the widget rows are placed
    // relative to it.
    static constexpr int iconsHeight = 2 * (20 + 12) + 2 * (20 + 24) + 2 * (20 + 48) + 10;

    Gallery()
    {
        // The width follows the icon count while the widgets sit at fixed positions. The rightmost
        // segments end at x = 1432, which takes at least 26 icons to fit (20 + 26 * 56 = 1476).
        // The last widget row ends 550 below the icons, leaving a margin of 10.
        setSize (20 + rev::ui::iconCount * iconCell, iconsHeight + 560);
        addSegments();
        addTabs();
        addIconButtons();
        addPills();
        addNotices();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (Palette::window));
        int y = 10;
        for (auto colour : { Palette::text, Palette::accent })
            for (int size : { 12, 24, 48 })
            {
                for (int icon = 0; icon < rev::ui::iconCount; ++icon)
                {
                    const juce::Rectangle<float> box ((float) (20 + icon * iconCell), (float) y, (float) size, (float) size);
                    // The panel-coloured square shows the exact box the icon was given, so an icon
                    // that is off centre or spills over can be seen.
                    g.setColour (juce::Colour (Palette::panel));
                    g.fillRect (box);
                    rev::ui::paintIcon (g, icon, juce::Colour (colour), box, size < 20 ? 1.3f : size < 40 ? 1.6f : 2.5f);
                }
                y += size + 20;
            }
        g.setColour (juce::Colour (Palette::textMuted));
        g.setFont (11.0f);
        // A caption sits in the 16 pixels above its widget, 14 high with a gap of 2, so each
        // captioned row needs that much free space above it.
        for (const auto& [text, at] : captions)
            g.drawText (text, at.getX(), at.getY() - 16, 300, 14, juce::Justification::centredLeft);
    }

    // Adds a widget to the gallery and keeps it alive. It returns the concrete type, so callers
    // can go on to set fields that a plain component lacks. An empty caption records nothing.
    template <typename Widget>
    Widget& place (std::unique_ptr<Widget> widget, juce::Rectangle<int> bounds, const juce::String& caption = {})
    {
        // Taken before the pointer is moved into the list. The reference stays valid, because
        // moving a unique_ptr, or growing the list later, doesn't move the widget itself.
        auto& added = *widget;
        addAndMakeVisible (added);
        added.setBounds (bounds);
        if (caption.isNotEmpty())
            captions.emplace_back (caption, bounds.getTopLeft());
        owned.push_back (std::move (widget));
        return added;
    }

    rev::ui::Segmented& segments (juce::StringArray labels, juce::Rectangle<int> bounds, const juce::String& caption)
    {
        return place (std::make_unique<rev::ui::Segmented> (std::move (labels)), bounds, caption);
    }

    void addSegments()
    {
        // The 30 pixels leave room for the captions above the first row; the second row starts 60
        // below it.
        const int y = iconsHeight + 30;
        const juce::StringArray strengths { "Low", "Medium", "High", "X-High" };
        segments (strengths, { 20, y, 268, 34 }, "plain, selected 1").selected = 1;
        segments (strengths, { 310, y, 268, 34 }, "hovered 2").hovered = 2;

        auto& dots = segments ({ "Live", "Studio" }, { 600, y, 172, 34 }, "dots, hovered 0");
        dots.dots = { juce::Colour (Palette::record), juce::Colour (Palette::accent) };
        dots.selected = 1;
        // Set by hand, since no real pointer is over the gallery.
        dots.hovered = 0;

        auto& swatches = segments ({ "Steel", "Accent", "Cream" }, { 800, y, 240, 34 }, "swatches, hovered 1, 2 disabled");
        swatches.swatches = { juce::Colour (Palette::steel), juce::Colour (Palette::accent), juce::Colour (Palette::cream) };
        swatches.hovered = 1;
        swatches.setSegmentEnabled (2, false, "Not now");

        auto& disabled = segments ({ "Live", "Studio" }, { 1060, y, 172, 34 }, "Live disabled and hovered");
        disabled.dots = { juce::Colour (Palette::record), juce::Colour (Palette::accent) };
        disabled.selected = 1;
        disabled.hovered = 0;
        disabled.setSegmentEnabled (0, false, "Live isn't installed yet.");

        // Nothing here sets the selection, so the caption holds only as long as a new control
        // starts with segment 0 selected.
        auto& both = segments ({ "Live", "Studio" }, { 1260, y, 172, 34 }, "selected and disabled");
        both.dots = disabled.dots;
        both.setSegmentEnabled (0, false, "Live isn't installed yet.");

        auto& twoLines = segments ({ "Full Mix", "Single Track" }, { 20, y + 60, 300, 52 }, "subtitles, hovered 1");
        twoLines.subtitles = { "Six parts", "One part, like a vocal or a kit" };
        twoLines.hovered = 1;

        auto& twoLinesDisabled = segments ({ "Full Mix", "Single Track" }, { 340, y + 60, 300, 52 }, "subtitles, 1 disabled");
        twoLinesDisabled.subtitles = twoLines.subtitles;
        // Disabled with an empty reason, unlike the other disabled segments, which each give a
        // text.
        twoLinesDisabled.setSegmentEnabled (1, false, {});

        auto& ownFont = segments ({ "24-bit WAV", "32-bit float WAV" }, { 660, y + 60, 300, 34 }, "owner's font");
        ownFont.font = juce::Font (15.0f, juce::Font::italic);
        ownFont.useFont = true;
    }

    void addTabs()
    {
        const int y = iconsHeight + 170;
        auto& tabs = place (std::make_unique<rev::ui::TabBar> (juce::StringArray { "EQ", "Transients", "Reverb", "Reverb EQ" }),
                            { 20, y, 360, 32 }, "badges 0 and 2, hovered 2");
        tabs.badges = { true, false, true, false };
        tabs.hovered = 2;

        auto& separated = place (std::make_unique<rev::ui::TabBar> (juce::StringArray { "Rooms", "Favorites", "Recent" }),
                                 { 420, y, 300, 32 }, "separators, selected 1");
        separated.separators = true;
        separated.selected = 1;
        // Two entries for three tabs, so the last tab is painted without an entry of its own.
        separated.badges = { false, true };
    }

    // The caption serves twice: as the button's first constructor argument and as the text drawn
    // above it.
    rev::ui::IconButton& iconButton (const juce::String& caption, Icon icon, int x, int y)
    {
        return place (std::make_unique<rev::ui::IconButton> (caption, icon), { x, y, 32, 32 }, caption);
    }

    void addIconButtons()
    {
        const int y = iconsHeight + 240;
        iconButton ("off", Icon::settings, 20, y);
        // Toggle states are set without notification, so that only the look changes and no click
        // handling runs.
        iconButton ("on", Icon::starFilled, 120, y).setToggleState (true, juce::dontSendNotification);
        iconButton ("hovered", Icon::undo, 220, y).setState (juce::Button::buttonOver);
        iconButton ("pressed", Icon::redo, 320, y).setState (juce::Button::buttonDown);
        auto& outlined = iconButton ("on, outline", Icon::power, 420, y);
        outlined.outlineWhenOn = true;
        outlined.setToggleState (true, juce::dontSendNotification);
        auto& outlinedOver = iconButton ("on, outline, over", Icon::power, 540, y);
        outlinedOver.outlineWhenOn = true;
        outlinedOver.setToggleState (true, juce::dontSendNotification);
        outlinedOver.setState (juce::Button::buttonOver);
        auto& disabled = iconButton ("disabled, on", Icon::save, 680, y);
        disabled.outlineWhenOn = true;
        disabled.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        // Starting 8 higher and growing to 48 keeps the button centred on the row: its middle is
        // at y - 8 + 24 = y + 16, the same as for the 32 pixel buttons. The caption keeps the
        // position given to the helper.
        iconButton ("big", Icon::close, 800, y - 8).setSize (48, 48);
    }

    // Fills a grid with one row for each style and one column for each state, then adds two pills
    // whose texts are meant to be too long for their width.
    void addPills()
    {
        const char* states[] = { "normal", "hovered", "down", "on", "disabled", "icon before", "icon after, hovered" };
        const char* texts[] = { "Process", "Add band", "Cancel", "Record" };
        const int top = iconsHeight + 320;
        for (int style = 0; style < 4; ++style)
            for (int state = 0; state < 7; ++state)
            {
                // Columns are 150 apart and rows 46 apart, so style 2 in state 3 lands at x = 470,
                // top + 92. The seventh column ends at x = 1050, which leaves 1100 free for the
                // long pills.
                const juce::Rectangle<int> bounds (20 + state * 150, top + style * 46, 130, 30);
                // Only the first row is captioned, as every row repeats the same states in the
                // same columns.
                auto& pill = place (std::make_unique<rev::ui::Pill> (texts[style]), bounds,
                                    style == 0 ? juce::String (states[state]) : juce::String());
                pill.style = style;
                // State 6 combines two things, hovering and an icon after the text, so it is
                // matched here and again in the icon branch below.
                if (state == 1 || state == 6)
                    pill.setState (juce::Button::buttonOver);
                if (state == 2)
                    pill.setState (juce::Button::buttonDown);
                if (state == 3)
                    pill.setToggleState (true, juce::dontSendNotification);
                if (state == 4)
                    pill.setEnabled (false);
                if (state >= 5)
                {
                    pill.icon = state == 5 ? Icon::plus : Icon::chevronDown;
                    pill.iconAfterText = state == 6;
                }
            }
        auto& cut = place (std::make_unique<rev::ui::Pill> ("Choose another file to process"), { 1100, top, 120, 30 },
                           "too long, icon");
        cut.style = 1;
        cut.icon = Icon::folder;
        // Uncaptioned, and placed in the second row beside the other pills of style 1.
        auto& cutAfter = place (std::make_unique<rev::ui::Pill> ("Presets of a very long name"), { 1100, top + 46, 120, 30 });
        cutAfter.style = 1;
        cutAfter.icon = Icon::chevronDown;
        cutAfter.iconAfterText = true;
    }

    void addNotices()
    {
        const int y = iconsHeight + 520;
        auto& notice = place (std::make_unique<rev::ui::UpdateNotice>(), { 20, y, 220, 30 }, "update notice");
        rev::ui::setWidgetText (notice, "Update available: 1.2.0");
        auto& hovered = place (std::make_unique<rev::ui::UpdateNotice>(), { 280, y, 220, 30 }, "hovered");
        rev::ui::setWidgetText (hovered, "Update available: 1.2.0");
        hovered.setState (juce::Button::buttonOver);
    }

    // Owns the widgets, since adding a child to a component doesn't transfer ownership. As a
    // member it is destroyed before the gallery's component base, so the children detach from a
    // parent that still exists.
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::pair<juce::String, juce::Point<int>>> captions;
};

// The inherited framework support is a fixture member, so it is ready before a test builds its
// gallery and lasts until after the gallery is gone.
struct WidgetGallery : widgettest::WidgetTest
{
};

TEST_F (WidgetGallery, PaintsEveryIconAndWidgetState)
{
    Gallery gallery;
    const auto file = uitest::paintToPng (gallery, "widget-gallery");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // The returned file is the scale 1 picture, so its width equals the component's own.
    EXPECT_EQ (image.getWidth(), gallery.getWidth());
    // The pressed main pill's fill, brightened and then darkened.
    EXPECT_EQ (image.getPixelAt (20 + 2 * 150 + 6, Gallery::iconsHeight + 320 + 15), juce::Colour (0xffd7995d));
}
} // namespace
