/*
 * Lays out and runs the bar that holds the wordmark with its tagline, the maker's symbol, the
 * compare switch with its trim, the undo, settings and export buttons, the limiter light and the
 * output readout. resized() works out every rectangle and the fitted tagline, so paint() just
 * draws them. The readout is no component but a rectangle that painting and the mouse handlers
 * share. Clicks go to the model or to the owner's callbacks, while the timer polls the model, so
 * changes made elsewhere reach the controls too.
 */
#include "ui/views/track/Header.h"

#include "processor/ParamText.h"
#include "processor/UndoHistory.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "ui/Model.h"
#include "ui/look/DrawMask.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Masks.h"
#include "ui/look/Palette.h"
#include "ui/views/track/LevelDrag.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rev::ui
{
namespace
{
constexpr float wordmarkHeight = 28.0f;
constexpr float taglineGap = 6.0f;
constexpr float wordmarkAspectWithoutImage = 5.2f;
constexpr float logoAspectWithoutImage = 1.0f;
// Largest width error in pixels that fitTagline() accepts, and the number of layouts it may spend:
// the first one and two corrections.
constexpr float taglineTolerance = 0.05f;
constexpr int maxTaglineLayouts = 3;

juce::Font taglineFont (float height, float kerning)
{
    return LookAndFeel::fontFor (FontStyle::expandedSemiBold, height, kerning);
}

/** The ink box of `text` set at (0, 0) on its baseline in `font`. */
juce::GlyphArrangement layOutLine (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs;
}

// Bounds of the glyph outlines themselves, without the spacing around them. With the baseline at
// 0, as layOutLine() sets it, y is negative above the line, so -getY() is the height of the
// capitals.
juce::Rectangle<float> inkBox (const juce::GlyphArrangement& glyphs)
{
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

/** The maker's mark without its lettering: the square at the mark's left that holds its symbol. At
    the header's size the name beside it would be lettered a few pixels high, too small to read. */
juce::Image symbolOf (const juce::Image& mark)
{
    if (! mark.isValid())
        return mark;
    // A mark of 400 by 100 gives its left 100 by 100. The smaller side is taken so that a mark
    // narrower than it is tall is not overrun.
    return mark.getClippedImage ({ 0, 0, std::min (mark.getWidth(), mark.getHeight()), mark.getHeight() });
}

float aspectOf (const juce::Image& image, float fallback)
{
    return image.isValid() && image.getHeight() > 0 ? (float) image.getWidth() / (float) image.getHeight() : fallback;
}

juce::String undoTooltip (bool can, const juce::String& name)
{
    return can ? "Undo " + name + " (Ctrl+Z)" : juce::String ("Nothing to undo");
}

juce::String redoTooltip (bool can, const juce::String& name)
{
    return can ? "Redo " + name + " (Shift+Ctrl+Z)" : juce::String ("Nothing to redo");
}

// Runs on every timer tick, so it touches the button when something differs and otherwise leaves
// it alone.
void updateButton (IconButton& button, bool enabled, const juce::String& tip)
{
    if (button.isEnabled() != enabled)
        button.setEnabled (enabled);
    if (button.getTooltip() != tip)
        button.setTooltip (tip);
}

void styleIconButton (IconButton& button)
{
    button.onColour = juce::Colour (Palette::accent);
    button.offColour = juce::Colour (Palette::textSoft);
    button.outlineWhenOn = false;
}
} // namespace

const char* const Header::taglineText = "STEMS IN NEW ROOMS";

// The wordmark and logo are read through `masks`, so that member has to be declared before them:
// members are initialised in the order of declaration. Without given masks the shared instance is
// used.
Header::Header (Model& m, std::shared_ptr<Masks> givenMasks)
    : originalTrim (m), limiterLight (m), model (m), masks (givenMasks != nullptr ? std::move (givenMasks) : Masks::instance()),
      wordmark (masks->wordmarkImage), logo (symbolOf (masks->makerLogoImage))
{
    addAndMakeVisible (limiterLight);
    limiterLight.refresh();

    addAndMakeVisible (compareSwitch);
    compareSwitch.dots = { juce::Colour (Palette::steel), juce::Colour (Palette::accent) };
    // Segment 0 is the original recording and 1 the result; onCompareChosen() and followCompare()
    // rely on the same order.
    compareSwitch.selected = model.getCompare() ? 0 : 1;
    compareSwitch.onChange = [this] (int segment) { onCompareChosen (segment); };

    // Added hidden, then shown at once without a fade when comparing is already on.
    addChildComponent (originalTrim);
    originalTrim.setVisible (model.getCompare());
    originalTrim.refresh();

    exportButton.style = Pill::filled;
    exportButton.icon = Icon::exportArrow;
    // Without a transport of its own the bar has no export button, and layOutControls() leaves out
    // its place by the same test.
    if (model.hasOwnTransport())
        addAndMakeVisible (exportButton);

    // The callbacks are looked up at the click, so the owner may set them after construction or
    // leave them empty.
    exportButton.onClick = [this] { if (onExport) onExport(); };
    settingsButton.onClick = [this] { if (onSettings) onSettings(); };
    undoButton.onClick = [this]
    {
        if (onUndo)
            onUndo();
        // Brings the buttons up to date right after the step instead of at the next tick.
        refreshUndoButtons();
    };
    redoButton.onClick = [this]
    {
        if (onRedo)
            onRedo();
        refreshUndoButtons();
    };
    for (auto* button : { &settingsButton, &undoButton, &redoButton })
    {
        styleIconButton (*button);
        addAndMakeVisible (*button);
    }
    refreshUndoButtons();

    compareSwitch.setTooltip ("Compare the original recording with Sonavel's result");
    setRepaintsOnMouseActivity (true);
    startTimer (tickMs);
}

Header::~Header()
{
    // A fade-out's proxy image lives in this bar; it goes with the animation.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&originalTrim, false);
}

void Header::setWide (bool isWide)
{
    if (wide == isWide)
        return;
    wide = isWide;
    // Called directly, because the scale changes while the bounds may not, and JUCE calls
    // resized() by itself just for a new size.
    resized();
    repaint();
}

//==============================================================================
Header::InkExtents Header::measureInk (const juce::Image& image)
{
    // Finds the part of the image that is visibly inked, as fractions of its size, so that it
    // holds at any drawn size. Pixels with an alpha of 32 or less out of 255 count as empty; an
    // invalid or wholly empty image returns the default extents.
    InkExtents ink;
    if (! image.isValid())
        return ink;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int top = -1, bottom = -1, left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (pixels.getPixelColour (x, y).getAlpha() <= 0x20)
                continue;
            if (top < 0)
                top = y;
            bottom = y;
            left = std::min (left, x);
            right = std::max (right, x);
        }
    if (top < 0)
        return ink;
    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    // The last row and column are inclusive, hence the + 1: ink in rows 10 to 89 of 100 gives 0.10
    // to 0.90.
    ink.vertical = { (float) top / h, (float) (bottom + 1) / h };
    ink.horizontal = { (float) left / w, (float) (right + 1) / w };
    return ink;
}

Header::InkExtents Header::wordmarkInk() const
{
    // Tested before the shared scan, so a header without a wordmark does not use up the one run of
    // call_once with an empty result.
    if (! wordmark.isValid())
        return {};
    // The wordmark never changes while the program runs: one scan serves every header.
    static std::once_flag once;
    static InkExtents shared;
    std::call_once (once, [this] { shared = measureInk (wordmark); });
    return shared;
}

// Spaces the letters until the ink of `text` is `targetWidth` wide, then moves the line so its ink
// starts at left.x on the baseline left.y. Letters are spread but never pulled closer than the
// font sets them, so a text that is too wide stays so.
Header::Tagline Header::fitTagline (const juce::String& text, float height, float targetWidth, juce::Point<float> left)
{
    Tagline fit;
    const float gaps = (float) std::max (1, text.length() - 1) * height;
    auto layOut = [&]
    {
        fit.glyphs = layOutLine (text, taglineFont (height, fit.kerning));
        fit.box = inkBox (fit.glyphs);
        ++fit.layouts;
    };

    layOut();
    while (fit.layouts < maxTaglineLayouts && std::abs (fit.box.getWidth() - targetWidth) >= taglineTolerance)
    {
        fit.kerning = std::max (0.0f, fit.kerning + (targetWidth - fit.box.getWidth()) / gaps);
        layOut();
    }

    // Sideways the ink box counts, as the first letter's outline may start beside its origin;
    // vertically the line was set at 0, so the baseline itself is the shift.
    const float dx = left.x - fit.box.getX(), dy = left.y;
    fit.glyphs.moveRangeOfGlyphs (0, -1, dx, dy);
    fit.box.translate (dx, dy);
    return fit;
}

//==============================================================================
void Header::resized()
{
    const float scale = wide ? 0.86f : 1.0f;
    // Has to run before layOutControls(), which reads wordmarkBounds to keep the trim clear of the
    // wordmark.
    layOutLeftSide (scale);
    layOutControls();
}

void Header::layOutLeftSide (float scale)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    taglineHeight = 10.5f * scale;
    // Measured without kerning, which changes widths but not the height of the capitals.
    const float capHeight = -inkBox (layOutLine (taglineText, taglineFont (taglineHeight, 0.0f))).getY();

    const float markHeight = wordmarkHeight * scale;
    const float markWidth = aspectOf (wordmark, wordmarkAspectWithoutImage) * markHeight;
    // Centres wordmark, gap and capitals as one block, on a whole pixel. In a bar 64 px high with
    // capitals of 8 px the mark starts at (64 - 42) / 2 = 11 and the baseline lies at 53.
    const float markY = std::round ((H - (markHeight + taglineGap * scale + capHeight)) / 2.0f);
    wordmarkBounds = { 24.0f, markY, markWidth, markHeight };
    taglineBaseline = markY + markHeight + taglineGap * scale + capHeight;

    const auto ink = wordmarkInk();
    // The logo is sized against the ink from the wordmark's top to the tagline's baseline and
    // centred in it: a span of 40 gives a logo 34 px high, 3 px below the ink's top. Its right
    // edge is 24 px from the bar's, matching the left margin.
    const float inkTop = markY + ink.vertical.first * markHeight;
    const float span = taglineBaseline - inkTop;
    const float logoHeight = 0.85f * span;
    const float logoWidth = aspectOf (logo, logoAspectWithoutImage) * logoHeight;
    logoBounds = { std::max (0.0f, W - 48.0f) + 24.0f - logoWidth, inkTop + (span - logoHeight) / 2.0f, logoWidth,
                   logoHeight };

    // The tagline is fitted to the wordmark's ink, not its image, so transparent margins do not
    // push the two edges out of line.
    const float inkLeft = wordmarkBounds.getX() + ink.horizontal.first * markWidth;
    const float inkWidth = (ink.horizontal.second - ink.horizontal.first) * markWidth;
    tagline = fitTagline (taglineText, taglineHeight, inkWidth, { inkLeft, taglineBaseline });
}

