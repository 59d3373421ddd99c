#pragma once

#include "ui/views/track/LimiterLight.h"
#include "ui/views/track/OriginalTrim.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

namespace rev::ui
{

class Masks;
class Model;

/** The bar across the top of the editor: the wordmark with its tagline fitted under it and the
    maker's mark (its symbol; the lettering would be too small to read) at the right end, and one centred row of controls — the Original / Sonavel compare
    switch with the original trim beside it, the draggable output readout, the limiter light, Undo and
    Redo, the Export pill (only with the model's own transport, the standalone application) and
    Settings.

    It reaches the system only through the view model, which a 50 ms timer follows, and reports what
    the user asks for through its hooks, which the editor fills (an empty hook is skipped). The editor
    content owns it. Message thread. */
class Header : public juce::Component, public juce::Timer
{
public:
    /** A header over `model`, drawing the wordmark and logo of `masks` (a missing image is drawn as
        nothing and laid out at its usual aspect). */
    explicit Header (Model& model, std::shared_ptr<Masks> masks = nullptr);
    ~Header() override;

    std::function<void()> onExport, onSettings, onUndo, onRedo;

    /** Brings Undo and Redo in line with the model's undo history: enabled states and tooltips
        ("Undo Level change (Ctrl+Z)", "Nothing to undo") change only when they differ. */
    void refreshUndoButtons();

    /** The editor's wide layout: everything on the left side at 0.86 of its size. Lays out again and
        repaints on a change. */
    void setWide (bool wide);
    bool isWide() const noexcept { return wide; }

    /** The layout of the last resized. */
    juce::Rectangle<float> getWordmarkBounds() const noexcept { return wordmarkBounds; }
    juce::Rectangle<float> getLogoBounds() const noexcept { return logoBounds; }
    juce::Rectangle<int> getReadoutBounds() const noexcept { return readoutBounds; }
    float getTaglineBaseline() const noexcept { return taglineBaseline; }
    float getTaglineHeight() const noexcept { return taglineHeight; }

    /** The tagline as drawn: its glyphs in place, the extra kerning that stretches it to the
        wordmark's visible width, how many layouts that took (at most three) and the box of its ink. */
    struct Tagline
    {
        juce::GlyphArrangement glyphs;
        float kerning = 0.0f;
        int layouts = 0;
        juce::Rectangle<float> box;
    };
    const Tagline& getTagline() const noexcept { return tagline; }

    /** The tagline's words: one line of capitals. */
    static const char* const taglineText;

    /** Lays `text` out in the tagline face at `height` with the extra kerning that makes its ink
        `targetWidth` wide (never negative kerning; at most three layouts, stopping within 0.05 px),
        then places the ink's left edge at `left.x` on the baseline `left.y`. */
    static Tagline fitTagline (const juce::String& text, float height, float targetWidth, juce::Point<float> left);

    /** The first and last (+ 1) rows, and columns, holding a pixel with alpha above 0x20, as fractions
        of the image's height and width; (0, 1) without such pixels or without an image. */
    struct InkExtents
    {
        std::pair<float, float> vertical { 0.0f, 1.0f };
        std::pair<float, float> horizontal { 0.0f, 1.0f };
    };
    static InkExtents measureInk (const juce::Image& image);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int tickMs = 50;
    static constexpr int trimFadeMs = 140;

    // The children, laid out by resized. The Export pill is a child only with the model's own
    // transport.
    Segmented compareSwitch { juce::StringArray { "Original", "Sonavel" } };
    OriginalTrim originalTrim;
    Pill exportButton { "Export" };
    IconButton settingsButton { "Settings", Icon::settings };
    IconButton undoButton { "Undo", Icon::undo };
    IconButton redoButton { "Redo", Icon::redo };
    LimiterLight limiterLight;

private:
    void layOutLeftSide (float scale);
    void layOutControls();
    void onCompareChosen (int segment);
    /** Fades the trim in (and shows it) or out (and hides it) over trimFadeMs. */
    void fadeTrim (bool show);
    void followCompare();
    /** The shared ink extents of the wordmark, or (0, 1) when this header has no wordmark image. */
    InkExtents wordmarkInk() const;
    void paintReadout (juce::Graphics&);

    Model& model;
    std::shared_ptr<Masks> masks;
    juce::Image wordmark, logo;
    bool wide = false;

    juce::Rectangle<float> wordmarkBounds, logoBounds;
    float taglineHeight = 0.0f, taglineBaseline = 0.0f;
    juce::Rectangle<int> readoutBounds;
    Tagline tagline;

    bool outputHover = false;
    bool outputDragging = false;
    float dragStartGain = 0.0f;
    int lastChangeStamp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};

} // namespace rev::ui
