// Everything the timeline draws: the waveform image its timer renders, and its paint, layer by layer.
#include "ui/views/track/Timeline.h"

#include "analysis/FormatDuration.h"
#include "session/StemSource.h"
#include "telemetry/ErrorCode.h"
#include "telemetry/ErrorReport.h"
#include "ui/look/FontStyle.h"
#include "ui/look/Glow.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
/** The fine summary used while zoomed never has more columns than this. */
constexpr int maxFineColumns = 16384;
/** Ruler ticks stand at least this far apart. */
constexpr double minTickSpacing = 70.0;
// Goes through withErrorCode into both the line drawn by paintLiveNotice and the message sent by
// reportLiveBehind, so what the user reads and what is reported carry the same number.
constexpr int liveBehindCode = 603;
const juce::String liveBehindText ("This computer can't keep up with Live.");
// Shown in an ARA plug-in under a failure, by paintEmptyScreen when there is no source and by
// paintOverlays when there is one.
const juce::String clearErrorHint ("Click here to clear this message, or press Process to try again.");
// The bytes are UTF-8 for a single character, so they go through fromUTF8; juce::String's plain
// char constructor expects ASCII.
const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");

// The alpha is cut to eight bits, so it has to lie in 0..255; 256 would wrap to fully transparent.
juce::Colour colourOf (juce::uint32 colour, int alpha)
{
    return Palette::withAlpha (colour, (juce::uint8) alpha);
}

// Text set in this font is also measured with it: progressBox, hoverBox, paintRuler and
// paintHintLine size or drop things by its widths. Drawing in another font would make those
// measurements wrong.
juce::Font smallFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Font titleFont()
{
    return LookAndFeel::fontFor (FontStyle::expandedSemiBold, 20.0f, 0.0f);
}

juce::Font errorFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f);
}

// Used to measure the percentage in progressBox and to draw it in drawProgress; the two must stay
// the same for the box to fit.
juce::Font percentFont()
{
    return LookAndFeel::fontFor (FontStyle::expandedBold, 22.0f, 0.0f);
}

// paintTimeReadout measures the template and draws the running time with this same font, which is
// what keeps the readout's width steady.
juce::Font readoutFont()
{
    return LookAndFeel::fontFor (FontStyle::semiBold, 14.0f, 0.0f);
}

/** The drawn height of a value: the fourth root of its share of the peak, which lifts quiet passages. */
double shape (double value, double peak)
{
    // A value of 1/16 of the peak gets half the height and one of 1/10000 still a tenth. A
    // negative share is raised to 0 before the roots, which would otherwise give NaN, and a value
    // above the peak is held at 1.
    return std::min (1.0, std::sqrt (std::sqrt (std::max (value / peak, 0.0))));
}

/** Moving averages of `values` over the columns [i − q, i + q], cut at the ends. */
std::vector<double> movingMean (const std::vector<double>& values, int q)
{
    const auto n = static_cast<int> (values.size());
    // Running totals: sums[i] is the sum of the first i values. A window's sum is then one
    // subtraction, so the cost does not grow with q.
    std::vector<double> sums (values.size() + 1, 0.0);
    for (int i = 0; i < n; ++i)
        sums[(size_t) i + 1] = sums[(size_t) i] + values[(size_t) i];
    std::vector<double> means (values.size());
    for (int i = 0; i < n; ++i)
    {
        // At the ends the window is shorter and the sum is divided by the columns really in it, so
        // the edges do not sink. With q = 2 column 0 averages three values (0 to 2), column 5 of a
        // long list averages five.
        const int from = std::max (0, i - q), to = std::min (n - 1, i + q);
        means[(size_t) i] = (sums[(size_t) to + 1] - sums[(size_t) from]) / (to - from + 1);
    }
    return means;
}

/** `fine`, a summary of the whole track, read at the centres of `columns` columns over the window
    (start, end) of a track of `duration` seconds: each value linear between the two nearest fine
    columns, the peak that of `fine`. */
std::unique_ptr<WaveSummary> interpolate (const WaveSummary& fine, Model& model, int columns, double start, double end,
                                          double duration)
{
    // A source whose envelopes are not computed gives a summary of zeros of the size asked for.
    const StemSource none;
    // Just the size of this summary is used: its four curves are overwritten in the loop and its
    // peak is replaced at the end.
    auto summary = std::make_unique<WaveSummary> (none, nullptr, model, columns, -1);
    // `fine` must hold at least one column, or the index range below is empty. renderWaveform asks
    // for at least as many fine columns as the image has, and so for 8 or more.
    const int m = (int) fine.dry.size();
    // The two arrays run in parallel: the curve at an index in `from` is written to the one at the
    // same index in `to`, so their order has to match.
    const std::vector<double>* from[] = { &fine.dry, &fine.originalRoom, &fine.mixedOriginalRoom, &fine.newRoom };
    std::vector<double>* to[] = { &summary->dry, &summary->originalRoom, &summary->mixedOriginalRoom, &summary->newRoom };
    for (int i = 0; i < columns; ++i)
    {
        // The column's centre as a fractional index into the fine columns, whose own centres lie
        // half a column in, hence the − 0.5. With 1000 fine columns over 100 s and a window of 10
        // to 20 s in 100 columns, column 0 is centred at 10.05 s and p is 100.
        const double p = (((i + 0.5) / columns * (end - start) + start) / duration) * m - 0.5;
        const int j = juce::jlimit (0, m - 1, (int) std::floor (p));
        const int j2 = std::min (j + 1, m - 1);
        // Before the first fine centre p is negative, down to −0.5; the limit then gives 0 and the
        // first value is held. Past the last centre j and j2 are the same column, so the fraction
        // has no effect.
        const double f = juce::jlimit (0.0, 1.0, p - j);
        for (int v = 0; v < 4; ++v)
            (*to[v])[(size_t) i] = (1.0 - f) * (*from[v])[(size_t) j] + f * (*from[v])[(size_t) j2];
    }
    // The whole track's peak, not the window's, so that a passage keeps its drawn height while the
    // window is zoomed or moved.
    summary->peak = fine.peak;
    return summary;
}

/** A closed band from (0, base) through (i + 0.5, base + sign × height[i] × amplitude) to (n, base). */
/** The y of each column of a band of `heights` (0..1 of `amplitude`) from `base`, upwards for a `sign`
    of -1. */
std::vector<float> bandYs (const std::vector<double>& heights, float base, float amplitude, float sign)
{
    // Heights are not limited here; drawProcessed caps them at 1 beforehand, which keeps the band
    // within `amplitude` of its base.
    std::vector<float> ys (heights.size());
    for (size_t i = 0; i < heights.size(); ++i)
        ys[i] = base + sign * (float) heights[i] * amplitude;
    return ys;
}

// The well, the file-drag highlight, the progress tint and the failure veil are drawn through
// this, so their rounded corners coincide.
void fillWell (juce::Graphics& g, juce::Rectangle<float> well, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (well, 6.0f);
}

/** `text` placed in `box`: on one line when it fits, otherwise wrapped at its words onto as many lines
    as it needs (the narrow column of the wide layout), the block growing from the box as
    `justification` places it: centred lines both ways, top ones downwards, bottom ones upwards. Never
    cut short. */
