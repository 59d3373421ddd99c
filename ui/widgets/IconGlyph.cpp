/*
 * Turns an icon number into filled and stroked paths. IconGlyph::build sets up a GlyphBuilder for
 * one area, buildGlyph picks the case, and the case places fractional points through the builder
 * and hands each finished path to fill or stroke. Each of these appends one layer, so the order of
 * the calls is the drawing order. The builder holds the state shared along the way: the area, the
 * line width and the growing glyph, which is moved out at the end.
 */
#include "ui/widgets/IconGlyph.h"

#include "ui/widgets/Icon.h"

#include <cmath>
#include <initializer_list>

namespace rev::ui
{

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Places a glyph's fractional coordinates in one area and collects its layers. */
class GlyphBuilder
{
public:
    GlyphBuilder (juce::Rectangle<float> areaToUse, float strokeWidth) : area (areaToUse), t (strokeWidth) {}

    // Maps (0, 0) to the top left and (1, 1) to the bottom right, with b growing downwards. In a
    // 24 × 24 area at (10, 20), (0.5, 0.25) lands on (22, 26). Fractions outside 0..1 are not
    // clamped and land outside the area.
    juce::Point<float> at (float a, float b) const
    {
        return { area.getX() + a * area.getWidth(), area.getY() + b * area.getHeight() };
    }

    /** The area shrunk by k times its width on every side (sizes not below 0). */
    juce::Rectangle<float> shrunk (float k) const { return area.reduced (k * area.getWidth()); }

    /** An open (or closed) run of straight segments through fractional points, as a new sub-path. */
    void polyline (juce::Path& path, std::initializer_list<juce::Point<float>> points, bool closed = false) const
    {
        // The first point lifts the pen, so several runs can share one path without a line joining
        // them.
        bool first = true;
        for (auto p : points)
        {
            const auto placed = at (p.x, p.y);
            if (first)
                path.startNewSubPath (placed);
            else
                path.lineTo (placed);
            first = false;
        }
        // Closing gives the last corner a proper joint; merely drawing back to the first point
        // would leave two line ends there.
        if (closed)
            path.closeSubPath();
    }

    /** An arc around the fractional centre (a, b), radii kx·w and ky·h, angles clockwise from 12
        o'clock; joined to the current point unless it starts a new sub-path. */
    void arc (juce::Path& path, float a, float b, float kx, float ky, float from, float to, bool newSubPath) const
    {
        const auto centre = at (a, b);
        path.addCentredArc (centre.x, centre.y, kx * area.getWidth(), ky * area.getHeight(), 0.0f, from, to,
                            newSubPath);
    }

