#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** A typeface made from a TrueType file in memory with FreeType of its own, every glyph of the
    file's character map read at once, so that nothing of the framework's system font list is
    touched: the framework makes even a face from memory through that list, whose first use scans
    every font folder of the system and of the user (and waits for ever on a FIFO planted there).

    The glyphs are the file's outlines, advances and kerning pairs, scaled as the framework scales
    those of a system face (by the face's ascender minus its descender), so text looks and measures
    the same. The name and style are the file's family and style names. A character the file lacks
    is drawn as the file's missing-glyph shape (glyph 0), as the framework draws it with a face from
    memory; that glyph is added on first use, so, as with the framework's own faces, text is drawn
    on one thread at a time. */
class EmbeddedTypeface : public juce::CustomTypeface
{
public:
    /** The face in `data` (`size` bytes, read during the call only), or null when FreeType cannot
        read it. */
    static juce::Typeface::Ptr fromMemory (const void* data, std::size_t size);

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    EmbeddedTypeface() = default;

    juce::Path missingShape;
    float missingAdvance = 0.0f;
};

} // namespace rev::ui
