/*
 * Turns a small drawing script into an image. The text is cut into numbered lines of words; the
 * size line creates the image and each later line adds one white shape to it. Every shape command
 * first becomes an outline in image pixels, strokes included, so one fill call serves them all.
 * Errors in a line go through that line, which adds its number and throws, so the first bad line
 * ends the drawing and no image is returned.
 */
#include "tools/maskmaker/MaskSource.h"

#include "resources/ArchivoFaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace rev::masks
{
namespace
{
constexpr int largestSide = 8192;

struct Line
{
    int lineNumber;
    std::vector<std::string> words;

    [[noreturn]] void fail (const std::string& what) const
    {
        throw MaskSourceError ("mask source line " + std::to_string (lineNumber) + ": " + what);
    }

    // The command is word 0, so its arguments count from 1. Quoting words[0] needs no check
    // because linesOf keeps no line without words.
    float numberAt (size_t index) const
    {
        if (index >= words.size())
            fail ("'" + words[0] + "' needs more numbers");
        try
        {
            size_t used = 0;
            const float value = std::stof (words[index], &used);
            // stof stops at the first character it cannot use, so "12px" gives 12 with 2 of 4
            // characters used and is refused. It also reads "inf" and "nan", which isfinite keeps
            // out of the geometry.
            if (used == words[index].size() && std::isfinite (value))
                return value;
        }
        catch (const std::exception&)
        {
        }
        // Reached after a failed check or an exception from stof. It stands outside the try block
        // because MaskSourceError is a std::exception too, and the handler would swallow it.
        fail ("'" + words[index] + "' is not a number");
    }

    std::string rest (size_t from) const
    {
        if (from >= words.size())
            fail ("'" + words[0] + "' needs its text");
        std::string joined;
        for (size_t i = from; i < words.size(); ++i)
            joined += (i > from ? " " : "") + words[i];
        return joined;
    }
};

std::vector<Line> linesOf (const std::string& text)
{
    std::vector<Line> lines;
    std::istringstream in (text);
    std::string raw;
    // Skipped lines are counted too, so the number in a message matches the source text.
    for (int number = 1; std::getline (in, raw); ++number)
    {
        std::istringstream words (raw);
        Line line { number, {} };
        for (std::string word; words >> word;)
            line.words.push_back (word);
        // This tests the first word, not the first character of the raw line, so an indented '#'
        // also starts a comment.
        if (! line.words.empty() && line.words[0][0] != '#')
            lines.push_back (std::move (line));
    }
    return lines;
}

juce::Font faceFont (const Line& line, float style)
{
    const auto file = res::archivoFace ((int) style);
    // The cast cuts 1.5 to 1, which could name an existing face, so a fraction has to be refused
    // separately.
    if (file.data == nullptr || style != std::floor (style))
        line.fail ("no text style " + line.words[1]);
    return juce::Font (juce::Typeface::createSystemTypefaceFor (file.data, file.size)).withHeight (100.0f);
}

juce::Path textPath (const Line& line)
{
    const auto font = faceFont (line, line.numberAt (1));
    const auto& align = line.words.size() > 2 ? line.words[2] : std::string();
    if (align != "left" && align != "centre" && align != "right")
        line.fail ("the alignment is left, centre or right");
    const juce::Rectangle<float> box (line.numberAt (3), line.numberAt (4), line.numberAt (5), line.numberAt (6));

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::fromUTF8 (line.rest (7).c_str()), 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    const auto ink = path.getBounds();
    // Text without ink, such as a lone no-break space, would otherwise lead to a division by zero
    // in the scale.
    if (ink.isEmpty() || box.isEmpty())
        line.fail ("nothing to draw");

    // The smaller ratio fits the ink both ways: ink of 200 by 50 in a box of 100 by 40 gives min
    // (0.5, 0.8) = 0.5 and is drawn 100 by 25.
    const float scale = std::min (box.getWidth() / ink.getWidth(), box.getHeight() / ink.getHeight());
    const float width = ink.getWidth() * scale;
    const float left = align == "left" ? box.getX()
                       : align == "right" ? box.getRight() - width
                                          : box.getCentreX() - width / 2.0f;
    const float top = box.getCentreY() - ink.getHeight() * scale / 2.0f;
    // The ink is moved to the origin before scaling; otherwise its own offset would be scaled as
    // well and push the result away from left and top.
    path.applyTransform (juce::AffineTransform::translation (-ink.getX(), -ink.getY())
                             .scaled (scale)
                             .translated (left, top));
    return path;
}

juce::Path strokedArc (const Line& line, float fromDegrees, float toDegrees)
{
    const float cx = line.numberAt (1), cy = line.numberAt (2), radius = line.numberAt (3), thickness = line.numberAt (4);
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::degreesToRadians (fromDegrees),
                       juce::degreesToRadians (toDegrees), true);
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, arc);
    return outline;
}

juce::Path shapeOf (const Line& line)
{
    const auto& command = line.words[0];
    if (command == "text")
        return textPath (line);
    if (command == "ring")
        return strokedArc (line, 0.0f, 360.0f);
    if (command == "arc")
        return strokedArc (line, line.numberAt (5), line.numberAt (6));
    if (command == "line")
    {
        juce::Path stroke;
        stroke.startNewSubPath (line.numberAt (1), line.numberAt (2));
        stroke.lineTo (line.numberAt (3), line.numberAt (4));
        juce::Path outline;
        juce::PathStrokeType (line.numberAt (5), juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, stroke);
        return outline;
    }
    if (command == "path")
    {
        auto path = juce::Drawable::parseSVGPath (juce::String::fromUTF8 (line.rest (1).c_str()));
        if (path.isEmpty())
            line.fail ("the path draws nothing");
        return path;
    }
    line.fail ("unknown command '" + command + "'");
}
} // namespace

juce::Image drawMaskSource (const std::string& sourceText)
{
    juce::Image image;
    for (const auto& line : linesOf (sourceText))
    {
        if (line.words[0] == "size")
        {
            const float width = line.numberAt (1), height = line.numberAt (2);
            if (image.isValid())
                line.fail ("the size is given twice");
            // Checked on the floats, before the casts to int; whole numbers up to the limit are
            // exact in a float.
            if (width < 1 || height < 1 || width > largestSide || height > largestSide || width != std::floor (width)
                || height != std::floor (height))
                line.fail ("the size is whole pixels from 1 to " + std::to_string (largestSide));
            image = juce::Image (juce::Image::ARGB, (int) width, (int) height, true, juce::SoftwareImageType());
            continue;
        }
        if (! image.isValid())
            line.fail ("'size' comes first");
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.fillPath (shapeOf (line));
    }
    if (! image.isValid())
        throw MaskSourceError ("mask source: no 'size' line");
    return image;
}

} // namespace rev::masks
