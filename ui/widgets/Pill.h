#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** A rounded text button in one of four styles, optionally with an icon before or after its text.
    The owner sets the style, icon and icon position after building it, and sizes it (usually to
    preferredWidth()). Message thread. */
class Pill : public juce::Button
{
public:
    /** 0: accent fill, the main action; 1: faint fill with a hair outline, stronger while on;
        2: nothing until hovered, quiet actions; 3: record outline, filled while on. */
    enum Style
    {
        filled = 0,
        outlined = 1,
        plain = 2,
        record = 3
    };

    explicit Pill (const juce::String& text);

    /** The width owners give a pill: its text width in the pill font, truncated, + 28, and + 20
        more with an icon. */
    int preferredWidth() const;

    /** Where the content goes at the current size. Without an icon only `label` is set (centred);
        with one, `label` is left-aligned and `icon` is drawn `iconStroke` wide. */
    struct Content
    {
        juce::Rectangle<float> icon;
        float iconStroke = 0.0f;
        juce::Rectangle<float> label;
    };
    Content layOutContent() const;

    /** Fill, outline and text colours of `style` in the given state (before the disabled fade). */
    struct Colours
    {
        juce::Colour fill, outline, text;
    };
    static Colours coloursFor (int style, bool on, bool highlighted, bool down, bool enabled);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int style = filled;
    int icon = -1;  // an Icon number, −1 for none
    bool iconAfterText = false;
    /** The text is live information (a progress) while the pill is disabled: it keeps the contrast
        of live text instead of fading like a disabled label. */
    bool liveText = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pill)
};

} // namespace rev::ui
