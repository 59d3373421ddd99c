/*
 * Supplies room recipes from two sources, recipe text and the built-in demo tables, and checks
 * them. parseRecipe and formatRecipe are a pair: field order, separators and the words for
 * `reverse` must change in both together. parseRecipe judges only whether a line is well formed;
 * ranges and duplicate identifiers are left to checkRecipe, which has to run before rooms are
 * made. demoRecipe derives each room's character from its identifier, so renaming a demo room can
 * change its sound.
 */
#include "tools/roompackmaker/RoomRecipe.h"

#include "tools/roompackmaker/DemoRooms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace roompack
{
namespace
{
std::string trimmed (const std::string& text)
{
    // "\r" is among the blanks so that files with Windows line ends read the same. For " a b " the
    // first kept index is 1 and the last 3, which gives a length of 3.
    const auto first = text.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr (first, text.find_last_not_of (" \t\r") - first + 1);
}

/** The shortest text that reads back to exactly `value` (0.24, not 0.23999999999999999). */
std::string shortestText (double value)
{
    // 32 characters are enough: the shortest exact form of a double takes at most 24.
    char text[32];
    const auto written = std::to_chars (text, text + sizeof text, value);
    return std::string (text, written.ptr);
}

double numberField (const std::string& text, int line, const char* what)
{
    size_t used = 0;
    double value = 0;
    try
    {
        value = std::stod (text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // The whole field must be a number, so "1.5s" is refused. std::stod also accepts "inf" and
    // "nan", which the finiteness test turns away.
    if (used == 0 || used != text.size() || ! std::isfinite (value))
        throw std::invalid_argument ("recipe line " + std::to_string (line) + ": " + what + " \"" + text + "\" is not a number");
    return value;
}

// Accepts exactly the words that reverseText writes, in lower case.
Reverse reverseField (const std::string& text, int line)
{
    if (text == "no")
        return Reverse::no;
    if (text == "swell")
        return Reverse::swell;
    if (text == "yes")
        return Reverse::yes;
    throw std::invalid_argument ("recipe line " + std::to_string (line) + ": reverse is \"" + text + "\"; no, swell or yes");
}

const char* reverseText (Reverse reverse)
{
    return reverse == Reverse::swell ? "swell" : reverse == Reverse::yes ? "yes" : "no";
}

// Finds a word anywhere in the name, also inside a longer word, and case matters.
bool hasWord (const std::string& name, std::initializer_list<const char*> words)
{
    return std::any_of (words.begin(), words.end(), [&] (const char* word) { return name.find (word) != std::string::npos; });
}

/** A demo room's character from its family and the words of its name. */
RoomRecipe demoRoom (const std::string& id, double rt60, uint64_t seed)
{
    RoomRecipe room;
    // Splits at the first slash, so a name may hold further ones but a family can't: "Plates/Vocal
    // Plate" gives "Plates" and "Vocal Plate".
    const auto slash = id.find ('/');
    room.family = id.substr (0, slash);
    room.name = id.substr (slash + 1);
    room.rt60 = rt60;
    room.seed = seed;

    const std::map<std::string, std::pair<double, double>> families = {   // brightness, pre-delay ms
        { "Ambience", { 0.55, 1 } }, { "Rooms", { 0.5, 4 } },  { "Plates", { 0.7, 0 } },
        { "Halls", { 0.45, 18 } },   { "Springs", { 0.6, 6 } }, { "Special FX", { 0.5, 10 } },
    };
    const auto found = families.find (room.family);
    // A family missing from the table gets middle values, 0.5 and 5 ms, instead of an error.
    room.brightness = found != families.end() ? found->second.first : 0.5;
    room.predelayMs = found != families.end() ? found->second.second : 5;

    const auto& n = room.name;
    // Several words of one list count once, and a bright and a dark word cancel out. A bright
    // plate gets 0.7 + 0.25 = 0.95, a dark hall 0.45 - 0.25 = 0.2.
    if (hasWord (n, { "Bright", "Glassy", "Crisp", "Shimmering", "Polished", "Clean", "Ice" }))
        room.brightness += 0.25;
    if (hasWord (n, { "Dark", "Warm", "Fat", "Wood", "Antique", "Tape", "Walnut", "Velvet" }))
        room.brightness -= 0.25;
    room.brightness = std::clamp (room.brightness, 0.05, 0.95);
    // The first match wins, so "Mono" beats "Wide". A name with none of these words keeps the
    // recipe's default width of 0.7.
    if (hasWord (n, { "Mono" }))
        room.width = 0.05;
    else if (hasWord (n, { "Wide" }))
        room.width = 1;
    else if (hasWord (n, { "Tight", "Close", "Booth" }))
        room.width = 0.5;
    // Added to the family's pre-delay: a hall with one of these words gets 18 + 20 = 38 ms.
    if (hasWord (n, { "Cathedral", "Canyon", "Vast", "Gym", "Abbey", "Temple", "Mausoleum", "Amphitheater" }))
        room.predelayMs += 20;
    // Tested before "Reverse", so a name with both words becomes a swell.
    if (hasWord (n, { "Swell", "Ramp" }))
        room.reverse = Reverse::swell;
    else if (hasWord (n, { "Reverse" }))
        room.reverse = Reverse::yes;
    return room;
}
} // namespace

std::vector<RoomRecipe> parseRecipe (const std::string& text)
{
    std::vector<RoomRecipe> rooms;
    std::istringstream in (text);
    std::string line;
    // Counts skipped lines too, so the number in an error message is the line's place in the text.
    for (int number = 1; std::getline (in, line); ++number)
    {
        const auto content = trimmed (line);
        if (content.empty() || content.front() == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream parts (content);
        // An empty field between two separators counts, but nothing is read after a final "|": a
        // line that ends in one has no extra empty field.
        for (std::string field; std::getline (parts, field, '|');)
            fields.push_back (trimmed (field));
        if (fields.size() != 9)
            throw std::invalid_argument ("recipe line " + std::to_string (number) + " has " + std::to_string (fields.size())
                                         + " fields; a room has 9");
        RoomRecipe room;
        room.family = fields[0];
        room.name = fields[1];
        room.rt60 = numberField (fields[2], number, "rt60");
        room.length = numberField (fields[3], number, "length");
        const double seed = numberField (fields[4], number, "seed");
        // The seed is read as a double, which holds every whole number exactly up to 2^53, about
        // 9.007e15. The limit stays just below that, so the cast to an integer loses nothing.
        if (seed < 0 || seed != std::floor (seed) || seed > 9.0e15)
            throw std::invalid_argument ("recipe line " + std::to_string (number) + ": seed \"" + fields[4] + "\" is no whole number");
        room.seed = static_cast<uint64_t> (seed);
        room.brightness = numberField (fields[5], number, "brightness");
        room.width = numberField (fields[6], number, "width");
        room.predelayMs = numberField (fields[7], number, "predelayMs");
        room.reverse = reverseField (fields[8], number);
        rooms.push_back (room);
    }
    return rooms;
}

std::string formatRecipe (const std::vector<RoomRecipe>& rooms)
{
    std::string text = "# family | name | rt60 s | length s (0: from the decay) | seed | brightness 0-1 | width 0-1 | predelay ms | reverse (no, swell, yes)\n";
    for (const auto& room : rooms)
    {
        const std::string fields[] = { room.family, room.name, shortestText (room.rt60), shortestText (room.length),
                                       std::to_string (room.seed), shortestText (room.brightness), shortestText (room.width),
                                       shortestText (room.predelayMs), reverseText (room.reverse) };
        // Comparing addresses picks out the first field, the only one without a separator before
        // it.
        for (const auto& field : fields)
            text += (&field == fields ? "" : " | ") + field;
        text += "\n";
    }
    return text;
}

void checkRecipe (const std::vector<RoomRecipe>& rooms)
{
    std::set<std::string> ids;
    for (const auto& room : rooms)
    {
        const auto fail = [&] (const std::string& what) { throw std::invalid_argument ("room \"" + room.id() + "\": " + what); };
        if (room.family.empty() || room.name.empty())
            fail ("a room needs a family and a name");
        // The family ends at the identifier's first "/", so a slash inside it would move the
        // split. "|" and line breaks would upset the recipe's text form.
        if (room.family.find_first_of ("/|\n") != std::string::npos || room.name.find_first_of ("|\n") != std::string::npos)
            fail ("a family holds no \"/\" or \"|\", a name no \"|\"");
        // The range tests here are negated as a whole so that NaN, for which every comparison is
        // false, fails them too.
        if (! (room.rt60 >= 0.05 && room.rt60 <= 30))
            fail ("the decay time must lie between 0.05 and 30 s");
        if (! (room.length >= 0 && room.length <= 60) || ! (room.predelayMs >= 0 && room.predelayMs <= 1000))
            fail ("the length lies between 0 and 60 s, the pre-delay between 0 and 1000 ms");
        if (! (room.brightness >= 0 && room.brightness <= 1) || ! (room.width >= 0 && room.width <= 1))
            fail ("brightness and width lie between 0 and 1");
        // Identifiers must be unique because a room is selected by its identifier alone.
        if (! ids.insert (room.id()).second)
            fail ("the identifier appears twice");
    }
}

std::vector<RoomRecipe> demoRecipe()
{
    std::vector<RoomRecipe> rooms;
    std::set<std::string> taken;
    const auto add = [&] (const DemoRoom& room) {
        // A repeated identifier is dropped and uses up no seed, so the seeds run 1, 2, 3 without
        // gaps. Inserting a room shifts the seeds of all rooms after it.
        if (taken.insert (room.id).second)
            rooms.push_back (demoRoom (room.id, room.rt60, rooms.size() + 1));
    };
    // The decay table goes first, so its decay time wins when the other list names the same room.
    for (const auto& room : decayTableRooms())
        add (room);
    for (const auto& room : otherDemoRooms())
        add (room);
    return rooms;
}

} // namespace roompack
