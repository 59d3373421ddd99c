#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The editor's look: the framework's dark look and feel with the palette's colours and the
    embedded Archivo faces. The editor owns one and installs it on itself before its views exist. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    /** A new font of text style `style` (a FontStyle number 0..4) at `height` pixels with the extra
        kerning factor `kerning` (0 for none). Static: any view may call it; any thread may be first. */
    static juce::Font fontFor (int style, float height, float kerning = 0.0f);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace rev::ui
