/*
 * Checks how a result folder on disk becomes a StemSource, and how several sources are joined into
 * one for a clip. The first tests write folders through ResultFolder, load them with
 * StemSource::loadResults, and compare either the loaded fields or the code found in the error
 * text. The MapClip tests load such folders as pieces, pass them to StemSource::mapClip as
 * stretches, and check what the combined source takes from which piece. Folders owns the files and
 * must outlive the sources, so the tests declare it first. Parts are checked by index: vocals 0,
 * drums 1, bass 2.
 */
#include "session/DecayTracker.h"
#include "session/StemPrefetcher.h"
#include "session/StemSource.h"
#include "telemetry/ErrorCode.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

using rev::StemSource;
using testsupport::PartFiles;
using testsupport::ResultFolder;

namespace
{
// A low rate and short files keep the many folders written here cheap. The envelope sizes checked
// below depend on these two values.
constexpr int rate = 8000;
constexpr std::int64_t frames = 1200; // three envelope values

/** Result folders of one test, in a temporary folder removed at the end, once the decay tracker
    has finished with the sources loaded from them. */
class Folders
{
public:
    Folders() = default;
    Folders (const Folders&) = delete;
    // The body of a destructor runs before the members are destroyed, so the tracker is waited for
    // while the files still exist. Sources declared after this object in a test have already been
    // released by then.
    ~Folders() { rev::DecayTracker::instance().waitUntilIdleForTesting (60000); }

