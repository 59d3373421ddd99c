/*
 * Saves and loads processor state through getStateInformation and setStateInformation and checks
 * the block's byte layout, its text against a golden file, and what a load does to scene,
 * parameters and session. The helpers build blocks at three levels: from a live processor, from a
 * value tree, and from raw text for input no writer would produce. Refused blocks are recognised
 * by the load record, by an unchanged saved state and by unchanged scene counters. Part of a load
 * is posted to the message thread, so tests of that part drain the queue before they check.
 */
#include "app/BoundedXmlReader.h"
#include "app/DiagnosticLog.h"
#include "app/RunningStandalone.h"
#include "ara/host/DocumentController.h"
#include "processor/SonavelProcessor.h"
#include "processor/StateBlock.h"
#include "scene/EqValueTree.h"
#include "scene/RoomChoice.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/MessagePump.h"
#include "tests/support/NotUtf8Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <thread>

namespace
{
// Its text holds the block's size and three more values. The tests expect 0 0 0 for a refused
// block, 1 0 0 for one with nothing but rooms in it and 1 1 1 for a full one.
constexpr std::uint16_t stateLoadedRecord = 0x0105;

/** A plug-in processor made on the message thread (the test's thread), as a host makes it. */
std::unique_ptr<SonavelProcessor> makePlugIn()
{
    // The thread that creates the MessageManager becomes the message thread, so this has to happen
    // on the test's thread before another thread loads a state.
    juce::MessageManager::getInstance();
    rev::runningStandalone = false;
    // The constructor picks up the wrapper type set here; it is put back to undefined afterwards
    // so that it does not reach the next processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<SonavelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::MemoryBlock stateOf (SonavelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (SonavelProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The tree must be valid, since createXml returns null for an invalid one.
juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

/** `text` in a block of the framework's layout, as its reader would take it. */
juce::MemoryBlock blockOfText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

/** The text of the block between its length field and its closing zero byte. */
std::string textOf (const juce::MemoryBlock& block)
{
    // Skips 8 bytes, the magic and the length, and drops the closing zero, 9 in all. The block
    // must have at least 9 bytes or the size would wrap round.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** The texts of the records of `code` logged from `sequence` on, without time stamps. */
std::vector<std::string> loggedSince (std::uint64_t sequence, std::uint16_t code)
{
    // Log lines can be written from other threads, so the list is read under its mutex.
    const std::lock_guard<std::mutex> guard (rev::diag::memoryMutex);
    std::vector<std::string> texts;
    for (const auto& line : rev::diag::logMemory().recentLines)
    {
        if (line.sequence < sequence || line.code != code)
            continue;
        // Cuts from the "D 0x" that starts the record, which drops the time stamp, up to the last
        // character that is no line ending.
        const auto start = line.text.find ("D 0x");
        texts.push_back (line.text.substr (start, line.text.find_last_not_of ("\r\n") + 1 - start));
    }
    return texts;
}

// Take this before the action: loggedSince includes the line that carries this very number, which
// is the next one to be logged.
std::uint64_t logPosition()
{
    const std::lock_guard<std::mutex> guard (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

/** Eight used bands that differ from part to part and from band to band. */
rev::Eq distinctEq (int seed)
{
    rev::Eq eq {};
    for (int i = 0; i < rev::kEqBandCount; ++i)
    {
        auto& band = eq[(size_t) i];
        // With seed 1 the first band has type 1, frequency 101, gain -2.5, q 0.5 and slope 12; the
        // next has frequency 201, gain -2 and slope 48. A mixed-up part or band therefore shows as
        // a difference.
        band = rev::usedBand ((rev::EqType) ((seed + i) % rev::kEqTypeCount), 100.0f * (float) (i + 1) + (float) seed,
                              0.5f * (float) (i + seed) - 3.0f, 0.5f + 0.125f * (float) i, i % 2 == 0 ? 12 : 48);
        // Turns off one band in three: for seed 1 these are the bands with index 2 and 5.
        band.on = (i + seed) % 3 != 0;
    }
    return eq;
}

/** Every counter a load could move. */
std::vector<std::int32_t> countersOf (const rev::SourceScene& scene)
{
    // Lists the scene's change count first and then three version counters per part, so two calls
    // can be compared as whole vectors.
    std::vector<std::int32_t> counters { scene.changeCount.load() };
    for (int part = 0; part < rev::kStemCount; ++part)
        for (const auto* list : { &scene.roomVersion, &scene.roomEqVersion, &scene.partEqVersion })
            counters.push_back ((*list)[(size_t) part].load());
    return counters;
}

/** A processor whose scene, parameters and session hold something other than their defaults. */
void fillKnownState (SonavelProcessor& processor)
{
    // The golden file was written from these values, so a change here needs a matching change
    // there. Each of the three switches is off for a different part, part 4 has no room and odd
    // parts have no preset, so swapped parts or lists cannot go unnoticed.
    auto& scene = processor.scene;
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        scene.setRoomId (part, part == 4 ? juce::String() : "Rooms/Room " + juce::String (part));
        scene.setPresetName (part, part % 2 == 0 ? "Preset " + juce::String (part) : juce::String());
        scene.setRoomEq (part, distinctEq (part));
        // The seed is shifted by 10 so that a part's own EQ differs from its room EQ.
        scene.setPartEq (part, distinctEq (part + 10));
        scene.setRoomEqOn (part, part != 1);
        scene.setPartEqOn (part, part != 2);
        scene.setShaperOn (part, part != 3);
    }
    auto& session = processor.session;
    session.name = "Song";
    session.options = rev::ProcessOptions { false, 0, 5, 3 };
    session.quality = 0;
    session.instance = "0123456789abcdef0123456789abcdef";
    rev::Session::Take take;
    take.recording = juce::File ("/cache/Tracks/0123456789abcdef0123456789abcdef/take 1");
    take.start = 12.5;
    take.rate = 48000.0;
    // Larger than a 32-bit integer can hold, so a length cut to 32 bits on the way out would show
    // in the text.
    take.length = 5000000000LL;
    take.results = { { "single drums high", "/cache/drums" }, { "mix vocals,bass xhigh", "/cache/mix" } };
    session.takes.add (take);
    // The second take repeats the recording, rate and length but has no results, which covers a
    // take without children.
    take.start = 0.25;
    take.results = {};
    session.takes.add (take);
}

/** Sets every host parameter to a value that is not its default. */
void moveEveryParameter (SonavelProcessor& processor)
{
    int index = 0;
    for (auto* parameter : processor.getParameters())
    {
        // Spreads the values over the range: 0.37, 0.74, 0.11 and so on. A value within 0.05 of
        // the default is mirrored about the middle, so 0.74 beside a default of 0.75 becomes 0.26.
        const float spread = std::fmod (0.37f * (float) (++index), 1.0f);
        const float wanted = std::abs (spread - parameter->getDefaultValue()) < 0.05f ? 1.0f - spread : spread;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // The trip to the plain value and back snaps to a step that the range allows. A saved and
        // reloaded parameter can then be compared exactly. The cast above requires that the
        // processor's parameters are ranged ones.
        parameter->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (wanted)));
    }
}

// The framework orders the "PARAM" children by its own rules; the rest of the text must match
// exactly.
struct SplitText
{
    std::string rest;
    std::vector<std::string> params;
};

// Separates the "PARAM" elements, sorted, from the remaining text. The space in the pattern keeps
// it from matching the enclosing "PARAMS" tag.
SplitText splitParams (const std::string& text)
{
    static const std::regex param ("<PARAM [^>]*/>");
    SplitText split;
    for (auto it = std::sregex_iterator (text.begin(), text.end(), param); it != std::sregex_iterator(); ++it)
        split.params.push_back (it->str());
    std::sort (split.params.begin(), split.params.end());
    split.rest = std::regex_replace (text, param, "");
    return split;
}

/** Posts a call and delivers messages until it has run, so that everything posted before it ran. */
bool drainMessages()
{
    // Shared with the posted call, so the flag still exists if pumping gives up and this function
    // returns before the call has run.
    auto drained = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    return testsupport::pumpMessagesUntil ([drained] { return *drained; }, 5000);
}

const juce::File goldenFile { SONAVEL_TESTS_PROCESSOR_FOLDER "/SavedStateGolden.txt" };

/** The golden file holds the block's text broken into lines for reading; the lines join without
    separators. */
std::string goldenText()
{
    // readLines drops the line breaks, so a break may be placed anywhere in the golden file
    // without changing the text it stands for.
    juce::StringArray lines;
    goldenFile.readLines (lines);
    return lines.joinIntoString ("").toStdString();
}
} // namespace

// Pins the raw bytes: magic, little-endian length, one line of UTF-8 text with its XML
// declaration, and a closing zero. The helpers textOf and blockOfText depend on this layout.
TEST (SavedState, BlockIsTheFrameworksBinaryXmlLayout)
{
    auto processor = makePlugIn();
    fillKnownState (*processor);
    const auto block = stateOf (*processor);
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Put together byte by byte, lowest first, so the check does not depend on the machine's byte
    // order.
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                      | ((std::uint32_t) bytes[7] << 24);
    // The length covers the text alone, without the 8 bytes before it and the zero after it.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const auto text = textOf (block);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text.substr (0, 60);
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // Converting to a string and back changes the bytes if they are not valid UTF-8.
    EXPECT_TRUE (juce::String::fromUTF8 (text.data(), (int) text.size()).toStdString() == text);
}

TEST (SavedState, KnownStateMatchesTheGoldenText)
{
    auto processor = makePlugIn();
    fillKnownState (*processor);
    // Plain values for a global level, a percentage and a switch, converted to the host's range
    // before they are set.
    for (const auto& [id, value] : { std::pair { "output", -3.0f }, { "roomsmix", 150.0f }, { "drums_solo", 1.0f } })
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    const auto actual = splitParams (textOf (stateOf (*processor)));
    const auto expected = splitParams (goldenText());
    EXPECT_EQ (actual.rest, expected.rest);
    EXPECT_EQ (actual.params, expected.params);
    // A parameter missing from the text, or written twice, changes this number even if the golden
    // file has the same mistake.
    EXPECT_EQ (actual.params.size(), processor->getParameters().size());
    if (actual.rest != expected.rest || actual.params != expected.params)
    {
        // For review when the layout changes on purpose: the actual text, a line per element.
        const auto written = juce::File::createTempFile ("SavedStateGolden.txt");
        // Breaking between neighbouring elements is undone by goldenText, so the written file has
        // the form that the golden file needs.
        written.replaceWithText (juce::String (textOf (stateOf (*processor))).replace ("><", ">\n<") + "\n");
        ADD_FAILURE() << "the block's text is in " << written.getFullPathName();
    }
}

// Two processors are compared field by field after a save and a load. The target starts with
// leftovers, a preset name and an undo step, to show that loading clears what the block does not
// mention.
TEST (SavedState, AnotherProcessorReadsBackEverything)
{
    auto source = makePlugIn();
    fillKnownState (*source);
    moveEveryParameter (*source);
    const auto block = stateOf (*source);
    // Part 1 has no preset name, and an empty one is not written; the target must take the missing
    // attribute as empty and drop "stale".
    EXPECT_EQ (textOf (block).find ("drums_preset"), std::string::npos);

    auto target = makePlugIn();
    // Opens the history, changes the scene and records, which leaves one step to undo.
    target->undoHistory.begin (target->scene, {}, false);
    target->scene.setPresetName (1, "stale");
    target->undoHistory.record (target->scene);
    ASSERT_TRUE (target->undoHistory.canUndo());
    load (*target, block);
    EXPECT_FALSE (target->undoHistory.canUndo());   // the loaded state starts a new history
    const auto& a = source->scene;
    const auto& b = target->scene;
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        SCOPED_TRACE (part);
        EXPECT_EQ (b.roomId (part), a.roomId (part));
        EXPECT_EQ (b.presetName (part), a.presetName (part));
        EXPECT_TRUE (b.roomEqCopy (part) == a.roomEqCopy (part));
        EXPECT_TRUE (b.partEqCopy (part) == a.partEqCopy (part));
        EXPECT_EQ (b.roomEqOn[(size_t) part].load(), a.roomEqOn[(size_t) part].load());
        EXPECT_EQ (b.partEqOn[(size_t) part].load(), a.partEqOn[(size_t) part].load());
        EXPECT_EQ (b.shaperOn[(size_t) part].load(), a.shaperOn[(size_t) part].load());
        // Exact equality is fair because moveEveryParameter has already snapped the values.
        for (int row = 0; row < rev::kPartParamCount; ++row)
            EXPECT_EQ (b.values[(size_t) part][(size_t) row].load(), a.values[(size_t) part][(size_t) row].load()) << row;
    }
    EXPECT_TRUE (b.presetName (1).isEmpty());
    EXPECT_EQ (b.roomsMix.load(), a.roomsMix.load());
    EXPECT_EQ (b.roomsOn.load(), a.roomsOn.load());
    const auto& sourceParameters = source->getParameters();
    const auto& targetParameters = target->getParameters();
    ASSERT_EQ (sourceParameters.size(), targetParameters.size());
    for (int i = 0; i < sourceParameters.size(); ++i)
        EXPECT_EQ (targetParameters[i]->getValue(), sourceParameters[i]->getValue()) << targetParameters[i]->getName (64);
    // Saved again, the block is the same text up to the session, whose restore depends on the takes'
    // folders on disk and on the other processors alive (tested with the session).
    const auto resaved = splitParams (textOf (stateOf (*target)));
    const auto original = splitParams (textOf (block));
    EXPECT_EQ (resaved.params, original.params);
    // Cuts both texts where the session begins. The next check makes sure that the original has a
    // session, since without one nothing would be cut.
    EXPECT_EQ (resaved.rest.substr (0, resaved.rest.find ("<SESSION ")), original.rest.substr (0, original.rest.find ("<SESSION ")));
    EXPECT_NE (original.rest.find ("<SESSION "), std::string::npos);

