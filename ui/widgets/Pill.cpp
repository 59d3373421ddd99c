/*
 * Measures, colours and paints a text button with an optional icon. coloursFor and layOutContent
 * work out the look and the places from the current fields, and paintButton draws what they
 * return, so a changed field takes effect at the next paint. Measuring and drawing share pillFont,
 * which keeps the computed widths true to the text.
 */
#include "ui/widgets/Pill.h"

#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"
#include "ui/widgets/Icon.h"

#include <algorithm>

namespace rev::ui
{

namespace
{
constexpr float margin = 12.0f;

juce::Font pillFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

juce::Colour inkOnAccent()
{
    return juce::Colour (0xff1c1408);
}

juce::Colour inkOnRecord()
{
    return juce::Colour (0xff1c0e0b);
}
} // namespace

Pill::Pill (const juce::String& text) : juce::Button (text) {}

int Pill::preferredWidth() const
{
    // The 28 covers both margins and 4 px to spare, which also absorbs the truncation. A text 50.7
    // px wide with an icon gives 50 + 28 + 20 = 98.
    return (int) pillFont().getStringWidthFloat (getButtonText()) + 28 + (icon >= 0 ? 20 : 0);
}

Pill::Colours Pill::coloursFor (int pillStyle, bool on, bool highlighted, bool down, bool enabled)
{
    const juce::Colour none = juce::Colours::transparentBlack;
    // Styles that set no outline keep it fully transparent, which paintButton takes as none.
    Colours c { none, none, none };
    switch (pillStyle)
    {
        case filled:
            c.fill = juce::Colour (Palette::accent);
            // Hover and press are applied in turn, so a pressed pill under the pointer is
            // brightened and then darkened.
            if (highlighted)
                c.fill = ColourMath::brighten (c.fill, 0.08f);
            if (down)
                c.fill = ColourMath::darken (c.fill, 0.12f);
            c.text = inkOnAccent();
            break;
        case outlined:
            c.fill = Palette::withAlpha (Palette::text, on ? 0x1f : highlighted ? 0x14 : 0x0b);
            c.outline = Palette::withAlpha (Palette::text, 0x18);
            c.text = juce::Colour (Palette::text);
            break;
        case plain:
            c.fill = highlighted ? Palette::withAlpha (Palette::text, 0x0f) : none;
            c.text = juce::Colour (highlighted ? Palette::text : Palette::textSoft);
            break;
        case record:
            c.fill = Palette::withAlpha (Palette::record, on ? 0xf2 : 0x29);
            c.outline = Palette::withAlpha (Palette::record, 0x99);
            c.text = on ? inkOnRecord() : juce::Colour (Palette::text);
            break;
        default:
            // Returns before the disabled step, which would otherwise give an unknown style a
            // visible text colour.
            return c;
    }
    if (! enabled)
    {
        // The outline is left at full strength, so a disabled pill keeps its shape.
        c.fill = ColourMath::scaleAlpha (c.fill, 0.4f);
        // textDim on the faded accent would all but vanish; the softer light keeps a disabled main
        // action (and the progress it may show) readable.
        c.text = juce::Colour (pillStyle == filled ? Palette::textSoft : Palette::textDim);
    }
    return c;
}

Pill::Content Pill::layOutContent() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const float inner = std::max (0.0f, w - 2.0f * margin);
    Content content;
    if (icon < 0)
    {
        content.label = { margin, 0.0f, inner, h };
        return content;
    }

    // Icon and text are centred together, but never start left of the margin.
    const float textWidth = pillFont().getStringWidthFloat (getButtonText());
    // At width 98 with 50 px of text, inner is 74 and left is 37 + 12 − 35 = 14: the icon takes
    // 14..28 and the text starts at 34.
    const float left = std::max (margin, inner / 2.0f + margin - (textWidth + 20.0f) / 2.0f);
    if (! iconAfterText)
    {
        content.icon = { left, h / 2.0f - 7.0f, 14.0f, 14.0f };
        content.iconStroke = 1.6f;
        content.label = { left + 20.0f, 0.0f, std::max (0.0f, margin + inner - (left + 20.0f)), h };
        return content;
    }
    // Long text is capped to leave 20 px for the icon, which thus stays inside the right margin.
    // The label gets one extra pixel so that fitting text is not shortened.
    const float shown = std::min (textWidth, margin + inner - left - 20.0f);
    content.label = { left, 0.0f, std::max (0.0f, shown + 1.0f), h };
    content.icon = { left + shown + 7.0f, h / 2.0f - 6.0f, 12.0f, 12.0f };
    content.iconStroke = 1.4f;
    return content;
}

void Pill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (style < filled || style > record)
        return;
    auto colours = coloursFor (style, getToggleState(), highlighted, down, isEnabled());
    // Must follow coloursFor, which does not know about liveText and has already dimmed the text.
    if (liveText && ! isEnabled())
        colours.text = juce::Colour (Palette::text);
    const auto shape = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (colours.fill);
    g.fillRoundedRectangle (shape, 6.0f);
    if (colours.outline.getAlpha() > 0)
    {
        g.setColour (colours.outline);
        g.drawRoundedRectangle (shape, 6.0f, 1.0f);
    }

    const auto content = layOutContent();
    g.setFont (pillFont());
    if (icon < 0)
    {
        g.setColour (colours.text);
        g.drawText (getButtonText(), content.label, juce::Justification::centred, true);
        return;
    }
    if (! iconAfterText)
        paintIcon (g, icon, colours.text, content.icon, content.iconStroke);
    // Until here the context may still hold the fill or outline colour, as a trailing icon is
    // painted later.
    g.setColour (colours.text);
    g.drawText (getButtonText(), content.label, juce::Justification::centredLeft, true);
    if (iconAfterText)
        paintIcon (g, icon, ColourMath::scaleAlpha (colours.text, 0.7f), content.icon, content.iconStroke);
}

} // namespace rev::ui
