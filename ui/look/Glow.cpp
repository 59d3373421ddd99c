#include "ui/look/Glow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev::ui
{
namespace
{
float clampOrZero (float value, float high)
{
    return std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, high);
}

juce::uint8 layerAlpha (float factor, juce::uint8 colourAlpha)
{
    return (juce::uint8) std::min (255.0f, std::round (factor * (float) colourAlpha));
}
/** The band's edge as heights above its base, from (0, 0) through the columns to (n, 0). */
struct BandEdge
{
    std::vector<float> x, h;
    std::vector<float> slope, touchShift;  // per segment: its slope a, and a / sqrt (1 + a^2)

    BandEdge (const std::vector<float>& ys, float base, float side)
    {
        const auto n = ys.size();
        x.reserve (n + 2);
        h.reserve (n + 2);
        x.push_back (0.0f);
        h.push_back (0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            x.push_back ((float) i + 0.5f);
            h.push_back (std::max (0.0f, side * (ys[i] - base)));
        }
        x.push_back ((float) n);
        h.push_back (0.0f);
        slope.resize (n + 1);
        touchShift.resize (n + 1);
        for (size_t j = 0; j <= n; ++j)
        {
            slope[j] = (h[j + 1] - h[j]) / (x[j + 1] - x[j]);
            touchShift[j] = slope[j] / std::sqrt (1.0f + slope[j] * slope[j]);
        }
    }

    int columns() const { return (int) x.size() - 2; }

    /** The highest (`away` = +1) or lowest (-1) height at `at` of the discs of radius `r` centred on
        the edge: the edge widened, or narrowed, by r. Along one segment of slope a the extreme lies
        where the disc touches the line, r a / sqrt (1 + a^2) to the side of `at`, or at the nearer
        end of the segment. */
    float reach (float at, float r, float away) const
    {
        const int last = columns();
        const int first = std::max (0, (int) std::floor (at - r - 0.5f));
        const int end = std::min (last, (int) std::ceil (at + r + 0.5f));
        // Widened, the base line's own disc reaches r above it; narrowed, only the edge bounds it.
        float best = away > 0.0f ? r : std::numeric_limits<float>::max();
        for (int j = first; j <= end; ++j)
        {
            const float xa = x[(size_t) j], xb = x[(size_t) j + 1];
            const float lo = std::max (xa, at - r), hi = std::min (xb, at + r);
            if (lo > hi)
                continue;
            const float a = slope[(size_t) j];
            const float touch = std::clamp (at + away * r * touchShift[(size_t) j], lo, hi);
            const float dx = touch - at;
            const float value = h[(size_t) j] + a * (touch - xa) + away * std::sqrt (std::max (0.0f, r * r - dx * dx));
            best = away > 0.0f ? std::max (best, value) : std::min (best, value);
        }
        return best;
    }
};

/** Fills the points within `r` of the band's edge between columns `from` and `to`, as two loops filled
    even-odd: the edge widened and, inside it, the band narrowed. `side` is -1 for a band above its base,
    else 1. */
void strokeBandPiece (juce::Graphics& g, juce::Path& piece, const BandEdge& edge, float base, float side, float r,
                      int from, int to)
{
    // Four samples a column keep a thin outline within a small fraction of a pixel of the true one;
    // a wide stroke's outline curves gently, and its faint layers show no difference with two.
    const int samplesPerColumn = r < 2.0f ? 4 : 2;
    const auto yOf = [base, side] (float h) { return base + side * h; };
    const auto atOf = [samplesPerColumn] (int i) { return (float) i / (float) samplesPerColumn; };
    const int first = from * samplesPerColumn, last = to * samplesPerColumn;
    piece.clear();
    piece.setUsingNonZeroWinding (false);
    piece.startNewSubPath ((float) from, yOf (-r));
    for (int i = first; i <= last; ++i)
        piece.lineTo (atOf (i), yOf (edge.reach (atOf (i), r, 1.0f)));
    piece.lineTo ((float) to, yOf (-r));
    piece.closeSubPath();
    piece.startNewSubPath ((float) from, yOf (r));
    for (int i = first; i <= last; ++i)
        piece.lineTo (atOf (i), yOf (std::max (r, edge.reach (atOf (i), r, -1.0f))));
    piece.lineTo ((float) to, yOf (r));
    piece.closeSubPath();
    g.fillPath (piece);
}

/** Fills the points within `r` of the band's edge. The band is filled in pieces a whole number of
    columns wide, so the pieces meet without a seam: the cost of filling an outline grows faster than
    the number of its edges that cross one row, and a jagged edge crosses a row hundreds of times. */
void strokeBand (juce::Graphics& g, juce::Path& piece, const BandEdge& edge, float base, float side, float r)
{
    constexpr int pieceColumns = 128;
    const int n = edge.columns();
    for (int from = 0; from < n; from += pieceColumns)
        strokeBandPiece (g, piece, edge, base, side, r, from, std::min (n, from + pieceColumns));
}
} // namespace