juce::GlyphArrangement arrangeWrapped (const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
                                       juce::Justification justification)
{
    // The glyphs are returned undrawn so that a caller can measure them first: drawErrorText sizes
    // its card by them and arrangeMessage looks for a broken error number.
    juce::GlyphArrangement lines;
    if (font.getStringWidthFloat (text) <= (float) box.getWidth())
    {
        lines.addLineOfText (font, text, 0.0f, 0.0f);
        lines.justifyGlyphs (0, lines.getNumGlyphs(), (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                             (float) box.getHeight(), justification);
        return lines;
    }
    // Laid out from y = 0 with the horizontal flags alone, because the vertical place depends on
    // the height of the block, which is known only once the text is wrapped.
    lines.addJustifiedText (font, text, (float) box.getX(), 0.0f, (float) box.getWidth(),
                            juce::Justification (justification.getOnlyHorizontalFlags()));
    const auto block = lines.getBoundingBox (0, -1, true);
    // Where the block's top goes. For a box from y = 100 to 116 and a block 28 high: top gives
    // 100, bottom gives 88 and centred gives 94, so a tall block runs out of the box instead of
    // being cut.
    const float top = justification.testFlags (juce::Justification::top)      ? (float) box.getY()
                    : justification.testFlags (juce::Justification::bottom)   ? (float) box.getBottom() - block.getHeight()
                                                                               : box.toFloat().getCentreY() - block.getHeight() / 2.0f;
    // The first baseline was put at y = 0, so the block begins above it at a negative y.
    // Subtracting that y lands the block's top, and not its baseline, on `top`.
    lines.moveRangeOfGlyphs (0, -1, 0.0f, top - block.getY());
    return lines;
}

// Draws in the colour already set on `g`, so callers set it first; the font comes with the glyphs.
void drawWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
                  juce::Justification justification)
{
    arrangeWrapped (text, box, font, justification).draw (g);
}

/** Where `text` in `font` lies when drawn left-aligned and vertically centred in `box`. */
juce::Rectangle<float> leftLabelArea (const juce::String& text, juce::Rectangle<int> box, const juce::Font& font)
{
    // Limited to the box, since a label wider than its box is shortened when it is drawn and the
    // plate should not reach past it.
    const float width = std::min (font.getStringWidthFloat (text), (float) box.getWidth());
    return { (float) box.getX(), box.toFloat().getCentreY() - font.getHeight() / 2.0f, width, font.getHeight() };
}

/** The small plate of the well's colour under a label that lies on the waveform (or any picture), so
    that it reads whatever lies beneath: `area` with a margin. */
void fillLabelPlate (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Leaves its own colour set on `g`. Callers therefore fill the plate first and set the label's
    // colour afterwards.
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle (area.expanded (5.0f, 1.0f), 4.0f);
}

void drawSmallText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::uint32 colour,
                    juce::Justification justification)
{
    g.setColour (juce::Colour (colour));
    drawWrapped (g, text, box, smallFont(), justification);
}

/** The error in `warn` on a card of the window's colour: over the veiled waveform beneath it the
    warning colour would not read. */
/** Whether the wrapped `lines` break inside their last "(...)", an error number "(error N)". */
bool lastBracketBroken (juce::GlyphArrangement& lines)
{
    // Searches backwards for the last opening bracket and compares its baseline with that of the
    // last glyph: different baselines mean the wrap fell between them. This presumes that the
    // bracket closes the text. Without a bracket, or without glyphs, the answer is false.
    for (int i = lines.getNumGlyphs(); --i >= 0;)
        if (lines.getGlyph (i).getCharacter() == '(')
            return lines.getGlyph (i).getBaselineY() != lines.getGlyph (lines.getNumGlyphs() - 1).getBaselineY();
    return false;
}

/** A message in lines: where the wrap would break its error number, "(error N)" starts a line of its
    own, so that the number always reads whole. */
juce::GlyphArrangement arrangeMessage (const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
                                       juce::Justification justification)
{
    auto lines = arrangeWrapped (text, box, font, justification);
    // −1 means that there is no error number and 0 that the message begins with it; in both cases
    // there is no text before it to break away from, and the first layout stands.
    const int at = text.lastIndexOf ("(error ");
    if (at <= 0 || ! lastBracketBroken (lines))
        return lines;
    // The space before the bracket is trimmed so that the line above does not end in a blank,
    // which would shift it when centred.
    return arrangeWrapped (text.substring (0, at).trimEnd() + "\n" + text.substring (at), box, font, justification);
}

void drawErrorText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
{
    // Arranged before anything is painted, because the card behind the text takes its size from
    // the lines. They stand on the bottom of the box and grow upwards, away from what lies below
    // it.
    const auto lines = arrangeMessage (text, box, errorFont(), juce::Justification::centredBottom);
    g.setColour (juce::Colour (Palette::window));
    g.fillRoundedRectangle (lines.getBoundingBox (0, -1, true).expanded (10.0f, 4.0f), 6.0f);
    g.setColour (juce::Colour (Palette::warn));
    lines.draw (g);
}

/** One line of the top strip: a hint that does not fit the room left beside the strip's pills is
    left out rather than cut. */
void drawHintLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::uint32 colour)
{
    // Measured in the font it is drawn with. Callers can pass a box of width 0 when pills fill the
    // strip; a text with any width is then simply not drawn.
    if (smallFont().getStringWidthFloat (text) > (float) box.getWidth())
        return;
    g.setColour (juce::Colour (colour));
    g.setFont (smallFont());
    g.drawText (text, box, juce::Justification::centredLeft, false);
}

/** A screen's title: at its size when it fits the width, else smaller down to 14 px, then wrapped. */
void drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification justification)
{
    auto font = titleFont();
    const float width = font.getStringWidthFloat (text);
    // The height shrinks in proportion to the lack of room. A title 400 px wide at height 20
    // becomes 16 high in a box of 320; one 800 px wide would need 8, stops at 14, and is then
    // wrapped by drawWrapped.
    if (width > (float) box.getWidth() && width > 0.0f)
        font.setHeight (std::max (14.0f, font.getHeight() * (float) box.getWidth() / width));
    drawWrapped (g, text, box, font, justification);
}

/** A triangle through three points, filled. */
void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path triangle;
    triangle.addTriangle (a, b, c);
    g.fillPath (triangle);
}
} // namespace

// ---- Texts ------------------------------------------------------------------------------------

juce::String Timeline::rulerLabel (double seconds, double stepSeconds)
{
    // With a step of a second or more the tenths are dropped, which is exact since rulerMarks
    // places its ticks at multiples of the step.
    if (stepSeconds >= 1.0)
        return formatTime (seconds);
    // With the half-second step the fraction is about 0 or 0.5, which gives the tenths 0 or 5.
    const double fraction = seconds - std::floor (seconds);
    // std::round rounds halves away from zero.
    const auto tenths = (int) std::round (fraction * 10.0) % 10;
    return formatTime (seconds) + "." + juce::String (tenths);
}

double Timeline::rulerStep (double windowSeconds, double areaWidth)
{
    static constexpr double steps[] = { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0 };
    // Also keeps the division below away from zero when there is no window to show.
    if (windowSeconds <= 0.0)
        return 600.0;
    // The steps must stay in rising order, as the first that fits wins. For 60 s over 800 px a
    // step of 5 s puts ticks 67 px apart, too close, so 10 s with 133 px is chosen.
    for (const double step : steps)
        if (step / windowSeconds * areaWidth >= minTickSpacing)
            return step;
    return 600.0;
}