    // Loading the state it already has must not move a counter, which shows that equal values are
    // not treated as changes.
    const auto counters = countersOf (b);
    load (*target, stateOf (*target));
    EXPECT_EQ (countersOf (b), counters);
}

namespace
{
/** A state that holds only a "SESSION" with `attributes`. */
juce::ValueTree sessionState (const juce::NamedValueSet& attributes)
{
    // Wraps the attributes in the root and version that a saved block has, with neither rooms nor
    // parameters.
    juce::ValueTree session ("SESSION");
    for (const auto& attribute : attributes)
        session.setProperty (attribute.name, attribute.value, nullptr);
    juce::ValueTree root ("SONAVEL");
    root.setProperty ("version", 1, nullptr);
    root.appendChild (session, nullptr);
    return root;
}

juce::MemoryBlock sessionBlock (const juce::NamedValueSet& attributes)
{
    return blockOf (sessionState (attributes));
}
} // namespace

// Each case makes a new processor, may spoil its state, loads one tree and checks the outcome.
// Spoiling first tells a value that the load reset from one that was never touched.
TEST (SavedState, ReadingCases)
{
    struct Case
    {
        const char* name;
        // May be null, in which case the processor keeps its initial state.
        std::function<void (SonavelProcessor&)> before;  // runs before the load
        juce::ValueTree tree;
        std::function<void (SonavelProcessor&)> check;
    };
    const auto state = [] (std::initializer_list<juce::ValueTree> children, int version = 1)
    {
        juce::ValueTree root ("SONAVEL");
        root.setProperty ("version", version, nullptr);
        for (const auto& child : children)
            root.appendChild (child, nullptr);
        return root;
    };
    // Builds the parameter list from plain values, as ids and values in "PARAM" children. Ids of
    // parameters that exist no longer, such as the old EQ ones, can be given too.
    const auto params = [] (std::initializer_list<std::pair<const char*, double>> values)
    {
        juce::ValueTree tree ("PARAMS");
        for (const auto& [id, value] : values)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
        return tree;
    };
    // A list with one EQ child. The child names its part in "stem", so its position in the list
    // says nothing about the part.
    const auto eqOf = [] (const char* tag, const char* stem, const rev::Eq& eq, bool on)
    {
        auto tree = rev::eqToValueTree (eq);
        tree.setProperty ("stem", stem, nullptr);
        tree.setProperty ("on", on, nullptr);
        juce::ValueTree list (tag);
        list.appendChild (tree, nullptr);
        return list;
    };
    // Gives rooms, preset names and room EQs values that are not the defaults, and switches the
    // room EQs off.
    const auto dirtyEverything = [] (SonavelProcessor& p)
    {
        for (int part = 0; part < rev::kStemCount; ++part)
        {
            p.scene.setRoomId (part, "Rooms/Old");
            p.scene.setPresetName (part, "Old");
            p.scene.setRoomEq (part, distinctEq (part));
            p.scene.setRoomEqOn (part, false);
        }
    };
    // Default means untouched bands and the EQ switched on, the opposite of what dirtyEverything
    // leaves.
    const auto defaultRoomEqs = [] (SonavelProcessor& p, std::vector<int> parts)
    {
        for (const int part : parts)
        {
            SCOPED_TRACE (part);
            EXPECT_TRUE (p.scene.roomEqCopy (part) == rev::Eq {});
            EXPECT_TRUE (p.scene.roomEqOn[(size_t) part].load());
        }
    };
    // `parts` is a bit mask: vocals and bass give 1 + 4 = 5, drums alone 2, piano alone 16, and
    // the six parts together 63. `stem` is the index of the track's own part.
    const auto options = [] (bool single, int stem, int parts, int strength)
    {
        return [=] (SonavelProcessor& p)
        {
            EXPECT_EQ (p.session.options.single, single);
            EXPECT_EQ (p.session.options.stem, stem);
            EXPECT_EQ (p.session.options.parts, parts);
            EXPECT_EQ (p.session.options.strength, strength);
        };
    };
    // Static so that the two lambdas below can use it without a capture.
    static const juce::String ownInstance = "ffffffffffffffffffffffffffffffff";
    const auto withOwnInstance = [] (SonavelProcessor& p) { p.session.instance = ownInstance; };
    const auto instanceKept = [] (SonavelProcessor& p) { EXPECT_EQ (p.session.instance, ownInstance); };
    const auto absolutePath = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    // Two entries for the same part with different bands and different switch states, so the check
    // can tell which of them was kept.
    auto twoDrums = eqOf ("EQS", "drums", distinctEq (1), true);
    auto second = rev::eqToValueTree (distinctEq (7));
    second.setProperty ("stem", "drums", nullptr);
    second.setProperty ("on", false, nullptr);
    twoDrums.appendChild (second, nullptr);

    // The cases go from missing lists through old EQ parameters and names that match no part to
    // the session's options, quality and instance. Instances that are not 32 hexadecimal digits
    // are passed over in favour of the processor's own, including ones that look like paths.
    const Case cases[] = {
        { "no ROOMS clears rooms and presets; the track's part gets its default room", dirtyEverything, state ({}),
          [] (SonavelProcessor& p)
          {
              // Part 0 is the one exception to the clearing: it ends up with its default room and
              // not with an empty one.
              EXPECT_EQ (p.scene.roomId (0), rev::partRoomDefaults (0).room);
              for (int part = 0; part < rev::kStemCount; ++part)
              {
                  EXPECT_TRUE (part == 0 || p.scene.roomId (part).isEmpty()) << part;
                  EXPECT_TRUE (p.scene.presetName (part).isEmpty()) << part;
              }
          } },
        { "no EQS and no old EQ parameters: default bands, switched on", dirtyEverything,
          state ({ params ({ { "output", -3.0 } }) }),
          [=] (SonavelProcessor& p) { defaultRoomEqs (p, { 0, 1, 2, 3, 4, 5 }); } },
        { "old vocals EQ parameters: a low cut and a band cut", dirtyEverything,
          state ({ params ({ { "vocals_lowcut", 80.0 }, { "vocals_exdepth", -6.0 }, { "vocals_exlow", 200.0 }, { "vocals_exhigh", 800.0 } }) }),
          [=] (SonavelProcessor& p)
          {
              // The old range from 200 to 800 becomes one band. Its frequency is the geometric
              // mean, the square root of 200 x 800 = 400, and its q is 400 / (800 - 200) = 0.6667.
              // The old depth becomes the gain.
              const auto eq = p.scene.roomEqCopy (0);
              EXPECT_TRUE (eq[0] == rev::usedBand (rev::EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12));
              EXPECT_TRUE (eq[1].used && eq[1].on);
              EXPECT_EQ (eq[1].type, rev::EqType::bandCut);
              EXPECT_FLOAT_EQ (eq[1].freq, 400.0f);
              EXPECT_EQ (eq[1].gain, -6.0f);
              EXPECT_NEAR (eq[1].q, 0.6667f, 1.0e-4f);
              EXPECT_EQ (eq[1].slope, 24);
              for (size_t i = 2; i < eq.size(); ++i)
                  EXPECT_FALSE (eq[i].used) << i;
              EXPECT_TRUE (p.scene.roomEqOn[0].load());
              defaultRoomEqs (p, { 1, 2, 3, 4, 5 });
          } },
        { "old EQ parameters right at their limits give no band", dirtyEverything,
          state ({ params ({ { "vocals_exdepth", -0.05 }, { "vocals_exlow", 200.0 }, { "vocals_exhigh", 800.0 },
                             { "drums_exdepth", -6.0 }, { "drums_exlow", 200.0 }, { "drums_exhigh", 230.0 },
                             { "bass_lowcut", 20.5 } }) }),
          [=] (SonavelProcessor& p) { defaultRoomEqs (p, { 0, 1, 2 }); } },
        { "two EQS children for drums: the second wins", dirtyEverything, state ({ twoDrums }),
          [] (SonavelProcessor& p)
          {
              // Bands and switch must both come from the second entry, not one from each.
              EXPECT_TRUE (p.scene.roomEqCopy (1) == distinctEq (7));
              EXPECT_FALSE (p.scene.roomEqOn[1].load());
          } },
        { "a stem in other letter case matches no part", dirtyEverything,
          state ({ eqOf ("EQS", "Drums", distinctEq (5), false) }),
          [=] (SonavelProcessor& p) { defaultRoomEqs (p, { 0, 1, 2, 3, 4, 5 }); } },
        { "version 2 reads like 1", nullptr,
          state ({ juce::ValueTree ("ROOMS", { { "vocals", "Rooms/A" }, { "vocals_preset", "P" } }),
                   eqOf ("PARTEQS", "bass", distinctEq (3), false) }, 2),
          [] (SonavelProcessor& p)
          {
              EXPECT_EQ (p.scene.roomId (0), "Rooms/A");
              EXPECT_EQ (p.scene.presetName (0), "P");
              EXPECT_TRUE (p.scene.partEqCopy (2) == distinctEq (3));
              EXPECT_FALSE (p.scene.partEqOn[2].load());
              EXPECT_TRUE (p.scene.shaperOn[2].load());
          } },
        { "options of four words read as their first three", nullptr, sessionState ({ { "options", "single drums low extra" } }),
          options (true, 1, 2, 0) },
        { "an unknown part name is skipped; the last known one is the track's part", nullptr,
          sessionState ({ { "options", "mix vocals,foo,bass high" } }),
          [=] (SonavelProcessor& p)
          {
              // "foo" adds no bit, so the mask is 1 + 4 = 5. Bass is the last known name, which
              // makes part 2 the track's part and gives it the default room.
              options (false, 2, 5, 2) (p);
              EXPECT_EQ (p.scene.roomId (2), rev::partRoomDefaults (2).room);
          } },
        { "options of two words give the defaults", nullptr, sessionState ({ { "options", "single drums" } }),
          options (false, 0, 63, 2) },
        { "full is high", nullptr, sessionState ({ { "options", "single piano full" } }), options (true, 4, 16, 2) },
        { "x-high is xhigh", nullptr, sessionState ({ { "options", "single piano x-high" } }), options (true, 4, 16, 3) },
        { "quality good is Live in a plug-in", nullptr, sessionState ({ { "quality", "good" } }),
          [] (SonavelProcessor& p) { EXPECT_EQ (p.session.quality, 0); } },
        { "an instance of 32 hexadecimal digits is adopted", withOwnInstance,
          sessionState ({ { "instance", "00112233445566778899aabbccddeeff" } }),
          [] (SonavelProcessor& p) { EXPECT_EQ (p.session.instance, "00112233445566778899aabbccddeeff"); } },
        { "instance ../x is not adopted", withOwnInstance, sessionState ({ { "instance", "../x" } }), instanceKept },
        { "an absolute path as instance is not adopted", withOwnInstance, sessionState ({ { "instance", absolutePath } }), instanceKept },
        { "instance app-xyz is not adopted", withOwnInstance, sessionState ({ { "instance", "app-xyz" } }), instanceKept },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor per case, so that nothing a case loads can reach the next.
        auto processor = makePlugIn();
        if (c.before != nullptr)
            c.before (*processor);
        load (*processor, blockOf (c.tree));
        c.check (*processor);
    }
}

