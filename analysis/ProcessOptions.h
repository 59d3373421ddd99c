#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rev
{

/** What one analysis run is to produce: one part of the six, or a mix of chosen parts, and at which
    strength. A plain value record that travels from the views through the session to the analysis
    job and the time estimates.

    Its text form (describe) is the system's stable name for a set of options: it ends the analysis
    result key, keys each recorded take's results and is stored in the saved plug-in state, so it must
    never change for a given record. */
struct ProcessOptions
{
    bool single = false;        // true: one part (stem); false: a mix of the parts in `parts`
    std::int32_t stem = 0;      // part index 0-5 of a single-part run; ignored in a mix run
    std::int32_t parts = 63;    // part mask of a mix run, bit 0 "vocals" ... bit 5 "other"; ignored when single
    std::int32_t strength = 2;  // 0 "low", 1 "medium", 2 "high", 3 "xhigh"

    static constexpr int partCountMax = 6;
    static constexpr int strengthCountMax = 4;

    /** The six part names in the system's part order. */
    static constexpr const char* partNames[partCountMax] = { "vocals", "drums", "bass", "guitar", "piano", "other" };

    /** The strength names by index. */
    static constexpr const char* strengthNames[strengthCountMax] = { "low", "medium", "high", "xhigh" };

    /** "single " and the part name, or "mix " and the names of the mask's parts joined by ","; then a
        blank and the strength name. A stem outside 0-5 gives no name; mask bits above bit 5 are
        ignored; the strength is clamped to 0-3. Never fails. */
    juce::String describe() const;

    /** Options from their saved text, the reverse of describe (older forms included): the text is
        split at every blank into words (two blanks in a row give an empty word). Fewer than three
        words give the defaults. Otherwise word 1 "single" (exactly) gives single mode, anything else
        mix; word 2 is split at "," into part names, each known name sets its bit in `parts` and the
        last one sets `stem` (none known: mask 63, stem 0); word 3 is the strength (strengthFromName);
        later words are ignored. Never fails. */
    static ProcessOptions fromText (const juce::String& text);

    /** The strength index of a name, exact and case-sensitive: "low" 0, "medium" 1, "high" and
        "full" 2, "xhigh" and "x-high" 3, anything else 2. */
    static int strengthFromName (const juce::String& name);

    /** The part index of a part name ("vocals" 0 ... "other" 5), exact and case-sensitive; -1 for
        anything else. */
    static int partFromName (const juce::String& name);

    /** The strength name of `index` clamped to 0-3. */
    static juce::String strengthName (int index);

    /** The six low bits of the part mask, in part order, as names joined by ",". */
    static juce::String maskNames (std::int32_t mask);

    /** How many parts a run makes: 1 when single, else the set bits among the mask's six low bits. */
    int partCount() const;
};

} // namespace rev
