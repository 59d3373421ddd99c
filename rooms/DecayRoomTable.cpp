/*
 * Holds the fixed data from which default rooms are picked, and the rules that lead into it. A
 * decay time becomes a class through decayClassOf, a part becomes an ordered list of families
 * through preferredFamilies, and the two together select rows of the table; the room lists serve
 * as a fallback when that search finds nothing. The table and the lists are function statics built
 * on first use and handed out as const references, so callers share one copy that stays valid and
 * unchanged.
 */
#include "rooms/DecayRoomTable.h"

#include <algorithm>
#include <iterator>

namespace rev
{
namespace
{
// A plain form of DecayRoom that can be constexpr, which a row holding a juce::String could not.
// The family is missing here because decayRoomTable derives it from the id.
struct Row
{
    // Kept as data because it does not follow from t60 in each row: the two rooms of 2.3 s are
    // stored in class 6, while decayClassOf (2.3f) returns 7. Recomputing it would move them to
    // another class and change which rooms a search finds.
    std::int32_t decayClass;
    const char* id;
    float t60;
};

// Rows rise by t60, and the order matters for ties: closestRoomByDecay replaces its best room only
// for a strictly smaller distance, so of two equally close rooms the earlier row wins. Glassy
// Small Ambience and Tank, both 0.52 s in class 2, are such a pair when the catalogue gives no
// decay time for either. Not each class has each family: class 0 holds only Ambience and Rooms,
// and Springs appear only in class 9.
constexpr Row kRows[] = {
    { 0, "Ambience/Spring", 0.24f },
    { 0, "Ambience/Wood", 0.25f },
    { 0, "Rooms/Tight Space", 0.27f },
    { 0, "Ambience/Tape", 0.29f },
    { 1, "Ambience/Stage", 0.32f },
    { 1, "Ambience/Shimmering Ambience", 0.35f },
    { 1, "Ambience/Open Ambience", 0.39f },
    { 1, "Rooms/Foyer", 0.42f },
    { 1, "Ambience/Vocal Ambience", 0.43f },
    { 2, "Ambience/Impact", 0.48f },
    { 2, "Ambience/Glassy Small Ambience", 0.52f },
    { 2, "Ambience/Tank", 0.52f },
    { 2, "Ambience/Wide Ambience", 0.53f },
    { 2, "Rooms/Vocal Room", 0.62f },
    { 2, "Rooms/Drum Booth", 0.63f },
    { 2, "Ambience/Bright Small Ambience", 0.63f },
    { 3, "Ambience/Glassy Wide Ambience", 0.7f },
    { 3, "Rooms/Soft Room", 0.76f },
    { 3, "Rooms/Box Room", 0.81f },
    { 3, "Rooms/Library", 0.81f },
    { 3, "Rooms/Very Small Room", 0.84f },
    { 3, "Ambience/Glassy Studio Ambience", 0.87f },
    { 4, "Rooms/Medium Space", 0.94f },
    { 4, "Rooms/Mono Drums", 0.97f },
    { 4, "Plates/Drum Plate", 1.04f },
    { 4, "Plates/Brushed Steel", 1.07f },
    { 4, "Halls/Music Hall", 1.1f },
    { 4, "Plates/Crisp Plate", 1.14f },
    { 4, "Rooms/Chamber Recital", 1.14f },
    { 4, "Plates/Bright Vocal Plate", 1.18f },
    { 4, "Halls/Church", 1.2f },
    { 4, "Halls/Studio Hall", 1.21f },
    { 4, "Rooms/Large Chamber", 1.22f },
    { 4, "Rooms/Cafe", 1.24f },
    { 5, "Plates/Vocal Plate", 1.27f },
    { 5, "Halls/Concert Hall", 1.35f },
    { 5, "Plates/Strings Plate", 1.36f },
    { 5, "Rooms/Wood House", 1.36f },
    { 5, "Plates/Glassy Studio Plate", 1.37f },
    { 5, "Plates/Brass Section", 1.48f },
    { 5, "Plates/Glassy Vocal Plate", 1.5f },
    { 5, "Halls/Banquet Hall", 1.51f },
    { 5, "Halls/Ballroom", 1.54f },
    { 5, "Halls/Vocal Hall", 1.56f },
    { 5, "Plates/Classic Plate", 1.57f },
    { 5, "Halls/Passage Down", 1.58f },
    { 5, "Plates/Bright Classic Plate", 1.6f },
    { 5, "Plates/Pop Plate", 1.6f },
    { 5, "Plates/Slapping", 1.6f },
    { 5, "Plates/Mix Plate", 1.64f },
    { 5, "Halls/Small Church", 1.68f },
    { 5, "Halls/Medium Hall", 1.69f },
    { 5, "Rooms/Ensemble Room", 1.69f },
    { 6, "Plates/Glassy Medium Plate", 1.71f },
    { 6, "Rooms/Alive Chamber", 1.76f },
    { 6, "Halls/Town Hall", 1.77f },
    { 6, "Halls/Quartet", 1.81f },
    { 6, "Halls/Vox Hall", 1.81f },
    { 6, "Rooms/Barn", 1.82f },
    { 6, "Rooms/Fat Chamber", 1.82f },
    { 6, "Plates/Bright Long Plate", 1.89f },
    { 6, "Halls/Concourse", 1.91f },
    { 6, "Plates/Bright Rich Plate", 1.92f },
    { 6, "Plates/Silky Plate", 1.92f },
    { 6, "Rooms/Drum Chamber", 2.03f },
    { 6, "Rooms/Piano Room", 2.07f },
    { 6, "Halls/Wideness", 2.09f },
    { 6, "Halls/Glass Atrium", 2.21f },
    { 6, "Plates/Big Plate", 2.24f },
    { 6, "Halls/Canyon Drums", 2.24f },
    { 6, "Rooms/Soundstage", 2.25f },
    { 6, "Rooms/Empty Chamber", 2.3f },
    { 6, "Rooms/Plant Room", 2.3f },
    { 7, "Halls/Horns", 2.32f },
    { 7, "Halls/Ivory Hall", 2.32f },
    { 7, "Halls/Reverie", 2.47f },
    { 7, "Plates/Multiplate", 2.52f },
    { 7, "Plates/Satin Snare", 2.54f },
    { 7, "Plates/Wide Plate", 2.64f },
    { 7, "Plates/Rich Plate", 2.67f },
    { 7, "Plates/Bright Brass", 2.71f },
    { 7, "Plates/Orchestral Plate", 2.81f },
    { 7, "Halls/Great Hall", 2.83f },
    { 7, "Plates/Clean Long Plate", 2.87f },
    { 7, "Rooms/Folk Room", 2.87f },
    { 7, "Plates/Wave Plate", 3.03f },
    { 7, "Plates/Slow Plate", 3.13f },
    { 7, "Halls/Amphitheater", 3.13f },
    { 8, "Plates/Glassy Huge Plate", 3.33f },
    { 8, "Halls/Abbey", 3.38f },
    { 8, "Halls/Grand Cathedral", 3.42f },
    { 8, "Halls/Country Voice", 3.84f },
    { 8, "Halls/Bright Hall", 3.88f },
    { 8, "Plates/Bright Big Plate", 3.98f },
    { 8, "Halls/Temple", 4.0f },
    { 8, "Plates/Polished Brass", 4.11f },
    { 8, "Halls/Gym", 4.15f },
    { 8, "Halls/Long Church", 4.25f },
    { 8, "Halls/Cloister", 4.27f },
    { 8, "Plates/Epic Plate", 4.37f },
    { 9, "Special FX/Big Swell", 4.55f },
    { 9, "Springs/Fat Spring", 4.6f },
    { 9, "Halls/Mausoleum", 4.7f },
    { 9, "Plates/Freeze", 4.87f },
    { 9, "Halls/Reverb Ramp", 4.97f },
    { 9, "Halls/Darkness", 5.12f },
    { 9, "Plates/Antique Plate", 5.15f },
    { 9, "Halls/Ice Castle", 5.35f },
    { 9, "Springs/Wet Spring", 5.6f },
    { 9, "Halls/Vast Hall", 5.75f },
    { 9, "Halls/Breathing Canyon", 6.44f },
    { 9, "Plates/Clean Endless Plate", 6.69f },
};

// Takes the text before the first slash and uses its position in the list as the enum value, so
// "Special FX/Big Swell" gives index 5, specialFx.
RoomFamily familyOf (const juce::String& id)
{
    // The order must match the numbers of RoomFamily. A prefix that is not listed, or is spelled
    // in another case, gives -1, which is RoomFamily::any; such a row would then be found only by
    // a search without a family filter.
    static const juce::StringArray names { "Ambience", "Rooms", "Plates", "Halls", "Springs", "Special FX" };
    return static_cast<RoomFamily> (names.indexOf (id.upToFirstOccurrenceOf ("/", false, false)));
}
} // namespace

const std::vector<DecayRoom>& decayRoomTable()
{
    // The initialiser of a function static runs once even when several threads arrive together, so
    // the rows need no lock. Later calls just return the finished vector.
    static const std::vector<DecayRoom> table = [] {
        std::vector<DecayRoom> rows;
        for (const auto& row : kRows)
            rows.push_back ({ row.decayClass, row.id, familyOf (row.id), row.t60 });
        return rows;
    }();
    return table;
}

// The class is the number of lower bounds that are not above t60: 1.5 s passes 0.3, 0.45, 0.65,
// 0.9 and 1.25 and so gives 5. Zero and negative times give 0.
int decayClassOf (float t60)
{
    // Must stay in rising order for the binary search. Nine bounds make ten classes, and they have
    // to agree with the classes stored in kRows, because a search compares the two for equality.
    constexpr float lowerBounds[] = { 0.3f, 0.45f, 0.65f, 0.9f, 1.25f, 1.7f, 2.3f, 3.2f, 4.5f };
    // upper_bound rather than lower_bound puts a time equal to a bound into the higher class: 0.3f
    // gives 1, not 0.
    return static_cast<int> (std::upper_bound (std::begin (lowerBounds), std::end (lowerBounds), t60) - std::begin (lowerBounds));
}

// The order is a ranking: roomForDecay tries one family after the other within a single decay
// class and stops at the first that yields a room. When none does, it searches the class again
// without a family filter.
std::vector<RoomFamily> preferredFamilies (int part)
{
    using F = RoomFamily;
    switch (part)
    {
        // Class 0 has neither Plates nor Halls, so a vocal decay below 0.3 s is matched through
        // the unfiltered search.
        case 0: return { F::plates, F::halls };
        case 1: return { F::rooms, F::plates };
        // Neither family has rows in classes 8 and 9, so for bass a decay from 3.2 s upwards also
        // ends in the unfiltered search.
        case 2: return { F::rooms, F::ambience };
        // Springs can match only from 4.5 s upwards, as their rows are all in class 9; for shorter
        // decays the search moves on to Rooms.
        case 3: return { F::springs, F::rooms, F::plates };
        case 4: return { F::halls, F::rooms };
        default: return { F::halls, F::plates };
    }
}

// Indexed by part in the order preferredFamilies uses. The names need not occur in kRows;
// chooseDefaultRoom looks the chosen one up in the library before using it.
const std::array<juce::StringArray, 6>& defaultRoomLists()
{
    // The length of a list decides its result. The 18 vocal entries give index 9, Plates/Glassy
    // Vocal Plate, and the 12 bass entries index 6, Rooms/Live Room. Dropping the last vocal entry
    // would move the choice to index 8, Rooms/Nice Vocal, so edit or reorder these with care.
    static const std::array<juce::StringArray, 6> lists { {
        { // vocals
          "Ambience/Booth Ambience", "Ambience/Vocal Ambience", "Rooms/Vocal Room",
          "Ambience/Bright Vocal Ambience", "Rooms/Small Vocal", "Plates/Bright Vocal Plate",
          "Plates/Vocal Plate", "Halls/Vocal Hall", "Rooms/Nice Vocal", "Plates/Glassy Vocal Plate",
          "Rooms/Vocal Chamber", "Plates/Ballad Plate", "Halls/Vox Hall", "Plates/Silky Plate",
          "Plates/Rich Plate", "Plates/Vocal Ballad", "Halls/Country Voice", "Halls/Choir Loft" },
        { // drums
          "Ambience/Drum Booth Close", "Ambience/Perc Ambience", "Rooms/Drum Room", "Rooms/Drum Booth",
          "Ambience/Drum Ambience", "Rooms/Backbeat", "Rooms/Studio Room", "Halls/Drum Hall",
          "Ambience/Glassy Drum Ambience", "Rooms/Mono Drums", "Plates/Drum Plate",
          "Rooms/Dual Drums Chamber", "Rooms/Band Room", "Rooms/Perc Room", "Rooms/Kit Chamber",
          "Rooms/Drum Chamber", "Halls/Canyon Drums" },
        { // bass
          "Ambience/Close Ambience", "Ambience/Tight Ambience", "Ambience/Compact Room",
          "Ambience/Dry Ambience", "Rooms/Small Room", "Ambience/Studio Ambience", "Rooms/Live Room",
          "Ambience/Small Ambience", "Rooms/Studio Room", "Ambience/Medium Ambience", "Rooms/Medium Chamber",
          "Rooms/Medium Room" },
        { // guitar
          "Ambience/Tight Ambience", "Ambience/Blues Guitar", "Rooms/Guitar Room", "Rooms/Guitar Studio",
          "Ambience/Guitar Ambience", "Plates/Guitar Plate", "Rooms/Studio Room", "Rooms/Session Room",
          "Rooms/Amp Room", "Rooms/Medium Chamber", "Halls/Studio Hall", "Halls/Medium Hall",
          "Rooms/Medium Room", "Plates/Studio Plate", "Halls/Large Hall", "Rooms/Large Room",
          "Halls/Grand Hall" },
        { // piano
          "Ambience/Studio Ambience", "Ambience/Keys Ambience", "Rooms/Recital Room", "Rooms/Keys Room",
          "Plates/Keys Plate", "Rooms/Chamber Recital", "Rooms/Studio Chamber", "Halls/Concert Hall",
          "Halls/Medium Hall", "Halls/Walnut Hall", "Halls/Auditorium", "Halls/Large Hall",
          "Rooms/Piano Room", "Halls/Grand Hall", "Halls/Keys Hall", "Halls/Piano Hall",
          "Halls/Symphony Hall" },
        { // other
          "Ambience/Natural Ambience", "Ambience/Studio Ambience", "Rooms/Studio Room",
          "Ambience/Medium Ambience", "Plates/Medium Plate", "Halls/Studio Hall", "Plates/Strings Plate",
          "Halls/Hall", "Plates/Mix Plate", "Plates/Studio Plate", "Halls/Orchestra Hall",
          "Halls/Large Hall", "Rooms/Strings Room", "Halls/Strings Hall", "Halls/Great Hall",
          "Halls/Symphony Hall" },
    } };
    return lists;
}

} // namespace rev
