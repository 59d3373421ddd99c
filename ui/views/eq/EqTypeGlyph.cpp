/*
 * Builds a band type's curve as an open path from shares of the given rectangle, so it scales to
 * any size, and strokes it. Shelves and bells run between the top and middle levels, while cuts
 * drop from just under the top to the bottom.
 */
#include "ui/views/eq/EqTypeGlyph.h"

namespace rev::ui
{

juce::Path eqTypeGlyphPath (EqType type, juce::Rectangle<float> r)
{
    const float x = r.getX(), w = r.getWidth(), h = r.getHeight();
    const float top = r.getY() + 0.12f * h;
    const float mid = r.getY() + 0.5f * h;
    const float bottom = r.getY() + 0.88f * h;
    // Y grows downwards, so adding lowers a level. In a rectangle 100 high at y 0, top is 12, mid
    // 50 and bottom 88, which puts pass at 19.6 and dip at 76.6.
    const float pass = top + 0.2f * (mid - top);
    const float dip = bottom - 0.15f * (bottom - top);
    const auto at = [x, w] (float share) { return x + share * w; };

    juce::Path p;
    switch (type)
    {
        case EqType::bell:
            p.startNewSubPath (x, mid);
            p.lineTo (at (0.25f), mid);
            p.cubicTo (at (0.38f), mid, at (0.42f), top, at (0.5f), top);
            p.cubicTo (at (0.58f), top, at (0.62f), mid, at (0.75f), mid);
            p.lineTo (x + w, mid);
            break;
        case EqType::lowShelf:
            p.startNewSubPath (x, top);
            p.lineTo (at (0.3f), top);
            p.cubicTo (at (0.45f), top, at (0.5f), mid, at (0.68f), mid);
            p.lineTo (x + w, mid);
            break;
        case EqType::highShelf:
            p.startNewSubPath (x, mid);
            p.lineTo (at (0.32f), mid);
            p.cubicTo (at (0.5f), mid, at (0.55f), top, at (0.7f), top);
            p.lineTo (x + w, top);
            break;
        case EqType::lowCut:
            p.startNewSubPath (at (0.12f), bottom);
            // The first control point lies above the start, so the curve leaves the bottom at a
            // slant; the second lies level with the end, so it runs into the flat part without a
            // kink.
            p.cubicTo (at (0.3f), dip, at (0.36f), pass, at (0.52f), pass);
            p.lineTo (x + w, pass);
            break;
        case EqType::highCut:
            p.startNewSubPath (x, pass);
            p.lineTo (at (0.48f), pass);
            p.cubicTo (at (0.64f), pass, at (0.7f), dip, at (0.88f), bottom);
            break;
        case EqType::bandCut:
            p.startNewSubPath (x, pass);
            p.lineTo (at (0.28f), pass);
            // The control points cross over in x (0.36, then 0.34), which makes the wall steep
            // without the curve turning back on itself.
            p.cubicTo (at (0.36f), pass, at (0.34f), bottom, at (0.42f), bottom);
            p.lineTo (at (0.58f), bottom);
            p.cubicTo (at (0.66f), bottom, at (0.64f), pass, at (0.72f), pass);
            p.lineTo (x + w, pass);
            break;
        default:
            break;
    }
    return p;
}

void drawEqTypeGlyph (juce::Graphics& g, EqType type, juce::Colour colour, juce::Rectangle<float> r, float thickness)
{
    const auto path = eqTypeGlyphPath (type, r);
    if (path.isEmpty())
        return;
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace rev::ui