juce::String Timeline::readoutTemplate (double durationSeconds)
{
    return durationSeconds >= 600.0 ? "00:00.0" : "0:00.0";
}

// A negative value stands for "unknown" throughout, for the parts as well as for the result, and
// progressLine then leaves the time out.
double Timeline::remainingSeconds (const Model::Status& s)
{
    if (s.remainingSeconds >= 0.0)
        return s.remainingSeconds;
    const double p = juce::jlimit (0.0, 1.0, (double) s.progress);
    // Once more time has been spent than was estimated this stays at 0, because a negative
    // difference would read as "unknown".
    const double estimate = s.estimatedSeconds > 0.0 ? std::max (0.0, s.estimatedSeconds - s.elapsedSeconds) : -1.0;
    // The time spent, scaled by the share left over the share done: 45 s at 22.5 % gives 155 s.
    // The lower limit on p also rules out a division by zero.
    const double rate = p > 0.02 && s.elapsedSeconds > 2.0 ? (1.0 - p) * s.elapsedSeconds / p : -1.0;
    if (estimate >= 0.0 && rate >= 0.0)
    {
        // The measured rate takes over from the estimate as the work proceeds.
        const double w = juce::jlimit (0.0, 1.0, (p - 0.05) / 0.35);
        // Continuing that example with an estimate of 245 s: 200 s are left by the estimate, w is
        // (0.225 − 0.05) / 0.35 = 0.5, and the answer is 177.5 s. Blending avoids a jump in the
        // shown time when the rate becomes usable.
        return (1.0 - w) * estimate + w * rate;
    }
    return estimate >= 0.0 ? estimate : rate;
}

juce::String Timeline::progressLine (const Model::Status& s)
{
    // drawProgress draws this line and progressBox measures it; both call this method so that the
    // text fits its box.
    const double r = remainingSeconds (s);
    const juce::String left = r < 0.0 ? juce::String() : r < 4.0 ? juce::String ("Almost done") : formatDuration (r) + " left";
    if (left.isEmpty())
        return s.statusText;
    if (s.statusText.isEmpty())
        return left;
    return s.statusText + separator + left;
}

juce::Rectangle<float> Timeline::progressBox (juce::Rectangle<int> area, const Model::Status& s, bool withCancel)
{
    // Limited and rounded exactly as in drawProgress, so the width is that of the percentage
    // really drawn.
    const double p = juce::jlimit (0.0, 1.0, (double) s.progress);
    const juce::String percent = juce::String (juce::roundToInt (p * 100.0)) + "%";
    float width = std::max (percentFont().getStringWidthFloat (percent),
                            smallFont().getStringWidthFloat (progressLine (s)))
                  + 36.0f;
    float height = 58.0f;
    if (withCancel)
    {
        // The texts keep their places at the top of the box, the lower one ending 52 px down; the
        // additional 36 px of height lie below them and are left for the pill.
        width = std::max (width, 120.0f);
        height = 94.0f;
    }
    // The halves are whole numbers, like the middle line in the other paint methods, so the box is
    // centred on the same pixel.
    const float cx = (float) (area.getX() + area.getWidth() / 2);
    const float cy = (float) (area.getY() + area.getHeight() / 2);
    return { cx - width / 2.0f, cy - height / 2.0f, width, height };
}

// ---- The waveform image ---------------------------------------------------------------------------

juce::Path Timeline::envelopePath (int columns, const WaveSummary& summary, float width, float base, float amplitude,
                                   float sign)
{
    // Limited to the values the summary has, so the loop cannot read past them. With no columns
    // the path is a flat line along the base.
    const int n = std::max (0, std::min (columns, (int) summary.dry.size()));
    juce::Path path;
    // JUCE stores a marker and two coordinates for a point, so three numbers for each column, with
    // room for the start, the last point and the closing.
    path.preallocateSpace (3 * (n + 3));
    path.startNewSubPath (0.0f, base);
    const float columnWidth = n > 0 ? width / (float) n : 0.0f;
    // A sign of −1 points up, as y grows downwards. The factor 0.72 leaves room for the band
    // around the envelope and has to equal the one in drawProcessed, or the band would no longer
    // start at the envelope's edge.
    for (int i = 0; i < n; ++i)
        path.lineTo (columnWidth * ((float) i + 0.5f),
                     base + sign * amplitude * 0.72f * (float) shape (summary.dry[(size_t) i], summary.peak));
    path.lineTo (width, base);
    path.closeSubPath();
    return path;
}

