/*
 * Tests the contrast formula on known colours, then applies the layout checker's contrast check to
 * a sample component painted by the look itself. The sample calls the look's drawing methods
 * directly, so no menu or tooltip window has to open. The formula is pinned first because a ratio
 * means little unless luminance and blending are right.
 */
#include "tests/ui/support/LayoutCheck.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using rev::ui::ColourMath;
using rev::ui::LookAndFeel;
using rev::ui::Palette;

juce::Colour colour (juce::uint32 argb)
{
    return juce::Colour (argb);
}

/** What the look and feel draws itself, as the framework asks it to: a popup menu's items (plain,
    highlighted, inactive, ticked, with a shortcut and a submenu), a tooltip, and a text field with its
    text. The views' own texts are measured by their layout checks. */
class LookSample : public juce::Component
{
public:
    // The field is a child component, so it takes its look from this one and is painted after
    // paint has drawn the rest.
    LookSample()
    {
        setLookAndFeel (&look);
        field.setText ("Concert Hall");
        field.setBounds (280, 150, 200, 30);
        addAndMakeVisible (field);
        setSize (500, 200);
    }
    // Detaches the look before the members are destroyed, since the look is itself one of them.
    ~LookSample() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour (Palette::window));
        // Five rows of 26 with a margin of 6 above and below make 142, so the menu ends at y =
        // 152, inside the height of 200.
        const juce::Rectangle<int> menu (10, 10, 240, 6 + 5 * 26 + 6);
        {
            // setOrigin is relative to the current origin. Leaving this block restores the
            // component's own origin, which the tooltip's position below is measured from.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (menu.getPosition());
            look.drawPopupMenuBackground (g, menu.getWidth(), menu.getHeight());
            struct Item
            {
                const char* text;
                const char* shortcut;
                bool active, highlighted, ticked, subMenu;
            };
            // The flags are active, highlighted, ticked and subMenu, in that order; Redo is the
            // inactive item.
            const Item items[] = {
                { "Undo room change", "Ctrl+Z", true, false, false, false },
                { "Redo", "Shift+Ctrl+Z", false, false, false, false },
                { "Large Hall", "", true, true, true, false },
                { "Keep reverb settings", "", true, false, true, false },
                { "More rooms", "", true, false, false, true },
            };
            // Rows start at 6, 32, 58, 84 and 110, and the last ends at 136, which leaves the
            // lower margin of 6.
            int y = 6;
            for (const auto& item : items)
            {
                look.drawPopupMenuItem (g, { 6, y, menu.getWidth() - 12, 26 }, false, item.active, item.highlighted,
                                        item.ticked, item.subMenu, item.text, item.shortcut, nullptr, nullptr);
                y += 26;
            }
        }
        const juce::String tip ("How much of the new room you hear.");
        const auto box = look.getTooltipBounds (tip, { 280, 20 }, getLocalBounds());
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (box.getPosition());
        look.drawTooltip (g, tip, box.getWidth(), box.getHeight());
    }

private:
    // Declared before the field, so it is destroyed after it.
    LookAndFeel look;
    juce::TextEditor field;
};
} // namespace

TEST (Contrast, RatiosFollowTheLuminanceOfTheColours)
{
    // Black on white is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is; a colour on
    // itself gives 1.
    EXPECT_NEAR (ColourMath::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR (ColourMath::contrastRatio (colour (Palette::accent), colour (Palette::accent)), 1.0, 1e-9);
    // The order of the two colours must not matter, as the lighter one is always the numerator.
    EXPECT_NEAR (ColourMath::contrastRatio (colour (Palette::text), colour (Palette::panel)),
                 ColourMath::contrastRatio (colour (Palette::panel), colour (Palette::text)), 1e-12);
    // #767676 is the lightest grey that keeps 4.5:1 against white.
    EXPECT_GT (ColourMath::contrastRatio (colour (0xff767676), juce::Colours::white), 4.5);
    // One step lighter already fails, so the pair of greys fixes the boundary from both sides.
    EXPECT_LT (ColourMath::contrastRatio (colour (0xff777777), juce::Colours::white), 4.5);
    // The channel is made linear before it is weighed: 128 / 255 is about 0.502, but its luminance
    // is only about 0.216.
    EXPECT_NEAR (ColourMath::relativeLuminance (colour (0xff808080)), 0.2158605, 1e-6);

    // A see-through colour over its ground: the blend by its alpha.
    EXPECT_EQ (ColourMath::over (Palette::withAlpha (Palette::accent, 0x66), colour (Palette::overlay)).getARGB(), 0xff7a5b3c);
    // The two ends of the blend: an opaque colour hides the ground completely, and one with alpha
    // 0 leaves it unchanged.
    EXPECT_EQ (ColourMath::over (colour (Palette::text), colour (Palette::well)).getARGB(), Palette::text);
    EXPECT_EQ (ColourMath::over (Palette::withAlpha (Palette::text, 0), colour (Palette::well)).getARGB(), Palette::well);
}

TEST (Contrast, TheLooksOwnTextsReadOnWhatItDrawsBeneathThem)
{
    LookSample sample;
    const auto texts = uitest::paintedTexts (sample, 1.0f);
    // Counts the texts first, because a sample in which none were found would have no contrast
    // faults either. After that each fault is reported separately with its scale, so one run shows
    // them all.
    ASSERT_GE (texts.size(), 9u) << "five items, two shortcuts, the tooltip and the field";
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& fault : uitest::contrastFaults (sample, scale))
            ADD_FAILURE() << "at scale " << scale << ": " << fault;
}