void Header::layOutControls()
{
    const int W = getWidth(), H = getHeight();
    const int y34 = (H - 34) / 2, y32 = (H - 32) / 2, y24 = (H - 24) / 2;
    int gap = 8;
    if (model.hasOwnTransport())
    {
        const int e = exportButton.preferredWidth();
        // Everything in the row is placed from x0, and the export button's width moves just the
        // settings button after it. With W = 1200 and e = 100, x0 is 330 and the settings button
        // starts at 842.
        const int x0 = (W - (440 + e)) / 2;
        compareSwitch.setBounds (x0 + 4, y34, 160, 34);
        readoutBounds = { x0 + 172, y32, 100, 32 };
        limiterLight.setBounds (x0 + 272, y24, 54, 24);
        undoButton.setBounds (x0 + 330, y32, 32, 32);
        redoButton.setBounds (x0 + 364, y32, 32, 32);
        exportButton.setBounds (x0 + 404, y32, e, 32);
        settingsButton.setBounds (x0 + 412 + e, y32, 32, 32);
    }
    else
    {
        const int x0 = (W - 476) / 2 + 4;
        compareSwitch.setBounds (x0, y34, 190, 34);
        readoutBounds = { x0 + 204, y32, 104, 32 };
        limiterLight.setBounds (x0 + 308, y24, 54, 24);
        undoButton.setBounds (x0 + 372, y32, 32, 32);
        redoButton.setBounds (x0 + 406, y32, 32, 32);
        settingsButton.setBounds (x0 + 444, y32, 32, 32);
        gap = 14;
    }

    const auto compare = compareSwitch.getBounds();
    const int right = compare.getX() - gap;
    // The trim is 104 px wide beside the switch, less when the wordmark comes closer: with the
    // switch at 334 and a gap of 8, it ends at 326 and starts at 222, but a wordmark ending at 230
    // moves the start to 242. With no room left its width is 0.
    const int left = std::max ((int) std::ceil (wordmarkBounds.getRight()) + 12, right - 104);
    originalTrim.setBounds (left, compare.getCentreY() - 16, std::max (0, right - left), 32);
}