    ResultFolder make (const std::string& name) const { return ResultFolder ((root / name).string()); }
    juce::File file (const std::string& name) const { return juce::File ((root / name).string()); }

private:
    testsupport::TemporaryFolder temporary;
    // Has to stay below `temporary`: members are initialised in order of declaration, and this one
    // reads its path.
    std::filesystem::path root { temporary.path() };
};

std::vector<bool> presentOf (const StemSource& source)
{
    return std::vector<bool> (source.present.begin(), source.present.end());
}

// Compares identity, not content. The entries are weak references, so one whose source is gone
// locks to null and cannot match a live source.
bool registeredWithThePrefetcher (const std::shared_ptr<StemSource>& source)
{
    const auto entries = rev::StemPrefetcher::instance().entriesForTesting();
    return std::any_of (entries.begin(), entries.end(), [&] (const auto& entry) { return entry.lock() == source; });
}

/** A folder with "source.wav" and vocals at `rate`, and this meta.json text. */
void vocalsWithMeta (ResultFolder& folder, const std::string& meta)
{
    folder.source (rate, frames).part ("vocals", rate, frames).meta (meta);
}

// One row of the table: `make` fills an empty folder, then either the error code or `check`
// decides. Rows that fail leave `check` out, since it is not called for them.
struct LoadCase
{
    const char* name;
    std::function<void (ResultFolder&)> make;
    int errorCode; // 0: loads
    std::function<void (const StemSource&)> check = [] (const StemSource&) {};
};

// Built on the first call and kept for the rest of the run. The rows cover which files count as a
// part, then what is read from meta.json, then the failures that stop the load.
const std::vector<LoadCase>& loadCases()
{
    static const std::vector<LoadCase> cases = {
        { "only the vocals files", [] (ResultFolder& f) { f.source (rate, frames).part ("vocals", rate, frames); }, 0,
          [] (const StemSource& s) {
              EXPECT_TRUE (s.processed);
              EXPECT_EQ (presentOf (s), (std::vector<bool> { true, false, false, false, false, false }));
              // Each part has two readers, so those of part p start at 2 * p: vocals at 0 and 1,
              // drums at 2.
              EXPECT_NE (s.partReaders[0], nullptr);
              EXPECT_NE (s.partReaders[1], nullptr);
              EXPECT_EQ (s.restReader, nullptr);
              EXPECT_EQ (s.sampleRate, rate);
              EXPECT_EQ (s.length, frames);
              EXPECT_EQ (s.folder.getFileName(), "result");
              EXPECT_TRUE (s.envelopesReady);
              // The vocals envelopes are ready as soon as the load returns, while parts without
              // files and a missing rest.wav keep empty ones.
              EXPECT_EQ (s.dryEnvelopes[0].size(), 3u);
              EXPECT_EQ (s.roomEnvelopes[0].size(), 3u);
              EXPECT_TRUE (s.dryEnvelopes[1].empty());
              EXPECT_TRUE (s.restEnvelope.empty());
          } },
        { "every part and rest.wav",
          [] (ResultFolder& f) {
              f.source (rate, frames).rest (rate, frames);
              for (const char* key : { "vocals", "drums", "bass", "guitar", "piano", "other" })
                  f.part (key, rate, frames);
          },
          0,
          [] (const StemSource& s) {
              EXPECT_EQ (presentOf (s), std::vector<bool> (6, true));
              EXPECT_NE (s.restReader, nullptr);
              EXPECT_EQ (s.restEnvelope.size(), 3u);
              EXPECT_EQ (s.roomEnvelopes[5].size(), 3u);
          } },
        { "no part files", [] (ResultFolder& f) { f.source (rate, frames).rest (rate, frames); }, 107 },
        { "a part with only its dry file is skipped",
          [] (ResultFolder& f) { f.source (rate, frames).part ("vocals", rate, frames).part ("drums", rate, frames, PartFiles::dryOnly); }, 0,
          [] (const StemSource& s) {
              // A part needs both its dry and its room file. With one of them missing the part is
              // left out without an error, and the load goes on with the vocals.
              EXPECT_EQ (presentOf (s), (std::vector<bool> { true, false, false, false, false, false }));
              EXPECT_EQ (s.partReaders[2], nullptr);
              EXPECT_TRUE (s.dryEnvelopes[1].empty());
          } },
        { "only one file of each part", [] (ResultFolder& f) {
              // Two halves of different parts do not add up to one: neither part is complete, so
              // the folder counts as having no parts.
              f.source (rate, frames).part ("bass", rate, frames, PartFiles::roomOnly).part ("piano", rate, frames, PartFiles::dryOnly);
          }, 107 },
        { "a part file that is a folder is no part file",
          [] (ResultFolder& f) {
              f.source (rate, frames).part ("vocals", rate, frames).part ("drums", rate, frames, PartFiles::roomOnly);
              // The name exists but is a directory. A check for mere existence would take drums
              // for complete and then try to open a folder as audio.
              std::filesystem::create_directory (f.file ("dry_drums.wav"));
          },
          0, [] (const StemSource& s) { EXPECT_FALSE (s.present[1]); } },

        { "strength full", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "full"})"); }, 0,
          [] (const StemSource& s) { EXPECT_EQ (s.strength, 2); } },
        { "strength x-high", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "x-high"})"); }, 0,
          [] (const StemSource& s) { EXPECT_EQ (s.strength, 3); } },
        { "strength xhigh, single mode", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "xhigh", "mode": "single"})"); }, 0,
          [] (const StemSource& s) {
              EXPECT_EQ (s.strength, 3);
              EXPECT_TRUE (s.single);
          } },
        { "strength low, mix mode", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "low", "mode": "mix"})"); }, 0,
          [] (const StemSource& s) {
              EXPECT_EQ (s.strength, 0);
              EXPECT_FALSE (s.single);
          } },
        { "strength medium", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "medium"})"); }, 0,
          [] (const StemSource& s) { EXPECT_EQ (s.strength, 1); } },
        { "an unknown strength and mode", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "Low", "mode": "Single"})"); }, 0,
          [] (const StemSource& s) {
              // Names are matched with their case, so "Low" is not "low" (0) and falls back to 2,
              // and "Single" leaves the mode as mix.
              EXPECT_EQ (s.strength, 2);
              EXPECT_FALSE (s.single);
          } },
        { "no meta.json", [] (ResultFolder& f) { f.source (rate, frames).part ("vocals", rate, frames); }, 0,
          [] (const StemSource& s) {
              // These are the values a source keeps when meta.json tells it nothing: strength 2,
              // mix mode, and an unmeasured room at -120 dB. A missing meta.json is not an error.
              EXPECT_EQ (s.strength, 2);
              EXPECT_FALSE (s.single);
              EXPECT_FALSE (s.rooms[0].measured);
              EXPECT_EQ (s.rooms[0].roomDb, -120.0f);
          } },
        { "meta.json is not JSON", [] (ResultFolder& f) { vocalsWithMeta (f, R"({"strength": "low", "stems": {"vocals": {"t60)"); }, 0,
          [] (const StemSource& s) {
              // The text breaks off after a complete "strength": "low". Nothing of it may be used,
              // or the strength would be 0 here.
              EXPECT_EQ (s.strength, 2);
              EXPECT_EQ (s.rooms[0].t60, 0.0f);
          } },
        { "meta.json of the wrong shape", [] (ResultFolder& f) {
              // Valid JSON with the wrong types. The number 3 must not be taken as strength index
              // 3, nor the array around "single" as the mode, nor the array under "stems" as a set
              // of parts.
              vocalsWithMeta (f, R"({"strength": 3, "mode": ["single"], "stems": [{"t60": 1.0}]})");
          }, 0,
          [] (const StemSource& s) {
              EXPECT_EQ (s.strength, 2);
              EXPECT_FALSE (s.single);
              EXPECT_EQ (s.rooms[0].t60, 0.0f);
          } },
        { "meta.json holding an array", [] (ResultFolder& f) { vocalsWithMeta (f, "[1, 2, 3]"); }, 0,
          [] (const StemSource& s) { EXPECT_EQ (s.strength, 2); } },
        { "meta.json is a folder", [] (ResultFolder& f) {
              f.source (rate, frames).part ("vocals", rate, frames);
              std::filesystem::create_directory (f.file ("meta.json"));
          }, 0, [] (const StemSource& s) { EXPECT_EQ (s.strength, 2); } },

        { "t60 without roomDb: unmeasured, spectrum ignored", [] (ResultFolder& f) {
              vocalsWithMeta (f, R"({"stems": {"vocals": {"t60": 1.2, "spectrum": [-3, -4, -5]}}})");
          }, 0,
          [] (const StemSource& s) {
              // The presence of roomDb decides whether a room is measured. Without it t60 is still
              // kept, but the spectrum stays all zero although three values were given.
              EXPECT_FLOAT_EQ (s.rooms[0].t60, 1.2f);
              EXPECT_EQ (s.rooms[0].roomDb, -120.0f);
              EXPECT_FALSE (s.rooms[0].measured);
              EXPECT_EQ (s.rooms[0].spectrum, (std::array<float, 30> {}));
          } },
        { "31 spectrum values fill 30", [] (ResultFolder& f) {
              std::string spectrum;
              // Writes -1 to -31, a different value per band, so a shifted spectrum would be
              // noticed. The last one, -31, has no place among the 30 bands and must be dropped
              // rather than written past the array.
              for (int band = 0; band < 31; ++band)
                  spectrum += (band > 0 ? ", " : "") + std::to_string (-band - 1);
              vocalsWithMeta (f, R"({"stems": {"vocals": {"t60": 0.5, "roomDb": -18.25, "spectrum": [)" + spectrum + "]}}}");
          }, 0,
          [] (const StemSource& s) {
              EXPECT_TRUE (s.rooms[0].measured);
              EXPECT_FLOAT_EQ (s.rooms[0].roomDb, -18.25f);
              EXPECT_FLOAT_EQ (s.rooms[0].t60, 0.5f);
              for (int band = 0; band < 30; ++band)
                  EXPECT_EQ (s.rooms[0].spectrum[static_cast<std::size_t> (band)], static_cast<float> (-band - 1)) << band;
          } },
        { "10 spectrum values leave the other 20 at 0", [] (ResultFolder& f) {
              vocalsWithMeta (f, R"({"stems": {"vocals": {"roomDb": -30, "spectrum": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}}})");
          }, 0,
          [] (const StemSource& s) {
              // roomDb alone is enough to count as measured; the absent t60 stays 0.
              EXPECT_TRUE (s.rooms[0].measured);
              EXPECT_EQ (s.rooms[0].t60, 0.0f);
              for (int band = 0; band < 30; ++band)
                  EXPECT_EQ (s.rooms[0].spectrum[static_cast<std::size_t> (band)], band < 10 ? static_cast<float> (band + 1) : 0.0f) << band;
          } },
        { "numbers out of range or of the wrong type", [] (ResultFolder& f) {
              // Each entry breaks a different rule: too large for a float, null, text, an object,
              // a boolean. The final 2.5 is good and shows that bad entries before it keep their
              // places.
              vocalsWithMeta (f, R"({"stems": {"vocals": {"t60": 1e300, "roomDb": null, "spectrum": ["x", -1e300, {}, true, 2.5]},
                                                "drums": {"t60": "1.5", "roomDb": "loud"}}})");
              f.part ("drums", rate, frames);
          }, 0,
          [] (const StemSource& s) {
              // Converting a double beyond the float range is undefined in C++, so 1e300 has to be
              // limited to the largest float before the conversion, and -1e300 to the lowest one.
              EXPECT_EQ (s.rooms[0].t60, std::numeric_limits<float>::max());
              // A roomDb that is present but unusable still marks the room as measured; its level
              // just stays at -120. The null here and the text "loud" for drums behave alike.
              EXPECT_TRUE (s.rooms[0].measured);
              EXPECT_EQ (s.rooms[0].roomDb, -120.0f);
              EXPECT_EQ (s.rooms[0].spectrum[0], 0.0f);
              EXPECT_EQ (s.rooms[0].spectrum[1], std::numeric_limits<float>::lowest());
              EXPECT_EQ (s.rooms[0].spectrum[2], 0.0f);
              // JSON true is not a number, so it gives 0 and not 1.
              EXPECT_EQ (s.rooms[0].spectrum[3], 0.0f);
              EXPECT_EQ (s.rooms[0].spectrum[4], 2.5f);
              // The text "1.5" is not parsed as a number.
              EXPECT_EQ (s.rooms[1].t60, 0.0f);
              EXPECT_TRUE (s.rooms[1].measured);
              EXPECT_EQ (s.rooms[1].roomDb, -120.0f);
          } },
        { "measurements of a part without files are not read", [] (ResultFolder& f) {
              vocalsWithMeta (f, R"({"stems": {"vocals": {"t60": 0.7, "roomDb": -20}, "bass": {"t60": 2.0, "roomDb": -10}}})");
          }, 0,
          [] (const StemSource& s) {
              EXPECT_FLOAT_EQ (s.rooms[0].t60, 0.7f);
              // Bass is described in meta.json but has no files, so its room keeps the unmeasured
              // defaults instead of t60 2.0.
              EXPECT_FALSE (s.rooms[2].measured);
              EXPECT_EQ (s.rooms[2].t60, 0.0f);
          } },

        { "part files at 48000 Hz beside 44100 Hz audio", [] (ResultFolder& f) {
              f.source (44100, frames).part ("vocals", 48000, frames);
          }, 106 },
        { "only the room file at another rate", [] (ResultFolder& f) {
              f.source (rate, frames).part ("vocals", rate, frames, PartFiles::dryOnly);
              // 8001 Hz against 8000 Hz: one hertz is already beyond the half hertz allowed. The
              // dry file fits, so the room file has to be checked on its own.
              f.wav ("room_vocals.wav", ResultFolder::noiseFor ("room_vocals.wav", frames), rate + 1);
          }, 106 },
        { "rest.wav at another rate with every part fine", [] (ResultFolder& f) {
              // rest.wav is optional, but once it is there its rate must fit too; good parts do
              // not make up for it.
              f.source (rate, frames).part ("vocals", rate, frames).part ("other", rate, frames).rest (rate * 2, frames);
          }, 106 },
        { "source.wav missing", [] (ResultFolder& f) { f.part ("vocals", rate, frames); }, 105 },
        { "source.wav not a WAV file", [] (ResultFolder& f) {
              f.part ("vocals", rate, frames).meta ("{}");
              // Copying the two characters of meta.json gives a file that exists but holds no WAV
              // data. It ends in the same code as a missing source.wav.
              std::filesystem::copy_file (f.file ("meta.json"), f.file ("source.wav"));
          }, 105 },
        { "a room file that is not a WAV file", [] (ResultFolder& f) {
              f.source (rate, frames).part ("vocals", rate, frames, PartFiles::dryOnly).meta ("{}");
              // Unlike a missing room file, which leaves the part out, one that exists but cannot
              // be opened fails the whole load.
              std::filesystem::copy_file (f.file ("meta.json"), f.file ("room_vocals.wav"));
          }, 105 },
        { "a rest.wav that is not a WAV file", [] (ResultFolder& f) {
              f.source (rate, frames).part ("vocals", rate, frames).meta ("{}");
              std::filesystem::copy_file (f.file ("meta.json"), f.file ("rest.wav"));
          }, 105 },
    };
    return cases;
}
} // namespace

