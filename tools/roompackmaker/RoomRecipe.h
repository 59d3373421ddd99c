#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace roompack
{

/** How a room's level runs over time. */
enum class Reverse
{
    no,      // a sound, early reflections, then a decaying tail
    swell,   // no direct sound: the tail rises to a late peak, then decays
    yes,     // the plain room played backwards after its pre-delay
};

/** One synthetic room of a pack. The same recipe gives the same samples. */
struct RoomRecipe
{
    std::string family;
    std::string name;
    double rt60 = 1;           // target decay time, seconds
    double length = 0;         // seconds; 0 chooses one from the decay time and pre-delay
    uint64_t seed = 1;
    double brightness = 0.5;   // 0 dark (high frequencies die fast) to 1 bright
    double width = 0.7;        // 0 the same in both channels to 1 unrelated channels
    double predelayMs = 0;
    Reverse reverse = Reverse::no;

    std::string id() const { return family + "/" + name; }
};

/** A recipe as text, one room a line, fields separated by "|" (blanks around them are dropped):
        family | name | rt60 | length | seed | brightness | width | predelayMs | reverse
    with reverse "no", "swell" or "yes". Blank lines and lines starting with "#" are skipped. */
std::vector<RoomRecipe> parseRecipe (const std::string& text);

/** The text parseRecipe reads back into the same recipe, with a heading comment. */
std::string formatRecipe (const std::vector<RoomRecipe>& rooms);

/** Throws std::invalid_argument naming the room and the first value the maker can't make: an empty or
    "|"-holding family or name, a name with "/" in the family, a decay time outside 0.05..30 s, a
    negative length or pre-delay, brightness or width outside 0..1, or one identifier twice. */
void checkRecipe (const std::vector<RoomRecipe>& rooms);

/** The demo pack: every room the default-room choice names (its fixed defaults, its six lists and the
    rows of its decay table), in its family, with the table's decay time as its target, and a few
    more, among them swelling and reversed rooms. Brightness, width and pre-delay follow the family
    and the words of the name; seeds count from 1. */
std::vector<RoomRecipe> demoRecipe();

} // namespace roompack