float Timeline::displayScale()
{
    // At least 1, so that the image has no fewer pixels than the area it is drawn into, even when
    // the view is scaled down.
    return std::max (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
}

const WaveSummary& Timeline::fineSummary (const StemSource& source, int columns)
{
    // Panning and zooming do not change the track's fine columns, so the summary is reused across
    // window changes and they cost just an interpolation. It must be marked dirty when its content
    // is outdated, since the size check cannot notice that.
    if (zoomSummaryDirty || zoomSummary == nullptr || (int) zoomSummary->dry.size() != columns)
    {
        zoomSummary = std::make_unique<WaveSummary> (source, model.getScene(), model, columns, -1);
        zoomSummaryDirty = false;
        ++zoomSummaryBuilds;
    }
    // The reference points into `zoomSummary` and becomes invalid at the next rebuild;
    // renderWaveform uses it at once and does not keep it.
    return *zoomSummary;
}

void Timeline::renderWaveform()
{
    // Counted before the early return, so a call that ends with a null image counts too.
    ++imageRenders;
    const auto a = waveArea();
    const auto source = status.source;
    if (a.getWidth() < 1 || a.getHeight() == 0 || source == nullptr || ! source->envelopesReady)
    {
        // A null image is a normal state for the painting: paintWaveform then draws the middle
        // line alone and drawProgress leaves out the tinted waveform.
        image = {};
        return;
    }

    const float k = displayScale();
    imageScale = k;
    // One column for each pixel of the display, rounded up: an area 500 wide at a scale of 1.5
    // gives 750. The floor of 8 keeps tiny areas from giving a degenerate image.
    const int n = std::max (8, (int) std::ceil ((float) a.getWidth() * k));
    const int height = std::max (8, (int) std::ceil ((float) a.getHeight() * k));
    // Cleared to transparent, because the middle line and the clips are painted beneath it and
    // have to show through.
    image = juce::Image (juce::Image::ARGB, n, height, true);

    const auto window = effectiveWindow();
    std::unique_ptr<WaveSummary> summary;
    if (isZoomed())
    {
        // The fine resolution follows the envelope's points, but is not below the image's width
        // nor, for long envelopes, above the cap. With n = 1000: 400 points give 1000 columns,
        // 5000 give 5000 and 50000 give 16384. The cap is applied before the cast to int.
        const auto points = source->mixEnvelope.size();
        const int m = points < (size_t) n ? n : (int) std::min (points, (size_t) maxFineColumns);
        summary = interpolate (fineSummary (*source, m), model, n, window.start, window.end, duration);
    }
    else
    {
        // The whole track is summarised directly at the image's width, so `zoomSummary` and its
        // dirty flag stay untouched until the view is zoomed.
        summary = std::make_unique<WaveSummary> (*source, model.getScene(), model, n, -1);
    }

    juce::Graphics g (image);
    const float c = (float) height / 2.0f;
    // Leaves two design pixels free above and below; scaled by k, so that the margin looks the
    // same on any display.
    const float amplitude = c - 2.0f * k;
    // Before processing there is no result to compare, so both halves show the same envelope
    // mirrored about the centre. It is drawn fainter while reading or processing, where
    // drawProgress tints the finished part over it.
    if (! source->processed)
    {
        const bool working = status.state == Model::reading || status.state == Model::processing;
        g.setColour (colourOf (working ? Palette::textMuted : Palette::textSoft, 0xb2));
        g.fillPath (envelopePath (n, *summary, (float) n, c, amplitude, -1.0f));
        g.fillPath (envelopePath (n, *summary, (float) n, c, amplitude, 1.0f));
        return;
    }
    // The seconds of one column tell drawProcessed how many columns its smoothing needs at this
    // zoom.
    drawProcessed (g, *summary, (window.end - window.start) / n, k);
}

void Timeline::drawProcessed (juce::Graphics& g, const WaveSummary& summary, double secondsPerColumn, float k)
{
    const auto n = summary.dry.size();
    const float c = (float) image.getHeight() / 2.0f;
    const float amplitude = c - 2.0f * k;
    // The room bands are smoothed over about ±30 ms so that they read as a halo, not as noise.
    const auto q = std::max (1, (int) std::round (0.03 / std::max (secondsPerColumn, 0.0001)));
    // What is heard around the dry sound after processing: the new room plus the share of the
    // original room that is mixed in. They are added before smoothing and before the root, since
    // the root of a sum is not the sum of the roots.
    std::vector<double> keptAndNew (n);
    for (size_t i = 0; i < n; ++i)
        keptAndNew[i] = summary.newRoom[i] + summary.mixedOriginalRoom[i];
    // At 5 ms a column q is 6, an average over 13 columns. At 0.2 s a column 30 ms is less than
    // half a column and q is held at 1, so neighbouring columns are still blended.
    const auto originalMean = movingMean (summary.originalRoom, q);
    const auto resultMean = movingMean (keptAndNew, q);

    std::vector<double> upper (n), lower (n);
    for (size_t i = 0; i < n; ++i)
    {
        // The band's height is the dry height with the room's added on top. Dry and room both at
        // 1/16 of the peak give 0.36 + 0.275 = 0.635; both at the peak would give 1.27, hence the
        // cap at 1.
        const double dry = 0.72 * shape (summary.dry[i], summary.peak);
        upper[i] = std::min (1.0, dry + 0.55 * shape (originalMean[i], summary.peak));
        lower[i] = std::min (1.0, dry + 0.55 * shape (resultMean[i], summary.peak));
    }

    // The original sits above the centre and the result below, a design pixel apart; the half
    // being heard is the brighter one.
    const bool compare = model.getCompare();
    const float upperBase = c - 0.5f * k, lowerBase = c + 0.5f * k;
    // The two bands go in first, because the dry envelopes are filled over their inner part and
    // would otherwise be covered by them.
    drawBandGlow (g, bandYs (upper, upperBase, amplitude, -1.0f), upperBase, juce::Colour (Palette::steel),
                  compare ? 1.5f : 1.1f, 0.0f);
    drawBandGlow (g, bandYs (lower, lowerBase, amplitude, 1.0f), lowerBase, juce::Colour (Palette::accent),
                  compare ? 0.55f : 1.35f, 1.0f);
    const auto columns = (int) n;
    // With compare on the original is being heard, so the upper half takes the stronger alpha;
    // with it off the two values change places.
    g.setColour (colourOf (Palette::cream, compare ? 0xeb : 0x9e));
    g.fillPath (envelopePath (columns, summary, (float) columns, upperBase, amplitude, -1.0f));
    g.setColour (colourOf (Palette::cream, compare ? 0x9e : 0xeb));
    g.fillPath (envelopePath (columns, summary, (float) columns, lowerBase, amplitude, 1.0f));
}

// ---- Paint ------------------------------------------------------------------------------------------

juce::Rectangle<float> Timeline::wellArea()
{
    // The waveform area with 6 px more above and below. drawProgress derives the same rectangle
    // from the area it is given, so a change here is needed there as well.
    const auto a = waveArea();
    return { (float) a.getX(), (float) a.getY() - 6.0f, (float) a.getWidth(), (float) a.getHeight() + 12.0f };
}

// The live notice, the empty screen, the recording screen and the layered waveform exclude one
// another through early returns. Members hold the status and the picture; paint renders no
// waveform itself.
void Timeline::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::panel));
    fillWell (g, wellArea(), juce::Colour (Palette::well));
    if (model.hasOwnTransport())
        paintTimeReadout (g);
    if (liveNoticeShown())
    {
        paintLiveNotice (g);
        return;
    }
    // Painted early so that the texts and the waveform lie over the highlight. The live notice has
    // returned before this, so it shows no highlight.
    if (fileDragOver)
        paintFileDrag (g);
    const bool recordingScreen = status.state == Model::readyToRecord || status.state == Model::recording;
    if (! hasSource() && ! recordingScreen)
    {
        paintEmptyScreen (g);
        return;
    }
    if (recordingScreen)
    {
        paintRecordingScreen (g);
        return;
    }
    // The order matters: paintUnprocessedStretches covers parts of the waveform with an opaque
    // fill, so it follows it, while the playhead and the hover time come after the overlays and
    // stay visible on a veiled or tinted well.
    paintClips (g);
    paintWaveform (g);
    paintUnprocessedStretches (g);
    paintProcessedStretches (g);
    paintSelection (g);
    paintLoop (g);
    paintStretchSelection (g);
    paintRuler (g);
    paintScrollBar (g);
    paintOverlays (g);
    paintPlayhead (g);
    paintHover (g);
    paintHintLine (g);
}

void Timeline::paintTimeReadout (juce::Graphics& g)
{
    const int h = timeReadoutArea.getHeight();
    const auto font = readoutFont();
    // The width comes from the template and not from the current digits. Right-aligned in it, the
    // time keeps its place while it runs.
    const auto tw = (int) std::ceil (font.getStringWidthFloat (readoutTemplate (duration)));
    g.setFont (font);
    g.setColour (juce::Colour (model.isPlaying() ? Palette::text : Palette::textSoft));
    g.drawText (formatTimeWithTenths (std::max (0.0, model.getPlayheadSeconds())), juce::Rectangle<int> (16, 0, tw + 2, h),
                juce::Justification::centredRight, true);
    // The width is chosen so that this box ends at x = 138 whatever the readout's width is, clear
    // of the hint line, which begins at 156 when there is a transport.
    drawSmallText (g, "/ " + formatTime (std::max (duration, 0.0)),
                   { 16 + tw + 7, 0, std::max (0, 122 - tw - 7), h }, Palette::textDim, juce::Justification::centredLeft);
}

// Called at repaints of the notice, so it acts on changes alone: one report when Live starts to
// fall behind and none while it stays so. When it has caught up the flag is cleared, and falling
// behind again is reported anew.
void Timeline::reportLiveBehind (bool behind)
{
    if (behind == liveBehindShown)
        return;
    liveBehindShown = behind;
    if (behind)
        telem::reportErrorMessage (withErrorCode (liveBehindText, liveBehindCode), 1);
}