TEST (LoadResults, ReadsTheFolderAndReportsEachFailureWithItsCode)
{
    for (const auto& c : loadCases())
    {
        SCOPED_TRACE (c.name);
        // New for each row, so no file of an earlier case is left in "result". `source` is
        // declared later in the loop body and is therefore released first.
        const Folders folders;
        auto folder = folders.make ("result");
        c.make (folder);
        juce::String error = "untouched";
        const auto source = StemSource::loadResults (folders.file ("result"), error);
        if (c.errorCode != 0)
        {
            EXPECT_EQ (source, nullptr);
            // The code is read back from the message itself, so the text has to carry it.
            EXPECT_EQ (rev::errorCodeOf (error), c.errorCode) << error;
            continue;
        }
        // An assertion rather than an expectation, because the checks below dereference the
        // source. It ends the whole test, so later rows are not run.
        ASSERT_NE (source, nullptr) << error;
        EXPECT_EQ (error, "untouched");
        EXPECT_TRUE (registeredWithThePrefetcher (source));
        c.check (*source);
    }
}

TEST (LoadResults, TheMessagesAreTheUsersOwn)
{
    const Folders folders;
    // One string serves all three failures; each has to replace the text of the one before.
    juce::String error;
    folders.make ("none").part ("vocals", rate, frames);
    EXPECT_EQ (StemSource::loadResults (folders.file ("none"), error), nullptr);
    EXPECT_EQ (error, "Sonavel couldn't open the processed audio. (error 105)");
    folders.make ("rates").source (rate, frames).part ("vocals", rate * 2, frames);
    EXPECT_EQ (StemSource::loadResults (folders.file ("rates"), error), nullptr);
    EXPECT_EQ (error, "The processed parts don't match the audio's sample rate. (error 106)");
    folders.make ("empty").source (rate, frames);
    EXPECT_EQ (StemSource::loadResults (folders.file ("empty"), error), nullptr);
    EXPECT_EQ (error, "This analysis has no processed parts. (error 107)");
}

