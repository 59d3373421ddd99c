#pragma once

#include "ui/widgets/Icon.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** A square button showing one icon, optionally a toggle (the owner sets the toggle behaviour and
    the click handler). Its text is its name and its tooltip. The colours and the outline flag may
    change at any time; the owner repaints. Message thread. */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& text, Icon iconToShow);

    /** The square the icon is drawn in: 0.56 × the smaller side, centred. */
    juce::Rectangle<float> iconArea() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    Icon icon;
    juce::Colour onColour;   // the icon while the toggle state is on
    juce::Colour offColour;  // the icon while it is off
    bool outlineWhenOn = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace rev::ui
