/*
 * Paints the framework's widgets from the palette and supplies all their text with embedded faces.
 * The constructor stores colours by id for the framework's own drawing, while the overrides below
 * take theirs straight from the palette, so a colour often has to be changed in both places. Fonts
 * all come from one process-wide store of faces, filled on first use and reached through `fontFor`
 * and `getTypefaceForFont`. Tooltip sizing and tooltip drawing are separate calls that must break
 * the text in the same way, so they share a font, a line height and margins.
 */
#include "ui/look/LookAndFeel.h"

#include "resources/ArchivoFaces.h"
#include "ui/look/EmbeddedTypeface.h"
#include "ui/look/FontStyle.h"
#include "ui/look/Palette.h"
#include "ui/PathText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rev::ui
{
namespace
{
// Bounds both the loading loop and the range check in `fontFor`, so it has to stay one more than
// the highest FontStyle number.
constexpr int faceCount = 5;

// The five faces, made from memory on first use and released at exit (the array's elements in
// reverse order). Made inside the constructor so that the framework's own statics that the faces
// touch exist before this one and so outlive it. Not the framework's typeface from memory: making one
// scans every font folder of the system and the user first.
struct TypefaceStore
{
    TypefaceStore()
    {
        for (int style = 0; style < faceCount; ++style)
        {
            // The array index is the FontStyle number, so `archivoFace` must number its files in
            // the same order. A file that cannot be read leaves a null entry in its slot and the
            // others still load.
            const auto file = res::archivoFace (style);
            faces[(size_t) style] = EmbeddedTypeface::fromMemory (file.data, file.size);
        }
    }

    std::array<juce::Typeface::Ptr, faceCount> faces;
};

const TypefaceStore& typefaceStore()
{
    // The language runs this initialisation once even when several threads arrive together; the
    // late ones wait until the faces are made.
    static const TypefaceStore store;
    return store;
}

juce::Colour palette (juce::uint32 argb, juce::uint8 alpha = 0xff)
{
    return Palette::withAlpha (argb, alpha);
}

// Rectangles whose inset made a side negative keep their place with that side at 0.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, std::max (0.0f, w), std::max (0.0f, h) };
}

// Each line of a tooltip, as the box grows by it.
constexpr int tooltipLineHeight = 16;

juce::Font tooltipFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

// The same clamp for whole-pixel rectangles: a scroll bar 4 wide asks for a thumb of 4 - 6 = -2
// and gets one 0 wide.
juce::Rectangle<int> nonNegative (int x, int y, int w, int h)
{
    return { x, y, std::max (0, w), std::max (0, h) };
}

void fillAndOutline (juce::Graphics& g, int width, int height, float radius)
{
    g.setColour (palette (Palette::overlay));
    g.fillRoundedRectangle (nonNegative (0.0f, 0.0f, (float) width, (float) height), radius);
    g.setColour (palette (Palette::text, 0x2b));
    // The half-pixel inset puts the centre of the 1 pixel stroke in the middle of the outermost
    // pixels: at width 100 it runs from 0.5 to 99.5 and covers pixels 0 and 99 fully. On the bare
    // bounds, half of the line would fall outside the box.
    g.drawRoundedRectangle (nonNegative (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), radius, 1.0f);
}
} // namespace