void Timeline::paintLiveNotice (juce::Graphics& g)
{
    const auto a = waveArea();
    const int cy = a.getY() + a.getHeight() / 2;
    g.setColour (colourOf (Palette::record, 0xe6));
    // The title stands on the bottom of the upper half, so a title that has to wrap grows upwards
    // and leaves the lines below the middle free.
    drawTitle (g, "Live", juce::Rectangle<int> (a.getX(), a.getY(), a.getWidth(), std::max (0, a.getHeight() - a.getHeight() / 2 - 4)),
               juce::Justification::centredBottom);

    // While tuning, falling behind is neither shown nor reported; the tuning text takes its place.
    const bool behind = model.isLiveBehind() && ! model.isLiveTuning();
    reportLiveBehind (behind);
    const auto line = [&] (int y) { return juce::Rectangle<int> (a.getX(), y, a.getWidth(), 16); };
    if (behind)
    {
        drawSmallText (g, withErrorCode (liveBehindText, liveBehindCode), line (cy + 6), Palette::warn,
                       juce::Justification::centredTop);
        drawSmallText (g, "The track plays as it is when Live falls behind. Studio works on any computer.", line (cy + 24),
                       Palette::textMuted, juce::Justification::centredTop);
        return;
    }
    drawSmallText (g,
                   model.isLiveTuning() ? "Tuning for this computer. The track plays as it is for a moment."
                                        : "Play the track and Sonavel takes the room out as it plays. Your DAW makes up for the short delay.",
                   line (cy + 6), Palette::textMuted, juce::Justification::centredTop);
}

void Timeline::paintFileDrag (juce::Graphics& g)
{
    const auto well = wellArea();
    fillWell (g, well, colourOf (Palette::accent, 0x14));
    g.setColour (colourOf (Palette::accent, 0xb2));
    // Moved in by half a pixel to keep the outline close to the well's edge; the sizes are held at
    // 0 for a well smaller than the line.
    g.drawRoundedRectangle (well.getX() + 0.5f, well.getY() + 0.5f, std::max (0.0f, well.getWidth() - 1.0f),
                            std::max (0.0f, well.getHeight() - 1.0f), 6.0f, 1.5f);
}

void Timeline::paintEmptyScreen (juce::Graphics& g)
{
    const auto a = waveArea();
    // While a file is read there may be no source yet, and the progress is then shown on this
    // screen instead of by paintOverlays, which handles processing.
    if (status.state == Model::reading)
    {
        drawProgress (g, a, status);
        return;
    }
    const bool ara = model.isAra();
    const bool error = status.state == Model::failed && status.errorText.isNotEmpty();
    // With no message and no failure an ARA plug-in has nothing to ask for, so the well stays
    // empty.
    if (ara && status.statusText.isEmpty() && ! error)
        return;

    const float cy = (float) (a.getY() + a.getHeight() / 2);
    const float x = (float) a.getX(), w = (float) a.getWidth(), h = (float) a.getHeight();
    juce::Path wave;
    wave.preallocateSpace (3 * 330);
    wave.startNewSubPath (x, cy);
    // The half-heights are kept so that the way back along the lower edge mirrors the upper one
    // exactly and the path closes into one shape.
    float v[161];
    for (int i = 0; i <= 160; ++i)
    {
        const double t = i / 160.0;
        // The sum lies between 0.03 and 0.88, so a half-height stays above zero and the two edges
        // do not cross. After both halvings the wave reaches at most 22 % of the area's height
        // from the middle.
        v[i] = (float) ((std::pow (std::abs (std::sin (38.0 * t)), 6.0) * 0.55 + 0.18 + 0.15 * std::sin (7.0 * t + 1.0)) * 0.5);
        wave.lineTo (x + (float) i * w / 160.0f, cy - v[i] * h * 0.5f);
    }
    for (int i = 160; i >= 0; --i)
        wave.lineTo (x + (float) i * w / 160.0f, cy + v[i] * h * 0.5f);
    wave.closeSubPath();
    g.setColour (colourOf (Palette::text, 0x06));
    g.fillPath (wave);

    const int icy = a.getY() + a.getHeight() / 2;
    // This box ends 42 px above the middle and the title's begins 40 above it. As the error grows
    // upwards, a long one does not run into the title.
    if (error)
        drawErrorText (g, status.errorText, { a.getX() + 40, icy - 78, a.getWidth() - 80, 36 });

    const bool recordable = model.canRecord();
    g.setColour (juce::Colour (Palette::text));
    // Being able to record comes first, then the ARA status text, then the invitation to add a
    // file; the hint below is chosen in the same order, so that the two belong together.
    drawTitle (g, recordable ? juce::String ("Record the track") : ara ? status.statusText : juce::String ("Add a song"),
               juce::Rectangle<int> (a.getX(), icy - 40, a.getWidth(), 28), juce::Justification::centred);

    juce::String hint;
    if (recordable)
        hint = "Press record, then play the track in your DAW. When you stop, Sonavel removes its reverb.";
    else if (ara)
        hint = error ? clearErrorHint : juce::String();
    else
        hint = "Drop a mix or a single stem here. Sonavel separates the parts and removes their reverb.";
    drawSmallText (g, hint, { a.getX(), icy - 8, a.getWidth(), 16 }, Palette::textMuted, juce::Justification::centred);
}

void Timeline::paintRecordingScreen (juce::Graphics& g)
{
    const auto a = waveArea();
    const int cy = a.getY() + a.getHeight() / 2;
    if (status.state == Model::readyToRecord)
    {
        g.setColour (colourOf (Palette::record, 0xe6));
        drawTitle (g, "Ready to record",
                   juce::Rectangle<int> (a.getX(), a.getY(), a.getWidth(), std::max (0, a.getHeight() - a.getHeight() / 2 - 4)),
                   juce::Justification::centredBottom);
        drawSmallText (g, "Press play in your DAW. Sonavel records the track until you stop, then processes it.",
                       { a.getX(), cy + 6, a.getWidth(), 16 }, Palette::textMuted, juce::Justification::centredTop);
        return;
    }

    g.setColour (colourOf (Palette::text, 0x0f));
    g.fillRect (juce::Rectangle<float> ((float) a.getX(), (float) cy - 0.5f, (float) a.getWidth(), 1.0f));
    g.setColour (colourOf (Palette::cream, 0xcc));
    const float fullHeight = (float) a.getHeight() * 0.5f - 4.0f;
    // A level's index alone gives its place, 3 px on from the one before: an area 600 wide holds
    // 200 bars. Nothing is cut off here, so the length of the history decides how far they reach.
    for (size_t i = 0; i < levelHistory.size(); ++i)
    {
        // At least 1 px each way, so that silence still leaves a visible mark, and levels above 1
        // stop at the full height.
        const float h = std::max (1.0f, std::min (levelHistory[i], 1.0f) * fullHeight);
        g.fillRect (juce::Rectangle<float> ((float) a.getX() + 3.0f * (float) i, (float) cy - h, 2.0f, 2.0f * h));
    }
    const auto font = LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
    const auto label = "Recording  " + formatTime (status.recordedSeconds);
    const juce::Rectangle<int> labelBox (a.getX() + 22, a.getY() + 4, std::max (0, a.getWidth() - 14), 20);
    // The plate is stretched left to 8.5 px, the left edge of the red dot (12 − 3.5), so that dot
    // and label share one plate.
    fillLabelPlate (g, leftLabelArea (label, labelBox, font).withLeft ((float) a.getX() + 8.5f));
    g.setColour (juce::Colour (Palette::record));
    g.fillEllipse ((float) a.getX() + 12.0f - 3.5f, (float) a.getY() + 14.0f - 3.5f, 7.0f, 7.0f);
    g.setFont (font);
    g.drawText (label, labelBox, juce::Justification::centredLeft, true);
}

