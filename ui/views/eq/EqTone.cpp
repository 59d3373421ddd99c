/*
 * Lays out four dials in a row and, above them, a link counting the used bands that have no role.
 * The count comes from the view's bands whenever it is needed and is not stored. The link's
 * rectangle is worked out again before each draw and hit test, and an empty one, which contains no
 * point, turns off drawing, hover and clicks together.
 */
#include "ui/views/eq/EqTone.h"

#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/eq/EqView.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr juce::uint32 kText = 0xfff2ede5;
constexpr juce::uint32 kDimText = 0xff9d968b;

juce::Font linkFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}
} // namespace

EqTone::EqTone (EqView& graph) : view (graph)
{
    for (int i = 0; i < 4; ++i)
    {
        // Dial i takes role value lowCut + i, so the four roles must stay consecutive and in
        // left-to-right order.
        dials[(size_t) i] = std::make_unique<ToneDial> (view, EqRole::lowCut + i);
        addAndMakeVisible (*dials[(size_t) i]);
    }
}

int EqTone::extraBandCount() const
{
    const auto& bands = view.getBands();
    return (int) std::count_if (bands.begin(), bands.end(), [] (const EqBand& b) { return b.used && b.role == EqRole::none; });
}

void EqTone::refresh()
{
    for (auto& dial : dials)
        dial->refresh();
    updateLink();
    repaint();
}

void EqTone::resized()
{
    const int w = getWidth();
    int free = w < 5 ? 0 : w - 4;
    int x = 4;
    const int height = std::min (std::max (getHeight() - 44, 0), 116);
    for (auto& dial : dials)
    {
        // The 4 px left margin comes out of the last dial: at width 400 the dials get 100, 100,
        // 100 and 96 px. Above 484 the 120 px cap leaves space on the right.
        const int width = std::min ({ w / 4, free, 120 });
        dial->setBounds (x, 44, width, height);
        x += width;
        free -= width;
    }
    updateLink();
}

juce::String EqTone::linkText() const
{
    const int count = extraBandCount();
    if (count == 0)
        return {};
    return juce::String (count) + (count == 1 ? " more band" : " more bands") + juce::String::fromUTF8 (" \xe2\x80\xba");
}

void EqTone::updateLink()
{
    const auto text = linkText();
    if (text.isEmpty())
    {
        linkArea = {};
        return;
    }
    // Rounding up keeps the text from being cut; the extra 16 px lie left of the right-justified
    // text and widen the click target.
    const int length = (int) std::ceil (linkFont().getStringWidthFloat (text)) + 16;
    linkArea = { getWidth() - length, 3, length, 24 };
}

void EqTone::paint (juce::Graphics& g)
{
    g.setColour (Palette::withAlpha (kText, 0x18));
    g.fillRect (8, 30, getWidth() - 8, 1);

    updateLink();
    if (linkArea.isEmpty())
        return;
    g.setFont (linkFont());
    g.setColour (juce::Colour (linkHover ? kText : kDimText));
    g.drawText (linkText(), linkArea, juce::Justification::centredRight, false);
}

void EqTone::mouseMove (const juce::MouseEvent& e)
{
    updateLink();
    const bool over = linkArea.contains (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (over != linkHover)
    {
        linkHover = over;
        repaint();
    }
}

void EqTone::mouseExit (const juce::MouseEvent&)
{
    if (! linkHover)
        return;
    linkHover = false;
    repaint();
}

void EqTone::mouseDown (const juce::MouseEvent& e)
{
    updateLink();
    if (linkArea.contains (e.getPosition()) && onMoreBands)
        onMoreBands();
}

} // namespace rev::ui