//==============================================================================
void Header::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (Palette::window));
    g.setColour (Palette::withAlpha (Palette::text, 0x18));
    g.fillRect (0, H - 1, W, 1);

    drawMask (g, wordmark, juce::Colour (Palette::text), wordmarkBounds);
    g.setColour (juce::Colour (Palette::textMuted));
    // The glyphs were already moved into place by fitTagline(), so painting measures nothing.
    tagline.glyphs.draw (g);
    drawMask (g, logo, juce::Colour (Palette::textSoft), logoBounds);
    paintReadout (g);
}

void Header::paintReadout (juce::Graphics& g)
{
    if (outputHover || outputDragging)
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x0f));
        g.fillRoundedRectangle (readoutBounds.toFloat(), 6.0f);
    }
    // Insets the text by 10 px on both sides. Label and value share this box, one aligned left and
    // the other right.
    const auto text = readoutBounds.withTrimmedLeft (10).withWidth (std::max (0, readoutBounds.getWidth() - 20));
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    g.drawText ("Output", text, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (outputDragging ? Palette::accent : Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.0f));
    g.drawText (formatParamValue (PartRow::level, model.getOutputGain()), text, juce::Justification::centredRight, true);
}

//==============================================================================
void Header::mouseMove (const juce::MouseEvent& e)
{
    const bool over = readoutBounds.contains (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    // Mouse moves arrive often; the bar is repainted when the pointer enters or leaves the
    // readout.
    if (over == outputHover)
        return;
    outputHover = over;
    repaint();
}

void Header::mouseExit (const juce::MouseEvent&)
{
    outputHover = false;
    repaint();
}

void Header::mouseDown (const juce::MouseEvent& e)
{
    if (readoutBounds.contains (e.getPosition()))
        dragStartGain = model.getOutputGain();
}

void Header::mouseDrag (const juce::MouseEvent& e)
{
    // Tests where the press began, not where the pointer is, so a drag may leave the readout and
    // one begun elsewhere does not change the gain.
    if (! readoutBounds.contains (e.getMouseDownPosition()))
        return;
    outputDragging = true;
    // Starts from the gain at the press with the whole offset, so successive drag events do not
    // add to each other.
    model.setOutputGain (levelAfterDrag (dragStartGain, e.getOffsetFromDragStart(), e.mods.isShiftDown()));
    repaint();
}

void Header::mouseUp (const juce::MouseEvent&)
{
    outputDragging = false;
    repaint();
}

void Header::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (readoutBounds.contains (e.getPosition()))
        model.setOutputGain (0.0f);
}