std::array<GlowLayer, 4> glowLayers (juce::uint8 colourAlpha, float strength, float emphasis)
{
    const float s = clampOrZero (strength, 1.5f);
    const float e = clampOrZero (emphasis, 1.0f);
    const auto curved = juce::PathStrokeType::curved;
    return { {
        { false, 9.0f, curved, layerAlpha (0.045f * s, colourAlpha) },
        { false, 5.0f, curved, layerAlpha (0.07f * s, colourAlpha) },
        { true, 0.0f, curved, layerAlpha (std::min (1.0f, (0.35f * e + 1.0f) * 0.22f * s), colourAlpha) },
        { false, e > 0.0f ? 1.25f : 2.0f, curved, layerAlpha (std::min (1.0f, (0.4f * e + 0.1f) * s), colourAlpha) },
    } };
}

void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float strength, float emphasis)
{
    // The outlines of the strokes go into one path kept by the painting thread: a list of rooms
    // strokes dozens of curves a frame, and a new path each time would go back to the allocator
    // for its tens of kilobytes of points every time.
    thread_local juce::Path stroked;
    const float accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    for (const auto& layer : glowLayers (colour.getAlpha(), strength, emphasis))
    {
        g.setColour (colour.withAlpha (layer.alpha));
        if (layer.filled)
        {
            g.fillPath (path);
            continue;
        }
        juce::PathStrokeType (layer.width, layer.joint, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, path, {}, accuracy);
        g.fillPath (stroked);
    }
}

} // namespace rev::ui

namespace rev::ui
{
juce::Path bandOutline (const std::vector<float>& ys, float base)
{
    juce::Path path;
    path.preallocateSpace (3 * ((int) ys.size() + 3));
    path.startNewSubPath (0.0f, base);
    for (size_t i = 0; i < ys.size(); ++i)
        path.lineTo ((float) i + 0.5f, ys[i]);
    path.lineTo ((float) ys.size(), base);
    path.closeSubPath();
    return path;
}

void drawBandGlow (juce::Graphics& g, const std::vector<float>& ys, float base, juce::Colour colour, float strength,
                   float emphasis)
{
    const bool above = std::any_of (ys.begin(), ys.end(), [base] (float y) { return y < base; });
    const float side = above ? -1.0f : 1.0f;
    const BandEdge edge (ys, base, side);
    thread_local juce::Path stroked;
    for (const auto& layer : glowLayers (colour.getAlpha(), strength, emphasis))
    {
        g.setColour (colour.withAlpha (layer.alpha));
        if (layer.filled)
        {
            g.fillPath (bandOutline (ys, base));
            continue;
        }
        strokeBand (g, stroked, edge, base, side, layer.width / 2.0f);
    }
}
} // namespace rev::ui
