#pragma once

#include <juce_graphics/juce_graphics.h>

#include <stdexcept>
#include <string>

namespace rev::masks
{

/** A mask source that cannot be read or drawn; the message names the line. */
struct MaskSourceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** One mask drawn from its source text: a white shape on a transparent image, the shape in alpha.

    The source is one command a line (blank lines and lines starting with '#' are skipped); numbers
    are in the image's pixels, angles in degrees clockwise from twelve o'clock:

        size <width> <height>                          the image; first, once
        text <style> <left|centre|right> <x> <y> <w> <h> <words...>
                                                       words in an Archivo face (0..4 as the views'
                                                       text styles), their ink fitted into the box
                                                       without distortion, centred vertically
        ring <cx> <cy> <radius> <thickness>            a circle outline
        arc <cx> <cy> <radius> <thickness> <from> <to> an open arc with round ends
        line <x1> <y1> <x2> <y2> <thickness>           a line with round ends
        path <svg path data...>                        a filled outline

    Throws MaskSourceError for an unknown command, a missing or bad number, a size outside 1..8192
    or drawing before the size. Any thread; uses no display. */
juce::Image drawMaskSource (const std::string& sourceText);

} // namespace rev::masks