//==============================================================================
void Header::onCompareChosen (int segment)
{
    const bool compare = segment == 0;
    model.setCompare (compare);
    // The trim's visible flag tells whether a fade is due. fadeTrim() sets it at once in both
    // directions, so the next followCompare() finds it matching and does not start a second fade.
    if (compare != originalTrim.isVisible())
        fadeTrim (compare);
}

void Header::fadeTrim (bool show)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (show)
    {
        // Brought up to date before it appears, so the fade does not begin with an old value.
        originalTrim.refresh();
        if (originalTrim.isVisible() && originalTrim.getAlpha() >= 1.0f)
            return;
        // The fade-in starts from fully transparent, also when it follows a fade-out that was cut
        // short.
        if (originalTrim.getAlpha() != 0.0f)
            originalTrim.setAlpha (0.0f);
        originalTrim.setVisible (true);
        animator.animateComponent (&originalTrim, originalTrim.getBounds(), 1.0f, trimFadeMs, false, 1.0, 1.0);
        return;
    }
    // The proxy is a picture of the trim that fades in its place while the trim itself is hidden.
    if (originalTrim.isShowing())
        animator.animateComponent (&originalTrim, originalTrim.getBounds(), 0.0f, trimFadeMs, true, 1.0, 1.0);
    // Hidden after the animation has started, because isShowing() and the picture both need the
    // trim still visible. When the bar itself is not showing, the trim disappears without a fade.
    originalTrim.setVisible (false);
}

// Catches compare changes made outside this bar. The switch's field is set directly, without
// passing through onCompareChosen(), so nothing is written back to the model.
void Header::followCompare()
{
    const bool compare = model.getCompare();
    const int wanted = compare ? 0 : 1;
    if (compareSwitch.selected != wanted)
    {
        compareSwitch.selected = wanted;
        compareSwitch.repaint();
    }
    if (compare != originalTrim.isVisible())
        fadeTrim (compare);
}

void Header::timerCallback()
{
    refreshUndoButtons();
    limiterLight.refresh();
    followCompare();
    originalTrim.refresh();

    const auto status = model.getStatus();
    // Export needs a source that has been processed and a limiter; the test is repeated each tick
    // since either can come or go.
    exportButton.setEnabled (status.source != nullptr && status.source->processed && model.hasLimiter());

    const int stamp = model.getChangeStamp();
    // The whole bar, with the output readout, is repainted when the model's stamp has moved and
    // not on every tick.
    if (stamp != lastChangeStamp)
    {
        lastChangeStamp = stamp;
        repaint();
    }
}

void Header::refreshUndoButtons()
{
    auto* history = model.getUndoHistory();
    // A history without a scene counts as nothing to undo or redo. The step names are asked for
    // just when such a step exists.
    const bool followed = history != nullptr && model.getScene() != nullptr;
    const bool canUndo = followed && history->canUndo();
    const bool canRedo = followed && history->canRedo();
    updateButton (undoButton, canUndo, undoTooltip (canUndo, canUndo ? history->undoName() : juce::String()));
    updateButton (redoButton, canRedo, redoTooltip (canRedo, canRedo ? history->redoName() : juce::String()));
}

} // namespace rev::ui
