#pragma once

#include <juce_core/juce_core.h>

namespace rev
{
struct IrInfo;
}

namespace rev::ui
{

/** The words of a room search as the room browser reads the search field: lower case, split at
    blanks, a part in double quotes kept together as one word (the quotes dropped), words of nothing
    but white space dropped. The words "favorite", "favorites", "fav" and "starred" are taken out and
    instead ask for favourite rooms only. Pure; any thread. */
struct RoomQuery
{
    juce::StringArray words;
    bool favouritesOnly = false;

    /** The query of `text`; `favouritesTab` adds the word "favorite", as the Favorites tab always
        asks for favourites. */
    static RoomQuery parse (const juce::String& text, bool favouritesTab = false);

    /** Whether a lower-case search text holds every word (no words match everything). */
    bool matches (const juce::String& searchText) const;
};

/** How well the entry's name matches the query words, lower being better: per word −3 when the
    name begins with it, −2 when a later word of the name does, −1 when the name holds it elsewhere,
    0 when only the family or the tag words do. Pure; any thread. */
float relevanceScore (const IrInfo& entry, const juce::StringArray& words);

} // namespace rev::ui