TEST (LoadResults, RatesWithinHalfAHertzAreTheSame)
{
    // WAV headers carry whole rates, so the tolerance is shown on the comparison itself.
    struct Case
    {
        double rate, expected;
        bool same;
    };
    // The limit is inclusive: 44100.5 differs by exactly 0.5 and is the same rate, 44100.51 is
    // not. NaN compares false with everything, so the test for equality must be one that has to
    // succeed, not a "differs by more than" that NaN would slip past.
    const Case cases[] = {
        { 44100.4, 44100, true },  { 44099.6, 44100, true },  { 44100.5, 44100, true }, { 44100.51, 44100, false },
        { 44099.4, 44100, false }, { 48000, 44100, false },   { 44100, 44100, true },
        { std::numeric_limits<double>::quiet_NaN(), 44100, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StemSource::sameRate (c.rate, c.expected), c.same) << c.rate << " against " << c.expected;
}

namespace
{
/** Loaded results at `rate` for the pieces of a clip: vocals in each, and each with its own strength
    and vocals room so that the test can tell which one the combined source copied. */
std::shared_ptr<StemSource> loadedResult (const Folders& folders, const std::string& name, int strength, float t60,
                                          int sampleRate = rate, std::int64_t length = frames, const char* part = "vocals")
{
    // `strength` is an index into this list and must be 0 to 3. Strength 0 also writes the mode
    // "single", so a combined source shows by its mode as well which piece it copied.
    static const char* const strengths[] = { "low", "medium", "high", "xhigh" };
    folders.make (name).source (sampleRate, length).part (part, sampleRate, length).meta (
        std::string (R"({"mode": ")") + (strength == 0 ? "single" : "mix") + R"(", "strength": ")" + strengths[strength]
        + R"(", "stems": {")" + part + R"(": {"t60": )" + std::to_string (t60) + R"(, "roomDb": -20}}})");
    juce::String error;
    auto source = StemSource::loadResults (folders.file (name), error);
    // GoogleTest's ASSERT macros need a function returning void, so a failed load is reported here
    // and null is returned to the caller.
    EXPECT_NE (source, nullptr) << error;
    return source;
}

std::vector<float> mixOf (const StemSource& source, std::int64_t start, int count)
{
    // readMix fills two channels; the right one is read because the call needs it, and the left
    // one is enough to compare.
    std::vector<float> left (static_cast<std::size_t> (count)), right (left.size());
    source.readMix (start, count, left.data(), right.data());
    return left;
}
} // namespace

