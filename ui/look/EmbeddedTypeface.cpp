/*
 * Builds a typeface from font data in memory by reading everything through FreeType once: the
 * metrics, the outline of each mapped character and the kerning pairs. Shapes, advances and
 * kerning share one scale, so they stay in proportion. Characters that were not added get the
 * font's missing-glyph shape later, when loadGlyphIfPossible is asked for them.
 */
#include "ui/look/EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

namespace rev::ui
{
namespace
{
struct LibraryDone
{
    void operator() (FT_Library library) const { FT_Done_FreeType (library); }
};
struct FaceDone
{
    void operator() (FT_Face face) const { FT_Done_Face (face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

/** One outline point in the framework's units: x right, y down, 1 = the face's height. */
juce::Point<float> pointOf (const FT_Vector& v, float scale)
{
    // Font outlines have y pointing up, hence the minus sign.
    return { scale * (float) v.x, -scale * (float) v.y };
}

/** The glyph's outline as a path, the way the framework's FreeType face reads it: conic segments as
    quadratics (with implied on-curve points between two conic ones), cubic ones as cubics. False for
    a malformed cubic run. */
bool outlineToPath (const FT_Outline& outline, float scale, juce::Path& path)
{
    for (int c = 0; c < outline.n_contours; ++c)
    {
        // FreeType stores only the index of each contour's last point, so a contour starts one
        // past the end of the previous one.
        const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
        const int last = outline.contours[c];
        const auto tag = [&] (int p) { return FT_CURVE_TAG (outline.tags[p]); };
        const auto at = [&] (int p) { return pointOf (outline.points[p], scale); };

        for (int p = first; p <= last; ++p)
        {
            const auto point = at (p);
            if (p == first)
            {
                if (tag (p) == FT_CURVE_TAG_CONIC)
                {
                    // A contour may begin with a control point. It then starts at its last point
                    // if that lies on the curve, else halfway between the two control points,
                    // which is also where the closing segment ends.
                    auto start = at (last);
                    if (tag (last) != FT_CURVE_TAG_ON)
                        start = (point + start) * 0.5f;
                    path.startNewSubPath (start);
                }
                else
                {
                    path.startNewSubPath (point);
                }
            }

            if (tag (p) == FT_CURVE_TAG_ON)
            {
                if (p != first)
                    path.lineTo (point);
            }
            else if (tag (p) == FT_CURVE_TAG_CONIC)
            {
                // For on, conic, conic, on, the first curve ends midway between the two control
                // points and the second at the final point. That real end point is consumed here,
                // so p skips it; an implied midpoint consumes nothing.
                const int next = p == last ? first : p + 1;
                auto end = at (next);
                if (tag (next) == FT_CURVE_TAG_CONIC)
                    end = (point + end) * 0.5f;
                else
                    ++p;
                path.quadraticTo (point, end);
            }
            else if (tag (p) == FT_CURVE_TAG_CUBIC)
            {
                const int second = p + 1;
                // A cubic needs two control points and an end, which wraps to the contour's first
                // point when the pair closes it. The p >= last test comes first so that no tag
                // past the contour is read.
                const int end = p == last - 1 ? first : p + 2;
                if (p >= last || tag (second) != FT_CURVE_TAG_CUBIC || tag (end) != FT_CURVE_TAG_ON)
                    return false;
                path.cubicTo (point, at (second), at (end));
                p += 2;
            }
        }
        path.closeSubPath();
    }
    return true;
}
} // namespace

juce::Typeface::Ptr EmbeddedTypeface::fromMemory (const void* data, std::size_t size)
{
    FT_Library rawLibrary = nullptr;
    if (data == nullptr || FT_Init_FreeType (&rawLibrary) != 0)
        return nullptr;
    // Declared before the face so that it is destroyed after it; a face must not outlive its
    // library.
    const Library library (rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Memory_Face (rawLibrary, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &rawFace) != 0)
        return nullptr;
    // FreeType does not copy the font data, so it must stay valid while this face lives. Nothing
    // reads it after the function returns.
    const Face face (rawFace);
    if (FT_Select_Charmap (rawFace, FT_ENCODING_UNICODE) != 0 && rawFace->num_charmaps > 0)
        FT_Set_Charmap (rawFace, rawFace->charmaps[0]);

    juce::ReferenceCountedObjectPtr<EmbeddedTypeface> typeface (new EmbeddedTypeface());
    // With an ascender of 800 and a descender of -200 the height is 1000, so an advance of 500
    // becomes 0.5 and the ascent 0.8.
    const auto height = (float) (rawFace->ascender - rawFace->descender);
    const auto scale = 1.0f / height;
    typeface->setCharacteristics (rawFace->family_name, rawFace->style_name, (float) rawFace->ascender / height, L' ');

    // Unscaled loading yields raw font units, which is what the scale above expects, and needs no
    // pixel size set.
    constexpr auto loadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;
    // Glyph 0 is the font's missing-glyph shape. A failed conversion can leave a partial path, so
    // the other branch clears it.
    if (FT_Load_Glyph (rawFace, 0, loadFlags) == 0 && rawFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE
        && outlineToPath (rawFace->glyph->outline, scale, typeface->missingShape))
        typeface->missingAdvance = (float) rawFace->glyph->metrics.horiAdvance * scale;
    else
        typeface->missingShape.clear();

    struct Mapped
    {
        juce::juce_wchar character;
        FT_UInt glyph;
    };
    // Kerning is looked up by glyph index but stored by character, so both are kept, and only for
    // characters that were added.
    std::vector<Mapped> mapped;
    FT_UInt glyph = 0;
    // A glyph index of 0 marks the end of the character map.
    for (auto code = FT_Get_First_Char (rawFace, &glyph); glyph != 0; code = FT_Get_Next_Char (rawFace, code, &glyph))
    {
        if (FT_Load_Glyph (rawFace, glyph, loadFlags) != 0
            || rawFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            continue;
        juce::Path path;
        if (! outlineToPath (rawFace->glyph->outline, scale, path))
            continue;
        typeface->addGlyph ((juce::juce_wchar) code, path, (float) rawFace->glyph->metrics.horiAdvance * scale);
        mapped.push_back ({ (juce::juce_wchar) code, glyph });
    }

    // Every ordered pair is tried, because left and right are not interchangeable. The cost grows
    // with the square of the character count: 200 characters mean 40,000 lookups.
    if (FT_HAS_KERNING (rawFace))
        for (const auto& left : mapped)
            for (const auto& right : mapped)
            {
                FT_Vector kerning {};
                if (FT_Get_Kerning (rawFace, left.glyph, right.glyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                    typeface->addKerningPair (left.character, right.character, (float) kerning.x * scale);
            }
    return typeface;
}

bool EmbeddedTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    // Storing the shape under this character lets later lookups find it without coming back here.
    addGlyph (character, missingShape, missingAdvance);
    return true;
}

} // namespace rev::ui
