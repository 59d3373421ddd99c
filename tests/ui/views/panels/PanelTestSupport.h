#pragma once

#include "ui/look/Palette.h"
#include "ui/widgets/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace paneltest
{

/** The centre of segment `index` of `selector`, in its parent's coordinates. */
inline juce::Point<float> segmentCentre (rev::ui::Segmented& selector, int index)
{
    return selector.segmentBounds (index).getCentre() + selector.getPosition().toFloat();
}

/** Installed as a component's cached image, it records every area the component asks to repaint
    (the component must be visible) and paints nothing. */
struct RepaintRecorder : juce::CachedComponentImage
{
    static RepaintRecorder& installOn (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder();
        component.setCachedComponentImage (recorder);  // the component owns it
        return *recorder;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({ 0, 0, 1 << 20, 1 << 20 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
};

/** Something for a panel's veil to dim in the pictures: the editor's window colour with a few
    shapes where the header, the timeline and the parts list sit. The panel becomes its child and
    covers it; the backdrop takes the panel's size. */
struct Backdrop : juce::Component
{
    explicit Backdrop (juce::Component& panel)
    {
        setSize (panel.getWidth(), panel.getHeight());
        addChildComponent (panel);
    }

    void paint (juce::Graphics& g) override
    {
        using rev::ui::Palette;
        g.fillAll (juce::Colour (Palette::window));
        g.setColour (juce::Colour (Palette::panel));
        g.fillRect (0, 0, getWidth(), 56);
        g.fillRoundedRectangle (24.0f, 80.0f, (float) getWidth() - 48.0f, 220.0f, 8.0f);
        for (int i = 0; i < 6; ++i)
            g.fillRoundedRectangle (24.0f, 324.0f + 76.0f * (float) i, 520.0f, 64.0f, 8.0f);
        g.setColour (juce::Colour (Palette::accent).withAlpha (0.6f));
        for (int x = 40; x < getWidth() - 40; x += 4)
            g.fillRect ((float) x, 190.0f - (float) ((x * 37) % 90), 2.0f, (float) (2 * ((x * 37) % 90)));
    }
};

} // namespace paneltest