TEST (MapClip, NoUsablePieceGivesError108)
{
    const Folders folders;
    folders.make ("plain").source (rate, frames);
    juce::String error;
    // Opened as plain audio, because loadResults would refuse this folder with error 107 for
    // having no parts.
    const auto plain = StemSource::openSource (folders.file ("plain").getChildFile ("source.wav"), error);
    ASSERT_NE (plain, nullptr) << error;
    const auto loaded = loadedResult (folders, "loaded", 2, 1.0f);

    const std::vector<StemSource::Stretch> pieces = {
        { plain, 0, 0, frames },   // not processed
        { nullptr, 0, 0, frames }, // no source
        { loaded, 0, 500, 500 },   // empty range
        { loaded, 0, 600, 100 },   // reversed range
    };
    // mapClip takes its pieces by move, so the test hands over a copy. The vector must come back
    // empty even though the call fails.
    auto consumed = pieces;
    EXPECT_EQ (StemSource::mapClip ({}, std::move (consumed), error), nullptr);
    EXPECT_EQ (error, "Nothing of this clip has been processed. (error 108)");
    EXPECT_TRUE (consumed.empty());
}

TEST (MapClip, JoinsPiecesSortedByStartWithTheLongestPiecesRooms)
{
    const Folders folders;
    // Each piece can be recognised by its values: a is single with strength 0, b has bass instead
    // of vocals and strength 3, c has strength 1. Their lengths of 1000, 1500 and 800 frames fill
    // the clip from 0 to 3300 without a gap.
    const auto a = loadedResult (folders, "a", 0, 0.4f, rate, 1000);
    const auto b = loadedResult (folders, "b", 3, 0.9f, rate, 1500, "bass");
    const auto c = loadedResult (folders, "c", 1, 2.5f, rate, 800);
    ASSERT_TRUE (a && b && c);

    // Given out of order; b covers the most frames.
    std::vector<StemSource::Stretch> pieces = { { c, 2500, 2500, 3300 }, { a, 0, 0, 1000 }, { b, 1000, 1000, 2500 } };
    juce::String error;
    const auto clip = StemSource::mapClip ({}, std::move (pieces), error);
    ASSERT_NE (clip, nullptr) << error;
    EXPECT_TRUE (pieces.empty());

    ASSERT_EQ (clip->stretches.size(), 3u);
    EXPECT_EQ (clip->stretches[0].source, a);
    EXPECT_EQ (clip->stretches[1].source, b);
    EXPECT_EQ (clip->stretches[2].source, c);
    EXPECT_TRUE (clip->processed);
    // The parts are the union over the pieces: vocals from a and c, bass from b.
    EXPECT_EQ (presentOf (*clip), (std::vector<bool> { true, false, true, false, false, false }));
    EXPECT_EQ (clip->strength, 3);
    // The mode follows the longest piece, b. The first piece, a, is single and would have made
    // this true.
    EXPECT_FALSE (clip->single);
    EXPECT_FLOAT_EQ (clip->rooms[2].t60, 0.9f);
    // Rooms are copied whole from b and not merged by part: a and c have measured vocals, but b
    // has none, so the clip's vocals room is unmeasured.
    EXPECT_FALSE (clip->rooms[0].measured);

    // No audio of its own: rate and folder of the first piece, length to the furthest data end,
    // and the mix read across the stretches' source audio.
    EXPECT_EQ (clip->sourceReader, nullptr);
    EXPECT_EQ (clip->restReader, nullptr);
    EXPECT_EQ (clip->sampleRate, rate);
    EXPECT_EQ (clip->folder, a->folder);
    EXPECT_EQ (clip->length, 3300);
    EXPECT_TRUE (clip->envelopesReady);
    EXPECT_EQ (clip->mixEnvelope.size(), 7u);
    EXPECT_TRUE (registeredWithThePrefetcher (clip));
    // Positions in the clip are turned into positions in the piece. Stretch b begins at clip frame
    // 1000, so clip frame 1200 is its frame 200; c begins at 2500, so 2600 is its frame 100; a
    // begins at 0 and is not shifted.
    EXPECT_EQ (mixOf (*clip, 1200, 200), mixOf (*b, 200, 200));
    EXPECT_EQ (mixOf (*clip, 2600, 300), mixOf (*c, 100, 300));
    EXPECT_EQ (mixOf (*clip, 100, 300), mixOf (*a, 100, 300));
}