void Timeline::paintClips (juce::Graphics& g)
{
    const auto a = waveArea().toFloat();
    for (const auto& clip : model.getClipRanges())
    {
        float x1 = xOfSeconds (clip.first), x2 = xOfSeconds (clip.second);
        // A clip outside the zoomed window is skipped here; otherwise limiting its two ends below
        // would leave a sliver at the area's edge.
        if (x2 < a.getX() || x1 > a.getRight())
            continue;
        x1 = std::max (x1, a.getX());
        x2 = std::min (x2, a.getRight());
        const juce::Rectangle<float> box (x1, a.getY() - 2.0f, std::max (0.0f, x2 - x1), a.getHeight() + 4.0f);
        g.setColour (colourOf (Palette::text, 0x09));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (colourOf (Palette::text, 0x14));
        g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);
    }
}

void Timeline::paintWaveform (juce::Graphics& g)
{
    const auto a = waveArea();
    const auto af = a.toFloat();
    g.setColour (colourOf (Palette::text, 0x0f));
    g.fillRect (juce::Rectangle<float> (af.getX(), (float) (a.getY() + a.getHeight() / 2) - 0.5f, af.getWidth(), 1.0f));
    if (! image.isValid())
        return;
    // JUCE draws images with the opacity of the current colour. Without this the waveform would
    // take over the faint alpha of the middle line.
    g.setOpacity (1.0f);
    g.drawImage (image, af, juce::RectanglePlacement::stretchToFit);

    // The label in the background still reads at 4.5:1 on its plate.
    const bool compare = model.getCompare();
    g.setFont (smallFont());
    const juce::Rectangle<int> originalBox (a.getX() + 14, a.getY() + 4, a.getWidth(), 18);
    fillLabelPlate (g, leftLabelArea ("Original", originalBox, smallFont()));
    g.setColour (colourOf (Palette::steel, compare ? 0xff : 0xd9));
    g.drawText ("Original", originalBox, juce::Justification::centredLeft, true);
    if (hasSource() && status.source->processed)
    {
        const juce::Rectangle<int> resultBox (a.getX() + 14, a.getBottom() - 22, a.getWidth(), 22);
        fillLabelPlate (g, leftLabelArea ("Sonavel", resultBox, smallFont()));
        g.setColour (colourOf (Palette::accent, compare ? 0xb3 : 0xff));
        g.drawText ("Sonavel", resultBox, juce::Justification::centredLeft, true);
    }
}

void Timeline::paintUnprocessedStretches (juce::Graphics& g)
{
    // With no processed range known nothing is covered; going on would hide the whole waveform,
    // since the list below starts as the full area.
    if (! model.canRecord() || duration <= 0.0 || processedRanges.empty())
        return;
    const auto a = waveArea().toFloat();
    // Starts as the whole area and loses the processed ranges, which leaves the stretches between
    // them, even when ranges overlap or are out of order.
    juce::RectangleList<float> rest (a);
    for (const auto& range : processedRanges)
    {
        const float x1 = xOfSeconds (range.first), x2 = xOfSeconds (range.second);
        // Widened by a pixel on both sides, so that rounding between adjoining ranges does not
        // leave a thin strip covered.
        rest.subtract ({ x1 - 1.0f, a.getY(), x2 - x1 + 2.0f, a.getHeight() });
    }
    const float cy = (float) (waveArea().getY() + waveArea().getHeight() / 2);
    for (const auto& r : rest)
    {
        // Opaque, to hide the waveform beneath; the middle line, hidden with it, is drawn again.
        g.setColour (juce::Colour (Palette::well));
        g.fillRect (r);
        g.setColour (colourOf (Palette::text, 0x0f));
        g.fillRect (juce::Rectangle<float> (r.getX(), cy - 0.5f, r.getWidth(), 1.0f));
    }
}

void Timeline::paintProcessedStretches (juce::Graphics& g)
{
    if (! model.isAra() || duration <= 0.0 || ! hasSource() || ! status.source->processed)
        return;
    const auto well = wellArea();
    const float bottom = (float) waveArea().getBottom();
    for (const auto& range : processedRanges)
    {
        const float x1 = xOfSeconds (range.first), x2 = xOfSeconds (range.second);
        g.setColour (colourOf (Palette::accent, 0x21));
        g.fillRect (juce::Rectangle<float> (x1, well.getY(), std::max (0.0f, x2 - x1), well.getHeight()));
        g.setColour (colourOf (Palette::accent, 0x8c));
        g.fillRect (juce::Rectangle<float> (x1, well.getY(), 1.5f, well.getHeight()));
        g.fillRect (juce::Rectangle<float> (x2 - 1.5f, well.getY(), 1.5f, well.getHeight()));
        g.setColour (colourOf (Palette::accent, 0xe6));
        g.fillRect (juce::Rectangle<float> (x1, bottom + 4.0f, std::max (0.0f, x2 - x1), 3.0f));
    }
}

void Timeline::paintSelection (juce::Graphics& g)
{
    const auto selection = model.getSelectionRange();
    if (selection.second <= selection.first || duration <= 0.0)
        return;
    const auto a = waveArea().toFloat();
    const float xa = xOfSeconds (selection.first), xb = xOfSeconds (selection.second);
    g.setColour (colourOf (Palette::well, 0x9e));
    // The parts outside the selection are dimmed. If an end lies outside the zoomed window its
    // width would be negative, and is held at 0.
    g.fillRect (juce::Rectangle<float> (a.getX(), a.getY(), std::max (0.0f, xa - a.getX()), a.getHeight()));
    g.fillRect (juce::Rectangle<float> (xb, a.getY(), std::max (0.0f, a.getRight() - xb), a.getHeight()));
    g.setColour (colourOf (Palette::text, 0x40));
    g.fillRect (juce::Rectangle<float> (xa, a.getY(), 1.0f, a.getHeight()));
    g.fillRect (juce::Rectangle<float> (xb - 1.0f, a.getY(), 1.0f, a.getHeight()));
}

std::vector<float> Timeline::loopHandleXs()
{
    if (! model.hasOwnTransport() || duration <= 0.0)
        return {};
    // During a drag in mode 2 or 3 the handles follow `loopDrag`, the loop under the mouse, and at
    // other times the model's loop.
    const auto loop = dragMode == 2 || dragMode == 3 ? loopDrag : model.getLoopRange();
    if (loop.second <= loop.first)
        return {};
    // The result is either empty or exactly two positions, start before end; paintLoop relies on
    // this when it reads both. paintRuler uses the same list, so labels give way to the handles as
    // drawn.
    return { xOfSeconds (loop.first), xOfSeconds (loop.second) };
}