// Every block in the table must be refused as a whole: the load is logged with zeros, the saved
// state stays the same byte for byte and no scene counter moves. Two scopes after the loop load
// blocks that are unusual but acceptable.
TEST (SavedState, BrokenBlocksChangeNothing)
{
    auto processor = makePlugIn();
    fillKnownState (*processor);
    const auto good = stateOf (*processor);
    // Overwrites the length field in a copy of the good block, lowest byte first: 300 would be
    // stored as 44, 1, 0, 0.
    const auto withLength = [&] (std::uint32_t length)
    {
        auto block = good;
        for (size_t i = 0; i < 4; ++i)
            static_cast<unsigned char*> (block.getData())[4 + i] = (unsigned char) (length >> (8 * i));
        return block;
    };
    auto noMagic = good;
    static_cast<char*> (noMagic.getData())[0] = 'X';
    juce::MemoryBlock notXml;
    {
        // The stream trims the block to what was written when it is destroyed, so the scope must
        // end before notXml is used.
        juce::MemoryOutputStream out (notXml, false);
        out.write ("VC2!", 4);
        out.writeInt (9);
        out.write ("not <xml>", 9);
        out.writeByte (0);
    }
    // The root counts as a level, so nested(n) is n + 1 deep. That makes maxNesting the first
    // depth refused and maxNesting - 1 the last one accepted.
    const auto nested = [&] (int depth)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SONAVEL version=\"1\">";
        for (int i = 0; i < depth; ++i)
            text += "<ROOMS>";
        for (int i = 0; i < depth; ++i)
            text += "</ROOMS>";
        return blockOfText (text + "</SONAVEL>");
    };
    auto oversized = good;
    // The added bytes are zeros and the good text in front is untouched, so size is the one thing
    // that can cause the refusal.
    oversized.setSize ((size_t) rev::StateBlock::maxBlockBytes + 1, true);
    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] = {
        { "nested 200000 deep", nested (200000) },
        { "nested one level past the bound", nested (rev::StateBlock::maxNesting) },
        { "larger than the bound", oversized },
        { "shorter than 9 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "without the magic", noMagic },
        { "a length of 0", withLength (0) },
        { "text that is not XML", notXml },
        { "another root", blockOf (juce::ValueTree ("OTHER")) },
        // The framework's reader went round in circles for ever on this.
        { "a processing instruction inside an element, text after it",
          blockOfText ("<SONAVEL version=\"1\"><ROOMS vocals=\"Rooms/Hall\"><?pi?>text</ROOMS></SONAVEL>") },
        // The framework's reader takes a lead byte's next bytes as its continuation, whatever they
        // are, and so read past the end of a text whose last character was cut short.
        { "text that is not UTF-8", blockOfText ("<SONAVEL version=\"1\"><ROOMS vocals=\"Rooms/\xe2xxx\"/></SONAVEL>") },
    };
    // Taken once before the loop: a case that changed something would fail here and in the cases
    // after it.
    const auto before = stateOf (*processor);
    const auto counters = countersOf (processor->scene);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, so that a second record from the same load would fail the
        // comparison as well.
        const auto since = logPosition();
        load (*processor, c.block);
        EXPECT_EQ (loggedSince (since, stateLoadedRecord),
                   std::vector<std::string> { "D 0x0105 " + std::to_string (c.block.getSize()) + " 0 0 0" });
        EXPECT_EQ (stateOf (*processor), before);
        EXPECT_EQ (countersOf (processor->scene), counters);
    }
    {
        SCOPED_TRACE ("nesting up to the bound, with look-alikes in quotes and comments, is read");
        const auto text = textOf (good);
        const auto deep = nested (rev::StateBlock::maxNesting - 1);
        auto other = makePlugIn();
        load (*other, blockOfText ("<SONAVEL version=\"1\"><!-- <a><b><c> --><ROOMS vocals=\"Rooms/&lt;x&gt;\" drums='<a><b>'/>"
                                   "<X><Y><Z a=\"/>\"></Z></Y></X></SONAVEL>"));
        // The escaped brackets come back as characters, and the tags inside the comment and the
        // quotes must not be counted as elements.
        EXPECT_EQ (other->scene.roomId (0), "Rooms/<x>");
        EXPECT_EQ (other->scene.roomId (1), "<a><b>");
        const auto since = logPosition();
        load (*other, deep);
        EXPECT_EQ (loggedSince (since, stateLoadedRecord),
                   std::vector<std::string> { "D 0x0105 " + std::to_string (deep.getSize()) + " 1 0 0" });
    }

    SCOPED_TRACE ("a length beyond the data is cut to the data");
    auto other = makePlugIn();
    const auto since = logPosition();
    // The field claims more bytes than the block has. The text is read as far as the data goes,
    // and the load counts as a full one.
    load (*other, withLength ((std::uint32_t) good.getSize() + 100));
    EXPECT_EQ (loggedSince (since, stateLoadedRecord),
               std::vector<std::string> { "D 0x0105 " + std::to_string (good.getSize()) + " 1 1 1" });
    EXPECT_EQ (other->scene.roomId (3), "Rooms/Room 3");
}

