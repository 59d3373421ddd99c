/*
 * Splits the search text into words, tests them against a room's search text and scores how well
 * they fit its name. Matching and scoring expect the lower-case words that parse makes.
 */
#include "ui/views/rooms/RoomQuery.h"

#include "rooms/IrInfo.h"

namespace rev::ui
{
namespace
{
const char* const favouriteWords[] { "favorite", "favorites", "fav", "starred" };
}

RoomQuery RoomQuery::parse (const juce::String& text, bool favouritesTab)
{
    const auto source = favouritesTab ? text + " favorite" : text;
    juce::StringArray pieces;
    // The tokens still carry their quotes, so these are removed below: "large hall" dark gives the
    // words large hall and dark.
    pieces.addTokens (source.toLowerCase(), " ", "\"");
    RoomQuery query;
    for (const auto& piece : pieces)
    {
        const auto word = piece.removeCharacters ("\"");
        if (word.trim().isNotEmpty())
            query.words.add (word);
    }
    for (const auto* favourite : favouriteWords)
        if (query.words.contains (favourite))
        {
            // Taken out because matches would otherwise look for the word in the room's text.
            query.words.removeString (favourite);
            query.favouritesOnly = true;
        }
    return query;
}

bool RoomQuery::matches (const juce::String& searchText) const
{
    for (const auto& word : words)
        if (! searchText.contains (word))
            return false;
    return true;
}

float relevanceScore (const IrInfo& entry, const juce::StringArray& words)
{
    const auto name = entry.name.toLowerCase();
    float score = 0.0f;
    for (const auto& word : words)
    {
        if (word.isEmpty())
            continue;
        // Only the strongest of the three cases counts for a word.
        if (name.startsWith (word))
            score -= 3.0f;
        else if (name.contains (" " + word))
            score -= 2.0f;
        else if (name.contains (word))
            score -= 1.0f;
    }
    return score;
}

} // namespace rev::ui
