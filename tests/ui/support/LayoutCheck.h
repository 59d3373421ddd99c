#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace uitest
{

/** One line of text as a view painted it: its characters (spaces restored from the gaps between
    glyphs), the box of its ink and the clip it was painted in (both in the checked view's
    coordinates times the scale), and the component whose paint drew it; its colour and what was
    painted beneath it by then. */
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> ink;
    juce::Rectangle<float> clip;
    const juce::Component* owner = nullptr;
    bool squeezed = false;  // drawn with a narrowed font to make it fit
    juce::Rectangle<float> scrollArea;  // the visible area of the list it scrolls in, if any
    juce::Colour colour;  // as painted, its alpha times the opacity in force
    /** The lowest contrast of the text's colour, laid over each pixel beneath its glyphs' strokes,
        against that pixel, and that pixel (opaque). Beneath the view lies the editor's window
        colour. 0 with no pixel measured (every glyph clipped away). */
    double contrast = 0.0;
    juce::Colour ground;
    bool disabled = false;  // its component or one of that component's parents is disabled
};

/** The texts `view` and its showing children paint at `scale`, in painting order. Each component is
    painted by its own paint() and paintOverChildren() with its children's painting in between, so
    that every text is known by its owner. Message thread; needs the framework's GUI support. */
std::vector<DrawnText> paintedTexts (juce::Component& view, float scale);

struct LayoutRules
{
    /** Texts that end in "..." as written (a pill "Change...", "Shaping the room..."); any other text
        that ends so was cut to fit its box. */
    juce::StringArray writtenWithDots;
    /** Components others are placed on (a canvas whose corner holds a pill, the bar a switch hangs
        over): not controls themselves, though their children are. */
    std::vector<const juce::Component*> grounds;
    /** Texts that name a disabled part of an enabled component (a segment a switch does not offer
        now): held at the 3:1 of disabled text like those of disabled components. */
    juce::StringArray disabledTexts;
};

/** What keeps `view` from being read at `scale`, one sentence per fault, none when it reads well:
    - two showing controls (children at any depth, neither inside the other) that overlap, or two
      buttons that touch;
    - two texts whose ink overlaps;
    - a text over a control that is not its own component or one of its parents;
    - a text cut by the edge of its clip (other than a list's edge it scrolls past), squeezed, or cut
      to an ellipsis;
    - a message whose error number, "(error N)", shows only in part;
    - a text whose contrast with what lies beneath it is below the look's least: 4.5:1, or 3:1 for
      the text of a disabled component. */
std::vector<std::string> layoutFaults (juce::Component& view, float scale, const LayoutRules& rules = {});

/** The faults of the last kind above alone: each text of `view` at `scale` whose contrast with what
    lies beneath it is below 4.5:1 (3:1 for disabled text). */
std::vector<std::string> contrastFaults (juce::Component& view, float scale, const LayoutRules& rules = {});

/** Adds a test failure for each fault of `view` at the scales 1, 1.5 and 2, naming `what`. */
void expectLegibleLayout (juce::Component& view, const std::string& what, const LayoutRules& rules = {});

} // namespace uitest