// Saved paths (an imported room, a take's recording and its result folder) whose names are not
// UTF-8: a block whose text is no UTF-8 is refused whole, and one the reader takes (a surrogate's
// three bytes pass it) is read with U+FFFD in place of the bytes. Either way nothing faults and the
// state saved afterwards reads back.
TEST (SavedState, PathsWhoseNamesAreNotUtf8AreRefusedOrReadAsText)
{
    auto processor = makePlugIn();
    fillKnownState (*processor);
    const auto good = stateOf (*processor);
    // The one other value the room may have after a load: a refused block leaves the room as the
    // good state set it.
    const auto roomBefore = processor->scene.roomId (0).toStdString();
    for (const auto& name : testsupport::notUtf8Names())
    {
        SCOPED_TRACE (name.label);
        // Starts each round from the good state, so the result of one name does not carry over to
        // the next.
        load (*processor, good);
        const auto path = "/music/" + name.bytes;
        // Puts the same bytes in four places: the room's path, the session's name, the take's
        // recording and its result folder.
        load (*processor, blockOfText ("<SONAVEL version=\"1\"><ROOMS vocals=\"file:" + path + ".wav\"/><SESSION name=\"" + name.bytes
                                       + "\"><TAKE recording=\"" + path + ".wav\" rate=\"48000\" length=\"48000\"><RESULT folder=\"" + path
                                       + "\"/></TAKE></SESSION></SONAVEL>"));
        const auto room = processor->scene.roomId (0).toStdString();
        EXPECT_TRUE (room == roomBefore || room == "file:/music/" + name.text + ".wav") << room;
        // What is saved after either outcome must pass the same reader check that a load relies
        // on, with the same nesting bound.
        EXPECT_TRUE (rev::BoundedXmlReader::isSafe (textOf (stateOf (*processor)), rev::StateBlock::maxNesting));
    }
}

