/*
 * Checks three pure functions behind the room list: the distance between two rooms, the parsing
 * and matching of a search text, and the score that ranks a match by name. Entries are built in
 * memory, so no library, pack or display is involved. Each test walks a table of cases, and a
 * trace carrying the case's name or text tells which row failed. The distance cases start from two
 * equal rooms and change one or both before measuring, so the expected number belongs to that
 * change.
 */
#include "rooms/IrInfo.h"
#include "ui/views/rooms/RoomDistance.h"
#include "ui/views/rooms/RoomQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// The name is the part of the id after its last slash, so "Halls/Candidate" is called "Candidate".
// The envelope falls by 0.8 a step from 0, the same for both rooms of a case, and adds no distance
// until a case changes it.
rev::IrInfo room (const char* id, const char* family, float rt60, float brightness)
{
    rev::IrInfo entry;
    entry.id = id;
    entry.family = family;
    entry.name = juce::String (id).fromLastOccurrenceOf ("/", false, false);
    entry.rt60 = rt60;
    entry.brightness = brightness;
    entry.hasEnvelope = true;
    for (size_t j = 0; j < entry.envelope.size(); ++j)
        entry.envelope[j] = -0.8f * static_cast<float> (j);
    return entry;
}

// Fills the vector with a version and plain values, then lets `change` overwrite some. The change
// comes last so that it can also replace the version. An empty std::function would throw when
// called, hence the test before the call.
void giveFeatures (rev::IrInfo& entry, const std::function<void (std::vector<float>&)>& change = {})
{
    entry.features.assign (rev::IrInfo::featureCount + 1, 0.5f);
    entry.features[0] = 1.0f;
    // Values 68 to 87 are the 20 level steps. They start at -20, above the -60 under which a step
    // can drop out of the comparison.
    for (int i = 68; i <= 87; ++i)
        entry.features[(size_t) i + 1] = -20.0f;
    if (change)
        change (entry.features);
}

/** Value i of the 89 features (index 0 of the vector is the version). */
float& feature (std::vector<float>& vector, int i)
{
    return vector[(size_t) i + 1];
}
} // namespace