void Timeline::paintLoop (juce::Graphics& g)
{
    const auto handles = loopHandleXs();
    if (handles.empty())
        return;
    const auto well = wellArea();
    const float bottom = (float) waveArea().getBottom();
    const float x1 = handles[0], x2 = handles[1];
    g.setColour (colourOf (Palette::accent, 0x1a));
    g.fillRect (juce::Rectangle<float> (x1, well.getY(), x2 - x1, well.getHeight()));
    g.setColour (colourOf (Palette::accent, 0x80));
    g.fillRect (juce::Rectangle<float> (x1, well.getY(), 1.0f, well.getHeight()));
    g.fillRect (juce::Rectangle<float> (x2 - 1.0f, well.getY(), 1.0f, well.getHeight()));
    g.setColour (juce::Colour (Palette::accent));
    for (const float x : { x1, x2 })
        fillTriangle (g, { x, bottom + 7.0f }, { x - 5.0f, bottom + 14.0f }, { x + 5.0f, bottom + 14.0f });
}

void Timeline::paintStretchSelection (juce::Graphics& g)
{
    if (! model.isAra() || duration <= 0.0 || stretchSelection.second <= stretchSelection.first)
        return;
    const auto well = wellArea();
    const float x1 = xOfSeconds (stretchSelection.first), x2 = xOfSeconds (stretchSelection.second);
    g.setColour (colourOf (Palette::well, 0x73));
    g.fillRect (juce::Rectangle<float> (well.getX(), well.getY(), std::max (0.0f, x1 - well.getX()), well.getHeight()));
    g.fillRect (juce::Rectangle<float> (x2, well.getY(), std::max (0.0f, well.getRight() - x2), well.getHeight()));
    g.setColour (colourOf (Palette::cream, 0x1a));
    g.fillRect (juce::Rectangle<float> (x1, well.getY(), x2 - x1, well.getHeight()));
    g.setColour (colourOf (Palette::cream, 0xbf));
    g.fillRect (juce::Rectangle<float> (x1, well.getY(), 1.5f, well.getHeight()));
    g.fillRect (juce::Rectangle<float> (x2 - 1.5f, well.getY(), 1.5f, well.getHeight()));
    // The corner marks are 8 px long, but at most half the selection: one 10 px wide gets marks of
    // 5, so the left and right ones meet without overlapping.
    const float w = std::min ((x2 - x1) / 2.0f, 8.0f);
    const float bottom = (float) waveArea().getBottom();
    for (const auto corner : { juce::Point<float> (x1, well.getY()), juce::Point<float> (x2 - w, well.getY()),
                               juce::Point<float> (x1, bottom + 4.0f), juce::Point<float> (x2 - w, bottom + 4.0f) })
        g.fillRect (juce::Rectangle<float> (corner.x, corner.y, w, 2.0f));
}

std::vector<Timeline::RulerMark> Timeline::rulerMarks()
{
    std::vector<RulerMark> marks;
    if (duration <= 0.0)
        return marks;
    const auto a = waveArea();
    const auto window = effectiveWindow();
    const double o = model.getSourceStartSeconds();
    const double step = rulerStep (window.end - window.start, a.getWidth());
    // Ticks are sought in host time, so that labels fall on round host times. With a start of 12.5
    // s and a window of 0 to 60 s in 800 px the step is 10, the first tick 20 s, drawn at 7.5 s of
    // the source.
    double t = std::ceil ((window.start + o) / step) * step;
    // A tick on the window's left edge is moved on by a step, with a small tolerance for rounding,
    // so a track starting at 0 has its first label at one step.
    if (t <= window.start + o + 1.0e-6)
        t += step;
    // Ticks are computed from the index instead of by repeated addition, so rounding does not
    // build up. One lying on the window's end is left out.
    for (int i = 0; t + i * step < window.end + o; ++i)
    {
        const double tick = t + i * step;
        marks.push_back ({ xOfSeconds (tick - o), rulerLabel (tick, step) });
    }
    return marks;
}

void Timeline::paintRuler (juce::Graphics& g)
{
    const float bottom = (float) waveArea().getBottom();
    g.setFont (smallFont());
    const auto handles = loopHandleXs();
    for (const auto& mark : rulerMarks())
    {
        g.setColour (colourOf (Palette::text, 0x0f));
        g.fillRect (juce::Rectangle<float> (mark.x, bottom + 6.0f, 1.0f, 4.0f));
        // A label gives way to a loop handle lying on it.
        const float halfWidth = smallFont().getStringWidthFloat (mark.label) / 2.0f;
        // The 5 px are half the width of a handle's triangle, so the label goes as soon as the two
        // would touch. The tick above it is already drawn and stays.
        if (std::any_of (handles.begin(), handles.end(), [&] (float x) { return std::abs (x - mark.x) < halfWidth + 5.0f; }))
            continue;
        g.setColour (juce::Colour (Palette::textDim));
        g.drawText (mark.label, juce::Rectangle<float> (mark.x - 30.0f, bottom + 10.0f, 60.0f, 14.0f),
                    juce::Justification::centred, true);
    }
}

void Timeline::paintScrollBar (juce::Graphics& g)
{
    if (! isZoomed())
        return;
    const auto a = waveArea().toFloat();
    const float y = a.getBottom() + 1.0f;
    g.setColour (colourOf (Palette::text, 0x0f));
    g.fillRoundedRectangle (a.getX(), y, a.getWidth(), 4.0f, 2.0f);
    const auto window = effectiveWindow();
    // 10 s of a 200 s track in 800 px give a thumb of 40 px; 1 s of 300 s would give under 3, so
    // 12 is the least, to keep it visible.
    const float width = std::max (12.0f, (float) ((window.end - window.start) / duration) * a.getWidth());
    // A thumb widened to its minimum could stick out at the track's end, so its left edge is held
    // back by its own width.
    const float x = std::min (a.getX() + (float) (window.start / duration) * a.getWidth(), a.getRight() - width);
    g.setColour (colourOf (Palette::text, dragMode == 6 ? 0x80 : 0x47));
    g.fillRoundedRectangle (x, y, width, 4.0f, 2.0f);
}

void Timeline::paintOverlays (juce::Graphics& g)
{
    const auto a = waveArea();
    if (status.state == Model::processing)
    {
        drawProgress (g, a, status);
        return;
    }
    if (status.state != Model::failed)
        return;
    fillWell (g, wellArea(), colourOf (Palette::window, 0xb8));
    // The error's box ends 4 px below the middle and its lines grow upwards from there, which
    // leaves the place from 6 px below the middle to the hint.
    drawErrorText (g, status.errorText,
                   { a.getX() + 40, a.getY(), std::max (0, a.getWidth() - 80), std::max (0, a.getHeight() - a.getHeight() / 2 + 4) });
    if (model.isAra())
        drawSmallText (g, clearErrorHint, { a.getX(), a.getY() + a.getHeight() / 2 + 6, a.getWidth(), 16 }, Palette::textMuted,
                       juce::Justification::centredTop);
}

void Timeline::paintPlayhead (juce::Graphics& g)
{
    if (duration <= 0.0 || ! hasSource())
        return;
    // The displayed position and not the model's: after a click the playhead stands at the place
    // sought and does not jump back until the host has followed.
    const double p = displayedPlayhead();
    if (p < 0.0 || p > duration)
        return;
    const auto well = wellArea();
    const float x = xOfSeconds (p);
    g.setColour (juce::Colour (model.isPlaying() ? Palette::text : Palette::textSoft));
    g.fillRect (juce::Rectangle<float> (x - 0.5f, well.getY(), 1.25f, well.getHeight()));
    fillTriangle (g, { x - 4.5f, well.getY() - 2.0f }, { x + 4.5f, well.getY() - 2.0f }, { x, well.getY() + 4.0f });
}