// A value that is no finite number is skipped by itself. The parameter keeps its current value,
// not its default, and the remaining values of the block are still applied.
TEST (SavedState, NonFiniteValuesLeaveTheirParametersAsTheyWere)
{
    // A part parameter, a global one, a part switch and a global switch.
    const char* const ids[] = { "vocals_mix", "output", "drums_mute", "limiter" };
    // The last is beyond the double range, and its exponent beyond the int range.
    for (const char* text : { "nan", "inf", "-inf", "1e4294967297" })
        for (const char* id : ids)
        {
            SCOPED_TRACE (std::string (id) + " = " + text);
            auto processor = makePlugIn();
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor->parameters.getParameter (id));
            ASSERT_NE (parameter, nullptr);
            // Away from the default and, for a number, from both ends of the range.
            const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
            // A switch gets the opposite of its default. A number gets 0.37 of its range, snapped
            // to an allowed step.
            parameter->setValueNotifyingHost (isSwitch ? 1.0f - parameter->getDefaultValue()
                                                       : parameter->convertTo0to1 (parameter->convertFrom0to1 (0.37f)));
            // One save and load first, so that `before` has already been through the rounding of
            // the text form and can be compared exactly.
            const auto saved = stateOf (*processor);
            load (*processor, saved);
            const float before = parameter->getValue();

            auto tree = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()));
            auto params = tree.getChildWithName ("PARAMS");
            // The exponent in the last text is 2 to the power of 32 plus 1. Cut to 32 bits it
            // would be 1, and the value would pass as a finite 10.
            params.getChildWithProperty ("id", id).setProperty ("value", text, nullptr);
            // An ordinary change in the same block, to tell a skipped value from a skipped block.
            params.getChildWithProperty ("id", "bass_mix").setProperty ("value", 42.0, nullptr);
            load (*processor, blockOf (tree));

            EXPECT_EQ (parameter->getValue(), before);
            EXPECT_TRUE (std::isfinite (processor->parameters.getRawParameterValue (id)->load()));
            EXPECT_EQ (processor->parameters.getRawParameterValue ("bass_mix")->load(), 42.0f) << "the other values are taken";
            // Looks for the text as a whole attribute value, since a bad value that was written
            // out would return at the next load.
            EXPECT_EQ (textOf (stateOf (*processor)).find (std::string ("\"") + text + "\""), std::string::npos);
        }
}