TEST (MapClip, TheEarlierOfTwoLongestPiecesGivesTheRooms)
{
    const Folders folders;
    const auto first = loadedResult (folders, "first", 1, 0.6f);
    const auto second = loadedResult (folders, "second", 3, 1.6f);
    // Both cover 500 frames, and the later one is given first. The tie therefore has to be settled
    // by position in the clip, not by order in the vector.
    std::vector<StemSource::Stretch> pieces = { { second, 600, 600, 1100 }, { first, 0, 0, 500 } };
    juce::String error;
    const auto clip = StemSource::mapClip ({}, std::move (pieces), error);
    ASSERT_NE (clip, nullptr) << error;
    EXPECT_EQ (clip->strength, 1);
    EXPECT_FLOAT_EQ (clip->rooms[0].t60, 0.6f);
}

TEST (MapClip, TheClipsOwnAudioIsItsMixAndFixesRateAndLength)
{
    const Folders folders;
    const auto piece = loadedResult (folders, "piece", 2, 1.0f);
    folders.make ("clip").wav ("audio.wav", ResultFolder::noiseFor ("audio", 5000), rate);
    std::vector<StemSource::Stretch> pieces = { { piece, 1000, 1000, 2200 } };
    juce::String error;
    const auto clip = StemSource::mapClip (folders.file ("clip").getChildFile ("audio.wav"), std::move (pieces), error);
    ASSERT_NE (clip, nullptr) << error;
    // The piece ends at frame 2200, but the audio file has 5000 frames and sets the length.
    EXPECT_EQ (clip->length, 5000);
    // With an audio file the folder is the one holding that file, not the first piece's folder as
    // in the clip without audio.
    EXPECT_EQ (clip->folder, folders.file ("clip"));
    EXPECT_NE (clip->sourceReader, nullptr);
    // Relies on noiseFor giving the same samples for the same name and length, so the file's
    // content can be made again for comparison. The range checked includes frames 1000 to 2200,
    // where the clip's own audio is still expected and not the piece's.
    const auto audio = ResultFolder::noiseFor ("audio", 5000);
    EXPECT_EQ (mixOf (*clip, 0, 5000), audio[0]);
}