juce::Rectangle<float> Timeline::hoverBox()
{
    const auto a = waveArea().toFloat();
    // paintHover builds the same text again to draw it; the two expressions have to stay alike for
    // the box to fit. The time is host time, like the ruler's labels.
    const auto text = formatTimeWithTenths (secondsAt (hoverX) + model.getSourceStartSeconds());
    const float width = smallFont().getStringWidthFloat (text) + 12.0f;
    // The box stands 6 px right of the line. With the area ending at 800, a width of 50 and the
    // line at 780 it would end at 836, so it moves to 750 and lies over the line.
    float x = hoverX + 6.0f;
    if (x + width > a.getRight())
        x = a.getRight() - width;
    if (hoverX + 6.0f < a.getX())
        x = a.getX();
    return { x, a.getY() + 2.0f, width, 18.0f };
}

void Timeline::paintHover (juce::Graphics& g)
{
    // A negative `hoverX` means that no hover line is wanted. During a drag it is hidden, so that
    // it does not compete with what is being dragged.
    if (hoverX < 0.0f || duration <= 0.0 || dragMode != 0)
        return;
    const auto a = waveArea().toFloat();
    g.setColour (colourOf (Palette::text, 0x2e));
    g.fillRect (juce::Rectangle<float> (hoverX - 0.5f, a.getY(), 1.0f, a.getHeight()));
    const auto box = hoverBox();
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (box, 3.0f);
    g.setFont (smallFont());
    g.setColour (juce::Colour (Palette::textSoft));
    g.drawText (formatTimeWithTenths (secondsAt (hoverX) + model.getSourceStartSeconds()), box, juce::Justification::centred, false);
}

void Timeline::paintHintLine (juce::Graphics& g)
{
    const bool transport = model.hasOwnTransport();
    // With a transport the line starts right of the time readout, otherwise at the margin; the
    // widths below subtract the same start and 16 px on the right.
    const int x0 = transport ? 156 : 16;
    int w0 = std::max (0, getWidth() - (transport ? 172 : 32));
    // The line ends before the strip's own pills and notice, whichever are showing.
    for (const juce::Component* c : { static_cast<const juce::Component*> (&updateNotice), static_cast<const juce::Component*> (&processAgainButton),
                                      static_cast<const juce::Component*> (&chooseAnotherButton) })
        if (c->isVisible())
            w0 = std::min (w0, std::max (c->getX() - 12, x0) - x0);
    const int h0 = std::max (0, std::min (topStripHeight - 6, getHeight()) - 8);
    const juce::Rectangle<int> box (x0, 4, w0, h0);

    // A notice takes the place of the usual hint for as long as it is set.
    if (notice.isNotEmpty())
    {
        drawHintLine (g, notice, box, Palette::text);
        return;
    }
    const int state = status.state;
    juce::String text;
    // The loop and playhead hints apply just when an own transport has a source and is not busy;
    // in the other cases the track's name stands here.
    if (! transport || ! hasSource() || state == Model::reading || state == Model::processing)
    {
        text = model.getTrackLabel();
        if (text.isNotEmpty() && hasSource() && state != Model::processing)
        {
            // The hint follows the track's name where there is room for both.
            const auto withHint = text + separator
                                + (stretchSelection.first != stretchSelection.second ? "Process handles the selected stretch"
                                                                                     : "Drag across the waveform to process only a stretch of it");
            // Checked here because drawHintLine drops a line that does not fit: without this test
            // a long hint would take the name away with it.
            if (smallFont().getStringWidthFloat (withHint) <= (float) box.getWidth())
                text = withHint;
        }
    }
    else
    {
        const auto loop = model.getLoopRange();
        text = loop.first != loop.second ? "Drag the handles to change the loop. Double-click to clear it."
                                         : "Click to move the playhead. Drag across the waveform to loop a section.";
    }
    drawHintLine (g, text, box, Palette::textMuted);
}

// ---- Progress -------------------------------------------------------------------------------------

void Timeline::drawProgress (juce::Graphics& g, juce::Rectangle<int> area, const Model::Status& shown)
{
    const auto af = area.toFloat();
    const juce::Rectangle<float> well (af.getX(), af.getY() - 6.0f, af.getWidth(), af.getHeight() + 12.0f);
    const double p = juce::jlimit (0.0, 1.0, (double) shown.progress);
    // The limit on p keeps the line within the area even if the progress runs past 0 or 1.
    const float px = af.getX() + af.getWidth() * (float) p;

    if (px > af.getX())
    {
        // The part already done shows the waveform tinted.
        juce::Graphics::ScopedSaveState saved (g);
        // Rounded outwards to whole pixels, so that the tint reaches under the progress line
        // without a gap. The clip ends with this block, so the sweep and the box are not cut by
        // it.
        g.reduceClipRegion (juce::Rectangle<int> ((int) std::floor (well.getX()), (int) std::floor (well.getY()),
                                                  (int) std::ceil (px) - (int) std::floor (well.getX()),
                                                  (int) std::ceil (well.getHeight())));
        fillWell (g, well, colourOf (Palette::accent, 0x1a));
        if (image.isValid())
        {
            g.setColour (colourOf (Palette::accent, 0x9e));
            // The last argument uses the image as a mask filled with the current colour, so the
            // finished part appears as the waveform in the accent colour rather than in its own.
            g.drawImage (image, af, juce::RectanglePlacement::stretchToFit, true);
        }
    }
    const float sweep = std::min (px - af.getX(), 48.0f);
    if (sweep > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (colourOf (Palette::accent, 0), px - sweep, 0.0f,
                                                 colourOf (Palette::accent, 0x4c), px, 0.0f, false));
        g.fillRect (juce::Rectangle<float> (px - sweep, well.getY(), sweep, well.getHeight()));
    }
    g.setColour (juce::Colour (Palette::accent));
    g.fillRect (juce::Rectangle<float> (px - 1.0f, well.getY(), 2.0f, well.getHeight()));

    // Whether the pill is showing decides the height, so the button's visibility has to be settled
    // before painting.
    const auto box = progressBox (area, shown, cancelButton.isVisible());
    g.setColour (colourOf (Palette::window, 0xb8));
    g.fillRoundedRectangle (box, 10.0f);
    g.setFont (percentFont());
    g.setColour (juce::Colour (Palette::text));
    g.drawText (juce::String (juce::roundToInt (p * 100.0)) + "%", juce::Rectangle<float> (box.getX(), box.getY() + 6.0f, box.getWidth(), 28.0f),
                juce::Justification::centred, false);
    g.setFont (smallFont());
    g.setColour (juce::Colour (Palette::textSoft));
    // Begins 34 px down, where the percentage's 28 px after a gap of 6 end, and finishes at 52,
    // inside the lower of the two box heights, 58.
    g.drawText (progressLine (shown),
                juce::Rectangle<float> (box.getX(), box.getY() + 34.0f, box.getWidth(), 18.0f), juce::Justification::centred, true);
}

} // namespace rev::ui