TEST (SavedState, StandaloneApplicationAppliesNoBlock)
{
    auto plugIn = makePlugIn();
    fillKnownState (*plugIn);
    const auto block = stateOf (*plugIn);

    // Left set until the end of the test, so that loading and saving also run as they do in the
    // application and not just the constructor.
    rev::runningStandalone = true;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = std::make_unique<SonavelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    const auto before = stateOf (*standalone);
    const auto counters = countersOf (standalone->scene);
    const auto since = logPosition();
    load (*standalone, block);
    // Not even a record is written, unlike a broken block in a plug-in, which is logged with
    // zeros.
    EXPECT_TRUE (loggedSince (since, stateLoadedRecord).empty());
    EXPECT_EQ (countersOf (standalone->scene), counters);
    EXPECT_EQ (stateOf (*standalone), before);

    // The frame still saves the block; its session is the one source the application works on.
    standalone->session.folder = juce::File ("/cache/Tracks/app-1/Song 0a1b2c3d");
    standalone->session.original = juce::File ("/music/Song.wav");
    const auto saved = stateOf (*standalone);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // Each pointer is checked before it is used, as both are null if the text does not parse or
    // has no session.
    ASSERT_NE (xml, nullptr);
    const auto* session = xml->getChildByName ("SESSION");
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getStringAttribute ("folder"), "/cache/Tracks/app-1/Song 0a1b2c3d");
    EXPECT_EQ (session->getStringAttribute ("original"), "/music/Song.wav");
    EXPECT_EQ (session->getStringAttribute ("quality"), "best");
    // The application's session has a folder and an original in its place, with no instance id and
    // no takes as children.
    EXPECT_FALSE (session->hasAttribute ("instance"));
    EXPECT_EQ (session->getNumChildElements(), 0);
    // The processor goes while the flag still says standalone, so its destructor runs under the
    // same setting as its constructor.
    standalone.reset();
    rev::runningStandalone = false;
}

