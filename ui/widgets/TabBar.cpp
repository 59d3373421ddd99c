/*
 * Lays out, hit-tests and paints a row of text tabs from their labels. No rectangles are stored:
 * pointer moves, presses and painting each measure the labels again through tabBounds, so a
 * changed label or height counts from the next call. The mouse handlers write `hovered` and
 * `selected` and ask for a repaint, and paintTab reads both back to choose colours and the
 * underline.
 */
#include "ui/widgets/TabBar.h"

#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace rev::ui
{

namespace
{
// Less than half the 26 px gap, so neighbouring hit zones never overlap; the 10 px left between
// them hit nothing.
constexpr int hitMargin = 8;

juce::Font tabFont()
{
    return LookAndFeel::fontFor (FontStyle::semiBold, 13.0f, 0.0f);
}
} // namespace

TabBar::TabBar (juce::StringArray labelsToShow) : labels (std::move (labelsToShow)) {}

std::vector<juce::Rectangle<int>> TabBar::layOut (const std::vector<float>& textWidths, int height)
{
    std::vector<juce::Rectangle<int>> tabs;
    int x = 0;
    for (float width : textWidths)
    {
        const int textWidth = (int) std::ceil (width);
        tabs.emplace_back (x, 0, textWidth + 4, height);
        // The step is the tab's 4 px of extra width plus the 26 px gap: text widths 40.2 and 50
        // give tabs at x 0, 45 wide, and x 71, 54 wide.
        x += textWidth + 30;
    }
    return tabs;
}

int TabBar::tabAt (const std::vector<juce::Rectangle<int>>& tabs, juce::Point<int> position, int height, int skip)
{
    if (position.y < 0 || position.y >= height)
        return -1;
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        const auto& tab = tabs[i];
        if ((int) i != skip && position.x >= tab.getX() - hitMargin && position.x < tab.getRight() + hitMargin)
            return (int) i;
    }
    return -1;
}

std::vector<juce::Rectangle<int>> TabBar::tabBounds() const
{
    const auto font = tabFont();
    std::vector<float> widths;
    for (const auto& label : labels)
        widths.push_back (font.getStringWidthFloat (label));
    return layOut (widths, getHeight());
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int index = tabAt (tabBounds(), e.getPosition(), getHeight());
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (index == hovered)
        return;
    hovered = index;
    repaint();
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    // Skipping the selected tab turns a press on it into −1, so onChange runs only for a real
    // change.
    const int index = tabAt (tabBounds(), e.getPosition(), getHeight(), selected);
    if (index < 0)
        return;
    selected = index;
    repaint();
    // Called last, so a handler that reads `selected` finds the new index.
    if (onChange)
        onChange (index);
}

juce::String TabBar::getTooltip()
{
    return hovered >= 0 && hovered < tips.size() ? tips[hovered] : juce::String();
}

void TabBar::paint (juce::Graphics& g)
{
    g.setColour (Palette::withAlpha (Palette::text, 0x18));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    const auto tabs = tabBounds();
    for (size_t i = 0; i < tabs.size(); ++i)
        paintTab (g, (int) i, tabs[i]);
}

void TabBar::paintTab (juce::Graphics& g, int i, juce::Rectangle<int> tab)
{
    const int h = getHeight();
    const bool isSelected = i == selected;
    g.setColour (juce::Colour (isSelected ? Palette::text : i == hovered ? Palette::textSoft : Palette::textMuted));
    g.setFont (tabFont());
    // Keeps the label clear of the underline at the bottom; the max stops a negative height in a
    // bar under 3 px.
    g.drawText (labels[i], tab.withHeight (std::max (0, h - 3)), juce::Justification::centred, true);

    const auto x = (float) tab.getX(), tw = (float) tab.getWidth();
    if (isSelected)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.fillRoundedRectangle (x, (float) h - 2.0f, tw, 2.0f, 1.0f);
    }
    // `badges` may be shorter than the labels; tabs past its end get no dot.
    if (i < (int) badges.size() && badges[(size_t) i])
    {
        g.setColour (juce::Colour (isSelected ? Palette::textSoft : Palette::textMuted));
        g.fillEllipse (x + tw + 0.5f, (float) (h / 2) - 8.5f, 4.0f, 4.0f);
    }
    if (separators && i + 1 < labels.size())
    {
        // Half of the 26 px gap, so the chevron sits midway to the next tab, clear of the badge
        // dot, which ends 4.5 px after this one.
        const float cx = x + tw + 13.0f, cy = (float) h / 2.0f - 1.5f;
        juce::Path chevron;
        chevron.startNewSubPath (cx - 1.8f, cy - 3.5f);
        chevron.lineTo (cx + 1.8f, cy);
        chevron.lineTo (cx - 1.8f, cy + 3.5f);
        g.setColour (juce::Colour (Palette::textDim));
        g.strokePath (chevron, { 1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }
}

} // namespace rev::ui
