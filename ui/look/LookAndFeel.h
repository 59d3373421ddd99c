#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The editor's look: the framework's dark look and feel with the palette's colours and the
    embedded Archivo faces, restyling the popup menus, text fields, tooltips, scroll bars and
    call-out boxes that the views open. Everything not overridden here is the framework's drawing.
    The editor owns one and installs it on itself before its views exist. Message thread, except
    `fontFor` and `loadFonts`. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    /** Every font gets an embedded Archivo face, so that the framework never looks up (and so never
        scans for) a system face: the face of that name and style when the font names one of the five,
        else SemiBold when the style name contains "Bold" and Regular otherwise. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** The icon and the text colour are not used: active items are `text`, inactive ones
        `textMuted` (`textDim` is too faint on the menu's `overlay`). */
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;

    /** A box up to 320 wide that grows by 16 per 300 pixels of text, or per line when the text
        broken at words (PathText::wrap) needs more, centred under the pointer and kept inside
        `parentArea` (cut to it when the area is smaller). drawTooltip draws those lines, every word
        whole. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

    /** A new font of text style `style` (a FontStyle number 0..4; others give Regular) at `height`
        pixels with the extra kerning factor `kerning` (0 for none). Only the typefaces are shared.
        Static: any view may call it; any thread may be first (the faces are made then). */
    static juce::Font fontFor (int style, float height, float kerning = 0.0f);

    /** Makes the five typefaces from the embedded files, once per process; they are released when the
        program exits. `fontFor` calls it; calling it again does nothing. Any thread. */
    static void loadFonts();

    /** The least contrast ratio (ColourMath::contrastRatio) text keeps against the fill it is drawn
        on, wherever a view draws it: ordinary text 4.5, the label of a disabled control 3. */
    static constexpr double minimumTextContrast = 4.5;
    static constexpr double minimumDisabledContrast = 3.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace rev::ui