LookAndFeel::LookAndFeel()
{
    struct ColourEntry
    {
        int id;
        juce::Colour colour;
    };
    const ColourEntry colours[] = {
        { juce::PopupMenu::backgroundColourId, palette (Palette::overlay) },
        { juce::PopupMenu::textColourId, palette (Palette::text) },
        { juce::PopupMenu::highlightedBackgroundColourId, palette (Palette::text, 0x14) },
        { juce::PopupMenu::highlightedTextColourId, palette (Palette::text) },
        { juce::TextEditor::backgroundColourId, palette (Palette::well) },
        { juce::TextEditor::textColourId, palette (Palette::text) },
        { juce::TextEditor::highlightColourId, palette (Palette::accent, 0x4c) },
        { juce::TextEditor::highlightedTextColourId, palette (Palette::text) },
        { juce::CaretComponent::caretColourId, palette (Palette::accent) },
        { juce::TextEditor::outlineColourId, palette (Palette::text, 0x18) },
        { juce::TextEditor::focusedOutlineColourId, palette (Palette::text, 0x5c) },
        { juce::ScrollBar::thumbColourId, palette (Palette::text, 0x29) },
        { juce::TooltipWindow::backgroundColourId, palette (Palette::overlay) },
        { juce::TooltipWindow::textColourId, palette (Palette::textSoft) },
        { juce::Label::textColourId, palette (Palette::text) },
        { juce::ResizableWindow::backgroundColourId, palette (Palette::window) },
    };
    for (const auto& entry : colours)
        setColour (entry.id, entry.colour);
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                 bool isMouseDown)
{
    // Only the thumb is painted. At the default width of 10 it is 4 across, so the corner radius
    // of 2 below rounds its ends completely; the 1 pixel taken off each end keeps it clear of the
    // ends of its travel.
    const auto thumb = isScrollbarVertical
                           ? nonNegative (x + 3, thumbStartPosition + 1, width - 6, thumbSize - 2)
                           : nonNegative (thumbStartPosition + 1, y + 3, thumbSize - 2, height - 6);
    // Pressed is tested first because the pointer is usually over the bar as well while dragging.
    const juce::uint8 alpha = isMouseDown ? 0x4c : (isMouseOver ? 0x38 : 0x21);
    g.setColour (palette (Palette::text, alpha));
    g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
}

int LookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Never the framework's lookup: it scans the system's and the user's font folders.
    for (const auto& face : typefaceStore().faces)
        if (face != nullptr && face->getName() == font.getTypefaceName() && face->getStyle() == font.getTypefaceStyle())
            return face;
    // Reached for names outside the embedded set, such as the framework's default sans-serif. The
    // test is case-sensitive and matches part of the style name, so "Bold Italic" gives SemiBold
    // and "Italic" gives Regular. The height of 12 has no effect on the result, since only the
    // typeface is taken from the font.
    const bool bold = font.getTypefaceStyle().contains ("Bold");
    return fontFor (bold ? FontStyle::semiBold : FontStyle::regular, 12.0f).getTypefacePtr();
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (palette (Palette::well));
    g.fillRoundedRectangle (nonNegative (0.0f, 0.0f, (float) width, (float) height), 4.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child component of the editor.
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (palette (Palette::text, focused ? 0x5c : 0x18));
    g.drawRoundedRectangle (nonNegative (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 4.0f, 1.0f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    fillAndOutline (g, width, height, 6.0f);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (palette (Palette::text, 0x18));
        g.fillRect (nonNegative (area.getX() + 10, area.getY() + area.getHeight() / 2, area.getWidth() - 20, 1));
        return;
    }

    // An inactive item gets no highlight even under the pointer, so it does not look clickable.
    if (isHighlighted && isActive)
    {
        g.setColour (palette (Palette::text, 0x12));
        g.fillRoundedRectangle (nonNegative ((float) area.getX() + 4.0f, (float) area.getY() + 1.0f,
                                             (float) area.getWidth() - 8.0f, (float) area.getHeight() - 2.0f),
                                4.0f);
    }

    const float centreY = (float) area.getY() + (float) area.getHeight() / 2.0f;
    if (isTicked)
    {
        g.setColour (palette (Palette::accent));
        // The dot spans 6.5 to 11.5 from the left edge, inside the 14 pixel margin, so ticked and
        // unticked labels start at the same place.
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ (float) area.getX() + 9.0f, centreY }));
    }

    const auto textArea = nonNegative (area.getX() + 14, area.getY(), area.getWidth() - 28, area.getHeight());
    g.setColour (palette (isActive ? Palette::text : Palette::textMuted));
    g.setFont (fontFor (FontStyle::regular, 14.0f));
    // One line only: a label too long for the row is squeezed, then shortened with an ellipsis.
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (palette (Palette::textMuted));
        g.setFont (fontFor (FontStyle::regular, 11.5f, 0.01f));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // The x of the arrow's tip; its two arms start 4 pixels to the left, 4 above and 4 below
        // the row's centre.
        const float right = (float) (area.getX() + area.getWidth() - 16);
        juce::Path chevron;
        chevron.startNewSubPath (right - 4.0f, centreY - 4.0f);
        chevron.lineTo (right, centreY);
        chevron.lineTo (right - 4.0f, centreY + 4.0f);
        g.setColour (palette (Palette::textMuted));
        g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    // The framework measures item widths with this font, so it must stay the same as the label
    // font in `drawPopupMenuItem`, or rows come out too narrow or too wide.
    return fontFor (FontStyle::regular, 14.0f);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return 6;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto font = tooltipFont();
    // The cast drops the fraction of a pixel; the 4 pixels by which the padding of 24 exceeds the
    // 20 of side margins make up for it, so a short tip still fits on one line.
    const int textWidth = (int) font.getStringWidthFloat (tipText);
    const int width = std::min (textWidth, 296) + 24;
    // Lines broken at words hold less than 300 pixels each: a long tip gets the lines it needs.
    const int lines = std::max (textWidth / 300 + 1, PathText::wrap (tipText, font, (float) (width - 20)).size());
    // Makes the box 12 higher than its lines, which is the 6 above and below that `drawTooltip`
    // takes off. A tip 700 wide gives width 296 + 24 = 320, at least 700 / 300 + 1 = 3 lines and
    // height 16 * 2 + 28 = 60, leaving 48 for three lines of 16.
    const int height = tooltipLineHeight * (lines - 1) + 28;
    // The inner maximum keeps the upper limit from falling below the lower one when the box is
    // wider than the area; the box then starts at the area's left edge. In an area from 0 to 800,
    // a box 320 wide with the pointer at 790 moves from 630 back to 480.
    const int x = juce::jlimit (parentArea.getX(), parentArea.getX() + std::max (0, parentArea.getWidth() - width),
                                screenPos.x - width / 2);
    const int y = juce::jlimit (parentArea.getY(), parentArea.getY() + std::max (0, parentArea.getHeight() - height),
                                screenPos.y + 18);
    return { x, y, std::min (width, parentArea.getWidth()), std::min (height, parentArea.getHeight()) };
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    fillAndOutline (g, width, height, 4.0f);
    g.setColour (palette (Palette::textSoft));
    const auto font = tooltipFont();
    g.setFont (font);
    // Every word whole, however long the tip: the framework's fitted text would squeeze it and cut
    // words apart once it runs past a few lines.
    const auto area = nonNegative (10.0f, 6.0f, (float) width - 20.0f, (float) height - 12.0f);
    // The width here is the box's less 20, as in `getTooltipBounds`, so the breaks match the lines
    // counted there unless the box was cut to its parent area.
    const auto lines = PathText::wrap (text, font, area.getWidth());
    const auto pitch = (float) tooltipLineHeight;
    // Centres the whole block of lines, then keeps its top row as the first line's rectangle. When
    // the box was cut too low, the block runs over equally at top and bottom.
    auto line = area.withSizeKeepingCentre (area.getWidth(), pitch * (float) lines.size()).withHeight (pitch);
    for (const auto& words : lines)
    {
        g.drawText (words, line, juce::Justification::centredLeft, false);
        line.translate (0.0f, pitch);
    }
}

void LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (palette (Palette::overlay));
    g.fillPath (path);
    g.setColour (palette (Palette::text, 0x2b));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int LookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 14;
}

float LookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 8.0f;
}

juce::Font LookAndFeel::fontFor (int style, float height, float kerning)
{
    const auto& faces = typefaceStore().faces;
    // The range check comes before the cast, so a negative number selects Regular instead of
    // becoming a huge index.
    const auto& face = faces[(size_t) (style >= 0 && style < faceCount ? style : FontStyle::regular)];
    return juce::Font (face).withHeight (height).withExtraKerningFactor (kerning);
}

// Calling this early moves the cost of reading the faces away from the first text drawn.
void LookAndFeel::loadFonts()
{
    (void) typefaceStore();
}

} // namespace rev::ui