// While bound to a host document, the processor writes scene and parameters but no session.
// Loading such a block elsewhere must take a missing session as nothing to say and not as a reset.
TEST (SavedState, BoundToAraTheBlockHasNoSessionAndLeavesTheSessionAlone)
{
    const rev::ara::Factory factory { "Sonavel", [] (rev::ara::HostInterface& host, const juce::String& name)
    {
        return std::make_unique<rev::ara::DocumentController> (host, name);
    } };
    testsupport::AraTestHost host (factory);
    auto bound = makePlugIn();
    // Bound before the state is filled, so the session does have content at the time of saving and
    // is left out because of the binding.
    host.bind (*bound, {});
    fillKnownState (*bound);
    const auto block = stateOf (*bound);
    EXPECT_EQ (textOf (block).find ("SESSION"), std::string::npos);

    auto other = makePlugIn();
    // Differs from a new session's empty name, so a load that reset the session would be seen.
    other->session.name = "Kept";
    other->session.options.strength = 0;
    load (*other, block);
    EXPECT_EQ (other->session.name, "Kept");
    EXPECT_EQ (other->session.options.strength, 0);
    // The rest of the block is still applied.
    EXPECT_EQ (other->scene.roomId (3), "Rooms/Room 3");
    bound.reset();
}

// onStateLoaded runs once per load, from the message queue, and not at all if the processor has
// gone by then.
TEST (SavedState, LoadPostsOneLiveRefreshThatNeedsTheProcessor)
{
    int refreshes = 0;
    auto processor = makePlugIn();
    processor->onStateLoaded = [&refreshes] { ++refreshes; };
    const auto block = stateOf (*processor);
    load (*processor, block);
    EXPECT_EQ (refreshes, 0);   // posted, never run inside the loader
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (refreshes, 1);
    // A second drain would deliver a further refresh if the load had posted one too many.
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (refreshes, 1);

    // The refresh is still queued when the processor is destroyed; the drain below gives it its
    // turn, and the count must stay at 1.
    load (*processor, block);
    processor.reset();
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (refreshes, 1);
}
// A host may load from a thread of its own. The session, and the default room that follows from
// its options, then wait for the message thread.
TEST (SavedState, LoadFromAnotherThreadRestoresTheSessionOnTheMessageThread)
{
    auto processor = makePlugIn();
    int refreshes = 0;
    // Checks the order as well: the session must already be restored when the callback runs.
    processor->onStateLoaded = [&] { EXPECT_EQ (processor->session.name, "From the host"); ++refreshes; };
    const auto block = sessionBlock ({ { "name", "From the host" }, { "options", "single bass high" } });
    std::thread host ([&] { load (*processor, block); });
    // No messages are delivered while this thread waits, so a load that waited for the message
    // thread would never return.
    host.join();
    // Neither the name nor the room has arrived yet, which shows that this part of the load was
    // posted and not done on the host's thread.
    EXPECT_TRUE (processor->session.name.isEmpty());
    EXPECT_TRUE (processor->scene.roomId (2).isEmpty());
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (processor->session.name, "From the host");
    EXPECT_TRUE (processor->session.options.single);
    EXPECT_EQ (processor->scene.roomId (2), rev::partRoomDefaults (2).room);
    EXPECT_EQ (refreshes, 1);

    // The same load again, but the processor goes before the posted part runs. That part must then
    // do nothing, so the count stays at 1.
    std::thread late ([&] { load (*processor, block); });
    late.join();
    processor.reset();
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (refreshes, 1);
}