TEST (RoomDistance, WeighsFeaturesOrFallsBackOnTheDescriptors)
{
    struct Case
    {
        const char* name;
        std::function<void (rev::IrInfo& candidate, rev::IrInfo& reference)> make;
        double expected;
    };
    // The cases without usable features on both sides show the fallback's parts: 0.35 for another
    // family, 4.0 for twice the decay, 1.0 for 10 dB of envelope. A shared id gives -1, below the
    // 0 of a different room that measures the same, so a room sorts ahead of its equals.
    const Case cases[] = {
        { "one family, equal decay, brightness and envelope, no features", [] (auto&, auto&) {}, 0.0 },
        { "the room with itself", [] (auto& c, auto& r) { c.id = r.id; }, -1.0 },
        { "another family", [] (auto& c, auto&) { c.family = "Plates"; }, 0.35 },
        { "twice the decay", [] (auto& c, auto&) { c.rt60 = 3.0f; }, 4.0 },
        { "brightness under 500 Hz counts as 500", [] (auto& c, auto& r) { c.brightness = 100.0f; r.brightness = 400.0f; }, 0.0 },
        { "an envelope 10 dB apart everywhere", [] (auto& c, auto&) { for (auto& v : c.envelope) v -= 10.0f; }, 1.0 },
        { "an envelope on one side only is left out", [] (auto& c, auto&) { c.hasEnvelope = false; c.envelope.fill (-50.0f); }, 0.0 },
        { "features on one side only: the fallback", [] (auto& c, auto&) { giveFeatures (c); c.rt60 = 3.0f; }, 4.0 },
        { "features of another version: the fallback", [] (auto& c, auto& r) { giveFeatures (c); giveFeatures (r); c.features[0] = 2.0f; }, 0.0 },
        { "equal features", [] (auto& c, auto& r) { giveFeatures (c); giveFeatures (r); c.family = "Plates"; }, 0.0 },
        { "overall decay 1 against e^-0.05",
          [] (auto& c, auto& r) {
              // The two decays lie 0.05 apart in natural logarithm. The expected value takes that
              // as one unit: log1p (1) is ln 2, and the root of ln 2 squared over 7.6 is about
              // 0.251.
              giveFeatures (c, [] (auto& f) { feature (f, 7) = 1.0f; });
              giveFeatures (r, [] (auto& f) { feature (f, 7) = std::exp (-0.05f); });
          },
          std::sqrt (std::log (2.0) * std::log (2.0) / 7.6) },
        { "level steps below -60 on both sides are left out",
          [] (auto& c, auto& r) {
              giveFeatures (c, [] (auto& f) { feature (f, 70) = -70.0f; });
              giveFeatures (r, [] (auto& f) { feature (f, 70) = -90.0f; });
          },
          0.0 },
        { "a level step 2 dB apart among 20",
          [] (auto& c, auto& r) {
              // One of 20 steps differs by 2 dB, which counts as one unit. The root mean square is
              // sqrt (1/20), about 0.224, log1p makes it 0.202, and with weight 0.9 over 7.6 the
              // distance is about 0.069.
              giveFeatures (c, [] (auto& f) { feature (f, 70) = -22.0f; });
              giveFeatures (r);
          },
          std::sqrt (0.9 * std::pow (std::log1p (std::sqrt (1.0 / 20.0)), 2.0) / 7.6) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto candidate = room ("Halls/Candidate", "Halls", 1.5f, 6000.0f);
        auto reference = room ("Halls/Reference", "Halls", 1.5f, 6000.0f);
        c.make (candidate, reference);
        EXPECT_NEAR (rev::ui::roomDistance (candidate, reference), c.expected, 1e-5);
    }
}

TEST (RoomQuery, ReadsWordsPhrasesAndTheFavouriteWords)
{
    struct Case
    {
        const char* text;
        bool favouritesTab;
        juce::StringArray words;
        bool favouritesOnly;
    };
    // Words come out in lower case, and a quoted phrase stays one entry. A blank phrase vanishes,
    // and a quote left open runs to the end of the text. "fav", "favorites" and "starred" set the
    // flag and leave the list, while "favourite" stays a word to search for.
    const Case cases[] = {
        { "Big  HALL", false, { "big", "hall" }, false },
        { "hall \"Bright Plate\" wide", false, { "hall", "bright plate", "wide" }, false },
        { "   ", false, {}, false },
        { "\" \" hall", false, { "hall" }, false },
        { "fav plate favorites", false, { "plate" }, true },
        { "starred", false, {}, true },
        { "hall", true, { "hall" }, true },
        { "favourite", false, { "favourite" }, false },
        { "\"short drum", false, { "short drum" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto query = rev::ui::RoomQuery::parse (c.text, c.favouritesTab);
        EXPECT_EQ (query.words, c.words);
        EXPECT_EQ (query.favouritesOnly, c.favouritesOnly);
    }
    const auto query = rev::ui::RoomQuery::parse ("\"bright plate\"");
    EXPECT_TRUE (query.matches ("bright plate plates bright airy"));
    EXPECT_FALSE (query.matches ("plate bright steel plates bright airy"));
    EXPECT_TRUE (rev::ui::RoomQuery {}.matches ("anything"));
}

TEST (RoomQuery, RelevanceRewardsTheStartOfTheNameThenOfAWord)
{
    struct Case
    {
        const char* name;
        juce::StringArray words;
        float score;
    };
    // Lower is better, and the words add up: "concert" opens the name for -3 and "hall" opens a
    // later word for -2, together -5.
    const Case cases[] = {
        { "Hall of Mirrors", { "hall" }, -3.0f }, { "Concert Hall", { "hall" }, -2.0f }, { "Schallkammer", { "hall" }, -1.0f },
        { "Cathedral", { "hall" }, 0.0f },        { "Concert Hall", { "concert", "hall" }, -5.0f }, { "Concert Hall", {}, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::IrInfo entry;
        entry.name = c.name;
        EXPECT_EQ (rev::ui::relevanceScore (entry, c.words), c.score);
    }
}
