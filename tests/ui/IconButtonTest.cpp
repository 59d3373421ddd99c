/*
 * Checks the button's texts, default colours, icon geometry and painted look. The fixture puts one
 * 40 by 30 button inside a plain parent, so that a case can disable it from above as well as
 * directly. The first test reads values straight from a fresh button; the second takes one button
 * through a table of states, paints each to an image and probes three pixels: the centre for the
 * icon, x 5 for the fill and x 0 for the outline.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "ui/look/Palette.h"
#include "ui/widgets/IconButton.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::Icon;
using rev::ui::IconButton;
using rev::ui::Palette;

struct IconButtonWidget : widgettest::WidgetTest
{
    IconButtonWidget()
    {
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 40, 30);
    }

    juce::Component parent;
    IconButton button { "Favorite", Icon::dot };  // a filled dot: its centre shows the icon colour
};

TEST_F (IconButtonWidget, ItsTextIsItsNameAndTooltipAndTheIconFillsMostOfTheSmallerSide)
{
    EXPECT_EQ (button.getName(), "Favorite");
    EXPECT_EQ (button.getTooltip(), "Favorite");
    EXPECT_EQ (button.onColour, juce::Colour (Palette::accent));
    EXPECT_EQ (button.offColour, juce::Colour (Palette::textSoft));
    EXPECT_FALSE (button.outlineWhenOn);

    // The side is 0.56 of the height, the smaller side: 0.56 * 30 = 16.8. Taken from the width it
    // would be 22.4.
    const auto area = button.iconArea();
    EXPECT_FLOAT_EQ (area.getWidth(), 16.8f);
    EXPECT_FLOAT_EQ (area.getHeight(), 16.8f);
    EXPECT_EQ (area.getCentre(), juce::Point<float> (20.0f, 15.0f));
}

TEST_F (IconButtonWidget, StateChoosesTheIconColourTheFillAndTheOutline)
{
    const juce::Colour onColour (Palette::steel);
    button.onColour = onColour;
    const struct
    {
        const char* name;
        // Disabling the button or its parent dims the icon and drops the outline, but keeps the
        // fill of a button that is on.
        bool on, outline, selfEnabled, parentEnabled;
        juce::Button::ButtonState state;
        juce::Colour icon;
        int fillAlpha;  // inside the rounded fill, away from the icon
        bool outlined;
    } cases[] = {
        { "off", false, false, true, true, juce::Button::buttonNormal, juce::Colour (Palette::textSoft), 0, false },
        { "off, hovered", false, false, true, true, juce::Button::buttonOver, juce::Colour (Palette::text), 0x0f, false },
        { "off, pressed", false, false, true, true, juce::Button::buttonDown, juce::Colour (Palette::text), 0x1f, false },
        { "on", true, false, true, true, juce::Button::buttonNormal, onColour, 0x14, false },
        { "on, hovered", true, false, true, true, juce::Button::buttonOver, onColour, 0x14, false },
        { "on with outline", true, true, true, true, juce::Button::buttonNormal, onColour, 0x14, true },
        { "off with outline", false, true, true, true, juce::Button::buttonNormal, juce::Colour (Palette::textSoft), 0, false },
        { "disabled, on with outline", true, true, false, true, juce::Button::buttonNormal, juce::Colour (Palette::textDim), 0x14, false },
        { "parent disabled, on with outline", true, true, true, false, juce::Button::buttonNormal, juce::Colour (Palette::textDim), 0x14, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.outlineWhenOn = c.outline;
        button.setEnabled (c.selfEnabled);
        parent.setEnabled (c.parentEnabled);
        // Set after both enablement calls, since a change of enablement makes juce::Button work
        // out its state afresh.
        button.setState (c.state);
        const auto image = uitest::paintAt (button, 1.0f);

        EXPECT_EQ (image.getPixelAt (20, 15).withAlpha ((juce::uint8) 0xff), c.icon);
        // The icon spans x 11.6 to 28.4, so x 5 shows the fill alone.
        EXPECT_EQ (image.getPixelAt (5, 15).getAlpha(), c.fillAlpha);
        const int edge = image.getPixelAt (0, 15).getAlpha();
        if (c.outlined)
            EXPECT_GT (edge, 0x80);
        else
            EXPECT_EQ (edge, c.fillAlpha);
    }
}
} // namespace