TEST (MapClip, AnAudioFileOrAPieceThatDoesNotFitFails)
{
    const Folders folders;
    const auto piece = loadedResult (folders, "piece", 2, 1.0f);
    const auto faster = loadedResult (folders, "faster", 2, 1.0f, rate * 2);
    folders.make ("clip").wav ("audio.wav", ResultFolder::noiseFor ("audio", 3000), rate * 2).meta ("{}");
    struct Case
    {
        const char* name;
        juce::File audio;
        std::vector<StemSource::Stretch> pieces;
        int errorCode;
    };
    // Without an audio file the first piece sets the rate, so the 16000 Hz piece clashes with 8000
    // Hz. With audio.wav at 16000 Hz it is the 8000 Hz piece that does not fit. An audio path that
    // is given but cannot be opened is an error; it does not fall back to the pieces' own audio.
    const Case cases[] = {
        { "a piece at another rate than the first", {}, { { piece, 0, 0, 1000 }, { faster, 1000, 1000, 2000 } }, 109 },
        { "a piece at another rate than the audio file", folders.file ("clip").getChildFile ("audio.wav"), { { piece, 0, 0, 1000 } }, 109 },
        { "an audio file that is not WAV", folders.file ("clip").getChildFile ("meta.json"), { { piece, 0, 0, 1000 } }, 105 },
        { "a missing audio file", folders.file ("clip").getChildFile ("gone.wav"), { { piece, 0, 0, 1000 } }, 105 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The table is const and mapClip empties the vector it is given, so each case passes a
        // copy.
        auto pieces = c.pieces;
        juce::String error;
        EXPECT_EQ (StemSource::mapClip (c.audio, std::move (pieces), error), nullptr);
        EXPECT_EQ (rev::errorCodeOf (error), c.errorCode) << error;
    }
    juce::String error;
    // The same clash as in the first case, run again to check the exact wording.
    std::vector<StemSource::Stretch> pieces = { { piece, 0, 0, 1000 }, { faster, 1000, 1000, 2000 } };
    StemSource::mapClip ({}, std::move (pieces), error);
    EXPECT_EQ (error, "A processed stretch doesn't match the clip's sample rate. (error 109)");
}