    juce::PathStrokeType defaultStroke() const
    {
        // Rounded ends reach half the line width past the end points, 0.8 px for a 1.6 px line, so
        // glyph coordinates need that much room at the edge.
        return { t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    /** The framework's ellipse outline: mitred, butt ends. */
    juce::PathStrokeType outlineStroke() const { return juce::PathStrokeType (t); }

    // The stroke type merely completes the layer here; paintIcon does not read it for a fill.
    void fill (juce::Path path) { glyph.layers.push_back ({ std::move (path), IconGlyph::Draw::fill, juce::PathStrokeType (t) }); }
    void stroke (juce::Path path) { stroke (std::move (path), defaultStroke()); }
    void stroke (juce::Path path, juce::PathStrokeType type)
    {
        glyph.layers.push_back ({ std::move (path), IconGlyph::Draw::stroke, type });
    }

    // Puts all runs into one path and so into one layer. Where lines cross, as in the close icon,
    // a translucent colour is therefore not laid down twice.
    void strokeLines (std::initializer_list<std::initializer_list<juce::Point<float>>> lines)
    {
        juce::Path path;
        for (auto line : lines)
            polyline (path, line);
        stroke (std::move (path));
    }

    juce::Rectangle<float> area;
    float t;
    IconGlyph glyph;
};

// Ten vertices, 36 degrees apart, alternate between the outer and the inner radius, which gives
// five points. Both the outlined and the filled star use it, so they share one shape.
juce::Path starPolygon (juce::Rectangle<float> area)
{
    const float outer = 0.44f * area.getWidth();
    const float inner = 0.2f * area.getWidth();
    const auto centre = area.getCentre();
    juce::Path path;
    for (int k = 0; k < 10; ++k)
    {
        const float angle = (float) k * pi / 5.0f;
        const float radius = (k % 2 == 0) ? outer : inner;
        // Sine for x and minus cosine for y make the angle run clockwise from 12 o'clock. In a 24
        // px wide area vertex 0 is 10.56 px straight above the centre, and vertex 1 is 4.8 px out
        // at 36 degrees.
        const juce::Point<float> vertex { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
        if (k == 0)
            path.startNewSubPath (vertex);
        else
            path.lineTo (vertex);
    }
    path.closeSubPath();
    return path;
}

// Returns the path without stroking it, so that redo can mirror it before it becomes a layer.
juce::Path undoPath (const GlyphBuilder& b)
{
    juce::Path path;
    b.polyline (path, { { 0.375f, 0.1666667f }, { 0.1666667f, 0.375f }, { 0.375f, 0.5833334f } });
    b.polyline (path, { { 0.1666667f, 0.375f }, { 0.5625f, 0.375f } });
    // The arc's top is at 0.6041667 − 0.2291667 = 0.375, exactly where the shaft ended, so it
    // continues that line without a visible joint. Changing the centre or the radius alone would
    // break this. Half a turn later it is at 0.8333334, the height of the closing line.
    b.arc (path, 0.5625f, 0.6041667f, 0.2291667f, 0.2291667f, 0.0f, pi, false);
    path.lineTo (b.at (0.4166667f, 0.8333334f));
    return path;
}

void buildLoopArrow (GlyphBuilder& b)
{
    juce::Path arc;
    // Leaves 0.6 + 0.2 = 0.8 radians open around the top. The arc begins at 0.6 and the head is
    // centred near that same angle, so the 0.6 and the radii here must match those used for p.
    b.arc (arc, 0.5f, 0.5f, 0.32f, 0.28f, 0.6f, twoPi - 0.2f, true);
    b.stroke (std::move (arc));

    // The head keeps its size in design pixels at any box size; only its place follows the arc.
    const auto p = b.at (0.5f + 0.32f * std::sin (0.6f), 0.5f - 0.28f * std::cos (0.6f));
    juce::Path head;
    head.addTriangle (p.translated (-3.5f, -2.0f), p.translated (2.5f, -3.5f), p.translated (1.0f, 3.0f));
    b.fill (std::move (head));
}

// Draws eight spokes and a ring as two layers, because their line widths and ends differ.
void buildSettings (GlyphBuilder& b)
{
    juce::Path spokes;
    for (int k = 0; k < 8; ++k)
    {
        const float angle = (float) k * pi / 4.0f;
        const float c = std::cos (angle), s = std::sin (angle);
        // Spokes start at 0.28, just outside the ring's radius of 0.25. In a 24 px box with 1.6 px
        // lines the ring's outer edge is at 6.8 px and the spokes begin at 6.72 px, so they touch.
        b.polyline (spokes, { { 0.5f + 0.28f * c, 0.5f + 0.28f * s }, { 0.5f + 0.42f * c, 0.5f + 0.42f * s } });
    }
    // Butt ends keep the spokes at their exact length; rounded ones would lengthen these thicker
    // lines noticeably.
    b.stroke (std::move (spokes), { 1.3f * b.t, juce::PathStrokeType::curved, juce::PathStrokeType::butt });

    juce::Path ring;
    ring.addEllipse (b.at (0.25f, 0.25f).x, b.at (0.25f, 0.25f).y, 0.5f * b.area.getWidth(), 0.5f * b.area.getHeight());
    b.stroke (std::move (ring), b.outlineStroke());
}

void buildGlyph (int icon, GlyphBuilder& b)
{
    // Sizes passed straight to the path calls need scaling by hand, since at() places points and
    // not lengths.
    const float w = b.area.getWidth(), h = b.area.getHeight();
    switch (icon)
    {
        case Icon::play:
        {
            juce::Path path;
            b.polyline (path, { { 0.26f, 0.16f }, { 0.26f, 0.84f }, { 0.84f, 0.5f } }, true);
            b.fill (std::move (path));
            break;
        }
        case Icon::stop:
        {
            juce::Path path;
            // shrunk() insets both axes by a share of the width: 24 px wide gives 5.76 px on each
            // side, a 12.48 px square in a square area.
            path.addRoundedRectangle (b.shrunk (0.24f), 1.5f);
            b.fill (std::move (path));
            break;
        }
        case Icon::pause:
        {
            juce::Path path;
            // The bars cover 0.24..0.42 and 0.58..0.76, which mirror each other about 0.5.
            for (float left : { 0.24f, 0.58f })
                path.addRoundedRectangle (b.at (left, 0.18f).x, b.at (left, 0.18f).y, 0.18f * w, 0.64f * h, 1.0f);
            b.fill (std::move (path));
            break;
        }
        case Icon::loopArrow:
            buildLoopArrow (b);
            break;
        case Icon::search:
        {
            juce::Path lens;
            lens.addEllipse (b.at (0.14f, 0.14f).x, b.at (0.14f, 0.14f).y, 0.52f * w, 0.52f * h);
            b.stroke (std::move (lens), b.outlineStroke());
            // The lens has its centre at 0.4 and radius 0.26. The handle starts 0.2 × √2 = 0.283
            // from that centre, so it meets the rim without entering the glass.
            b.strokeLines ({ { { 0.6f, 0.6f }, { 0.86f, 0.86f } } });
            break;
        }
        case Icon::star:
            // Mitred joints keep the star's points sharp, where the default stroke would round
            // them.
            b.stroke (starPolygon (b.area), { 0.85f * b.t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
            break;
        case Icon::starFilled:
            b.fill (starPolygon (b.area));
            break;
        case Icon::chevronLeft:
            b.strokeLines ({ { { 0.62f, 0.2f }, { 0.34f, 0.5f }, { 0.62f, 0.8f } } });
            break;
        case Icon::chevronRight:
            b.strokeLines ({ { { 0.38f, 0.2f }, { 0.66f, 0.5f }, { 0.38f, 0.8f } } });
            break;
        case Icon::close:
            b.strokeLines ({ { { 0.25f, 0.25f }, { 0.75f, 0.75f } }, { { 0.75f, 0.25f }, { 0.25f, 0.75f } } });
            break;
        case Icon::exportArrow:
            b.strokeLines ({ { { 0.5f, 0.62f }, { 0.5f, 0.12f } },
                             { { 0.3f, 0.3f }, { 0.5f, 0.12f }, { 0.7f, 0.3f } },
                             { { 0.18f, 0.55f }, { 0.18f, 0.86f }, { 0.82f, 0.86f }, { 0.82f, 0.55f } } });
            break;
        case Icon::folder:
        {
            juce::Path path;
            b.polyline (path,
                        { { 0.12f, 0.8f }, { 0.12f, 0.22f }, { 0.4f, 0.22f }, { 0.48f, 0.32f }, { 0.88f, 0.32f },
                          { 0.88f, 0.8f } },
                        true);
            b.stroke (std::move (path));
            break;
        }
        case Icon::dot:
        case Icon::smallDot:
        {
            juce::Path path;
            // In a square area the diameters are 0.56 and 0.28 of the side, so the small dot is
            // half as wide.
            path.addEllipse (b.shrunk (icon == Icon::dot ? 0.22f : 0.36f));
            b.fill (std::move (path));
            break;
        }
        case Icon::settings:
            buildSettings (b);
            break;
        case Icon::chevronDown:
            b.strokeLines ({ { { 0.22f, 0.38f }, { 0.5f, 0.64f }, { 0.78f, 0.38f } } });
            break;
        case Icon::plus:
            b.strokeLines ({ { { 0.5f, 0.2f }, { 0.5f, 0.8f } }, { { 0.2f, 0.5f }, { 0.8f, 0.5f } } });
            break;
        case Icon::trash:
            b.strokeLines ({ { { 0.18f, 0.28f }, { 0.82f, 0.28f } },
                             { { 0.4f, 0.28f }, { 0.42f, 0.16f }, { 0.58f, 0.16f }, { 0.6f, 0.28f } },
                             { { 0.26f, 0.28f }, { 0.3f, 0.86f }, { 0.7f, 0.86f }, { 0.74f, 0.28f } } });
            break;
        case Icon::waveform:
        {
            const float xs[] = { 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f };
            const float heights[] = { 0.3f, 0.6f, 0.9f, 0.5f, 0.75f, 0.35f, 0.55f };
            juce::Path path;
            // The count must match both arrays. Each bar extends equally above and below the
            // middle; the tallest, 0.9, reaches 0.342 either way, from 0.158 to 0.842.
            for (int i = 0; i < 7; ++i)
                b.polyline (path, { { xs[i], 0.5f - 0.38f * heights[i] }, { xs[i], 0.5f + 0.38f * heights[i] } });
            b.stroke (std::move (path));
            break;
        }
        case Icon::check:
            b.strokeLines ({ { { 0.2f, 0.52f }, { 0.42f, 0.74f }, { 0.8f, 0.28f } } });
            break;
        case Icon::arrowLeft:
            b.strokeLines ({ { { 0.82f, 0.5f }, { 0.2f, 0.5f } }, { { 0.38f, 0.32f }, { 0.2f, 0.5f }, { 0.38f, 0.68f } } });
            break;
        case Icon::power:
        {
            juce::Path path;
            // The opening of 2 × 0.62 radians around the top lets the upright line pass through
            // the ring without touching it.
            b.arc (path, 0.5f, 0.54f, 0.34f, 0.34f, 0.62f, twoPi - 0.62f, true);
            b.polyline (path, { { 0.5f, 0.1f }, { 0.5f, 0.48f } });
            b.stroke (std::move (path));
            break;
        }
        case Icon::clock:
        {
            juce::Path path;
            path.addEllipse (b.shrunk (0.12f));
            b.polyline (path, { { 0.5f, 0.26f }, { 0.5f, 0.5f }, { 0.66f, 0.6f } });
            b.stroke (std::move (path));
            break;
        }
        case Icon::file:
        {
            juce::Path path;
            // The closing segment, from (0.78, 0.26) back to (0.62, 0.1), forms the cut corner;
            // the next run adds the fold inside it.
            b.polyline (path, { { 0.62f, 0.1f }, { 0.24f, 0.1f }, { 0.24f, 0.9f }, { 0.78f, 0.9f }, { 0.78f, 0.26f } },
                        true);
            b.polyline (path, { { 0.62f, 0.1f }, { 0.62f, 0.26f }, { 0.78f, 0.26f } });
            b.stroke (std::move (path));
            break;
        }
        case Icon::undo:
            b.stroke (undoPath (b));
            break;
        case Icon::redo:
        {
            // The points are already placed in the area, so the mirror works in absolute
            // coordinates: with left 10 and width 24, x = 14 becomes 44 − 14 = 30.
            auto path = undoPath (b);
            // Mirrored about the area's vertical centre line: x becomes 2·left + width − x.
            path.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 2.0f * b.area.getX() + w, 0.0f, 1.0f, 0.0f));
            b.stroke (std::move (path));
            break;
        }
        case Icon::rotateArrow:
        {
            juce::Path path;
            // Starts at 12 o'clock, at height 0.54 − 0.32 = 0.22, and turns 279 degrees clockwise.
            // The head's tip is at that same height, so it sits on the arc's start.
            b.arc (path, 0.5f, 0.54f, 0.32f, 0.32f, 0.0f, 1.55f * pi, true);
            b.polyline (path, { { 0.63f, 0.07f }, { 0.48f, 0.22f }, { 0.63f, 0.37f } });
            b.stroke (std::move (path));
            break;
        }
        case Icon::save:
        {
            juce::Path path;
            b.polyline (path, { { 0.08f, 0.09f }, { 0.68f, 0.09f }, { 0.92f, 0.33f }, { 0.92f, 0.91f }, { 0.08f, 0.91f } },
                        true);
            // This run starts and ends on the outline's bottom edge and stays open, so that edge
            // is not stroked a second time.
            b.polyline (path, { { 0.72f, 0.91f }, { 0.72f, 0.56f }, { 0.28f, 0.56f }, { 0.28f, 0.91f } });
            b.polyline (path, { { 0.28f, 0.09f }, { 0.28f, 0.34f }, { 0.64f, 0.34f } });
            b.stroke (std::move (path));
            break;
        }
        default:
            break;
    }
}
} // namespace

IconGlyph IconGlyph::build (int icon, juce::Rectangle<float> area, float strokeWidth)
{
    GlyphBuilder builder (area, strokeWidth);
    buildGlyph (icon, builder);
    // A member of a local object is not moved implicitly on return; without the explicit move the
    // paths would be copied.
    return std::move (builder.glyph);
}

} // namespace rev::ui
