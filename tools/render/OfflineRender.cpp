/*
 * Renders a folder of separated parts through the room engine into a stereo WAV file.
 * renderOffline checks the folders and loads the parts, builds a scene from default rooms and then
 * the overrides, waits until the engine holds the rooms, and pulls the mix block by block into a
 * side file that takes the output's name only at the end. The two parse functions turn option text
 * into PartOverride values, in which a negative row means a room and any other row a parameter.
 * Problems are thrown as RenderError with a message meant for the user.
 */
#include "tools/render/OfflineRender.h"

#include "platform/SideFile.h"
#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "rooms/DefaultRooms.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "scene/StemKey.h"
#include "session/DecayTracker.h"
#include "session/StemSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace render
{

namespace
{
constexpr int blockFrames = 8192;
constexpr double roomWaitMs = 30000;
constexpr int roomPollMs = 5;
constexpr double maxTailSeconds = 20;

// The match is exact, so "Vocals" is refused. The index returned is the part's slot in the stem
// keys, the source and the scene alike.
int partOf (const std::string& key)
{
    for (int p = 0; p < rev::kStemCount; ++p)
        if (key == rev::kStemKeys[static_cast<size_t> (p)].key)
            return p;
    throw RenderError ("unknown part \"" + key + "\" (vocals, drums, bass, guitar, piano or other)");
}

constexpr std::size_t closestCount = 3;

/** Edits (insertions, deletions, replacements) that turn `a` into `b`. */
std::size_t editDistance (const juce::String& a, const juce::String& b)
{
    // One row of the edit table is enough: row[j] is the cost of turning the part of `a` read so
    // far into the first j characters of `b`. Before anything is read, that is j insertions.
    std::vector<std::size_t> row (static_cast<std::size_t> (b.length()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (int i = 0; i < a.length(); ++i)
    {
        // Holds the upper-left cell, which the row is about to overwrite. For "ab" to "b" the row
        // goes from 0 1 to 1 1 to 2 1, so the distance is 1.
        auto diagonal = row[0];
        row[0] = static_cast<std::size_t> (i) + 1;
        for (int j = 0; j < b.length(); ++j)
        {
            const auto above = row[static_cast<std::size_t> (j) + 1];
            const auto replaced = diagonal + (a[i] == b[j] ? 0 : 1);
            // In order: drop a character of `a`, insert one of `b`, or replace (free when they are
            // equal).
            row[static_cast<std::size_t> (j) + 1] = std::min ({ above + 1, row[static_cast<std::size_t> (j)] + 1, replaced });
            diagonal = above;
        }
    }
    return row.back();
}

/** The pack's rooms nearest to `id` by spelling, without regard to case: its whole identifier or
    only its name may be meant. At most three, quoted and joined by ", ". */
std::string closestRooms (const juce::String& id)
{
    const auto& entries = rev::IrLibrary::instance().catalogue().entries;
    const auto wanted = id.toLowerCase();
    std::vector<std::pair<std::size_t, std::size_t>> ranked; // distance, entry
    // The smaller of two distances counts. If an entry has the id "Plates/Vocal Plate" and the
    // name "Vocal Plate", the text "vocal plate" is 7 edits from the id but 0 from the name, and
    // so ranks first.
    for (std::size_t i = 0; i < entries.size(); ++i)
        ranked.emplace_back (std::min (editDistance (wanted, entries[i].id.toLowerCase()), editDistance (wanted, entries[i].name.toLowerCase())), i);
    // Stable, so that entries at equal distance keep the catalogue's order and the same typing
    // error gives the same suggestions.
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::string names;
    for (std::size_t i = 0; i < std::min (closestCount, ranked.size()); ++i)
        names += (i > 0 ? ", \"" : "\"") + entries[ranked[i].second].id.toStdString() + "\"";
    return names;
}

/** A failed pack would leave every part without its room, which is no render of the track. */
void requireRoomPack()
{
    auto& library = rev::IrLibrary::instance();
    if (! library.loadPack())
        throw RenderError ("the rooms could not be loaded: " + library.packFailureMessage().toStdString());
}

void requireKnownRoom (const juce::String& id)
{
    // An empty id passes without a lookup, so "--room vocals=" is accepted here.
    if (id.isEmpty() || rev::IrLibrary::instance().find (id) != nullptr)
        return;
    // Such an id names a file on disk, for which similar names from the pack would be no help. One
    // that the library finds has already returned above.
    if (id.startsWith ("file:"))
        throw RenderError ("can't read the impulse response \"" + id.fromFirstOccurrenceOf ("file:", false, false).toStdString() + "\"");
    const auto closest = closestRooms (id);
    throw RenderError ("the room pack holds no room \"" + id.toStdString() + "\""
                       + (closest.empty() ? std::string() : "; the closest: " + closest));
}

std::string quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}

/** Whether the folder holds what sonavel_engine writes: "meta.json" or a part's file. */
bool holdsResultFiles (const juce::File& folder)
{
    // A single file is enough, because a result may hold only some of the parts.
    if (folder.getChildFile ("meta.json").existsAsFile())
        return true;
    for (const auto& part : rev::kStemKeys)
        for (const auto* prefix : { "dry_", "room_" })
            if (folder.getChildFile (juce::String (prefix) + part.key + ".wav").existsAsFile())
                return true;
    return false;
}

/** Checks the folder before anything loads from it, so that each failure names the folder and what
    is wrong with it. The engine leaves the song it analysed where it found it: a result folder loads
    only with that song beside its parts as "source.wav", which the application's folders always hold. */
void requireResultFolder (const juce::File& results)
{
    // Existence comes first: isDirectory() is false for a missing path too, and the next message
    // would then call it a file.
    if (! results.exists())
        throw RenderError ("the result folder " + quoted (results) + " does not exist");
    if (! results.isDirectory())
        throw RenderError (quoted (results) + " is a file, not a result folder");
    if (! holdsResultFiles (results))
        throw RenderError (quoted (results) + " is not a result folder: it holds neither \"meta.json\" nor a part's "
                           "\"dry_<part>.wav\" and \"room_<part>.wav\" (sonavel_engine --out writes them)");
    if (! results.getChildFile ("source.wav").exists())
        throw RenderError ("the result folder " + quoted (results)
                           + " holds no \"source.wav\": copy the song that sonavel_engine analysed (its --input file) there under that name");
}

/** The names of the files a result folder is read from: what an output must never replace. */
std::vector<std::string> resultFileNames()
{
    // The names are listed whether or not the files exist. A render must not create a "rest.wav"
    // or "room_bass.wav" either, since a later load of the folder could take it for input.
    std::vector<std::string> names { "source.wav", "meta.json", "rest.wav", rev::DecayTracker::fileName };
    for (const auto& part : rev::kStemKeys)
        for (const auto* prefix : { "dry_", "room_" })
            names.push_back (prefix + std::string (part.key) + ".wav");
    return names;
}

/** Whether two paths name the same file or folder, links followed; false when either is missing. */
bool sameEntry (const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent (a, b, error) && ! error;
}

/** The output goes into a folder that exists, and never over a file the result folder is read from
    (by another spelling of its folder or through a link, either). */
void requireOutput (const juce::File& output, const juce::File& results)
{
    const std::filesystem::path target (output.getFullPathName().toStdString());
    const auto folder = output.getParentDirectory();
    if (! folder.isDirectory())
        throw RenderError ("can't write into the folder " + quoted (folder) + ": it does not exist");
    const std::filesystem::path resultFolder (results.getFullPathName().toStdString());
    const bool inResultFolder = sameEntry (target.parent_path(), resultFolder);
    // Both tests are needed. Comparing names catches a file that doesn't exist yet, for which
    // sameEntry is false; sameEntry catches an existing file reached by another name, such as a
    // link in a different folder.
    for (const auto& name : resultFileNames())
        if ((inResultFolder && target.filename() == name) || sameEntry (target, resultFolder / name))
            throw RenderError ("the output " + quoted (output) + " is the result folder's \"" + name
                               + "\", which the render reads: choose another output file");
}

/** The option as the command line gave it, without its value: "--room vocals", "--set drums.decay". */
std::string optionNamed (const PartOverride& o)
{
    const std::string part = rev::kStemKeys[static_cast<size_t> (o.part)].key;
    if (o.row < 0)
        return "--room " + part;
    return "--set " + part + "." + rev::kPartParams[static_cast<size_t> (o.row)].idSuffix;
}

/** An override for a part the result lacks, a room or a parameter, would be taken and never heard. */
void requirePresentParts (const std::vector<PartOverride>& overrides, const rev::StemSource& source)
{
    for (const auto& o : overrides)
    {
        if (source.present[static_cast<size_t> (o.part)])
            continue;
        std::string held;
        // The source knows which parts it holds only once it is loaded, so the list of what could
        // be chosen instead is put together here.
        for (int p = 0; p < rev::kStemCount; ++p)
            if (source.present[static_cast<size_t> (p)])
                held += (held.empty() ? "" : ", ") + std::string (rev::kStemKeys[static_cast<size_t> (p)].key);
        throw RenderError (optionNamed (o) + ": the result holds no such part; it holds " + held);
    }
}

void applyDefaultRooms (rev::SourceScene& scene, const rev::StemSource& source)
{
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        // A part that the result lacks keeps the room a new scene starts with.
        if (! source.present[static_cast<size_t> (p)])
            continue;
        rev::applyRoomChoice (scene, p, rev::chooseDefaultRoom (source, p));
    }
}

bool roomsReady (rev::RoomEngine& engine, const rev::SourceScene& scene)
{
    bool ready = true;
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        // Called for each part on each poll, before the comparison, so a part that isn't ready
        // doesn't hold up the others. Returning at the first mismatch would leave later parts'
        // finished rooms waiting. Absent parts are compared as well.
        engine.takePendingIr (p);
        ready = ready && engine.loadedRoomVersion (p) == scene.roomVersion[static_cast<size_t> (p)].load();
    }
    return ready;
}

/** Waits as the exporter does: every part plays the room of its current version, or 30 s pass. */
void waitForRooms (rev::RoomEngine& engine, const rev::SourceScene& scene)
{
    // With a sleep of 5 ms between polls, at most about 6000 polls fit into the 30 s.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + roomWaitMs;
    while (true)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            throw RenderError ("The rooms took too long to prepare.");
        if (roomsReady (engine, scene))
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (roomPollMs));
    }
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (const juce::File& side, double rate, bool floatSamples)
{
    // FileOutputStream appends to a file that exists, so one left behind by an interrupted run
    // would put its old bytes in front of the new WAV header.
    side.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (side);
    if (! stream->openedOk())
        throw RenderError ("can't write into the folder " + quoted (side.getParentDirectory()) + ": "
                           + stream->getStatus().getErrorMessage().toStdString());
    juce::WavAudioFormat wav;
    // createWriterFor takes over the stream only when it succeeds. On null, `stream` still owns it
    // and frees it as the exception leaves; on success, both would free it without the release()
    // below.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw RenderError ("can't write a WAV file at " + std::to_string (rate) + " Hz");
    stream.release(); // the writer owns it now
    return writer;
}

} // namespace

RenderReport renderOffline (const RenderRequest& request)
{
    // Taken before the checks, so renderSeconds includes loading the parts and waiting for the
    // rooms.
    const auto started = std::chrono::steady_clock::now();
    requireResultFolder (request.results);
    requireOutput (request.output, request.results);
    juce::String error;
    const auto source = rev::StemSource::loadResults (request.results, error);
    if (source == nullptr)
        throw RenderError ("can't load the result folder " + quoted (request.results) + ": " + error.toStdString());
    // Placed ahead of the room pack, so a wrong part is reported without waiting for the pack to
    // load.
    requirePresentParts (request.overrides, *source);

    // Must come before requireKnownRoom, which looks ids up in the library and takes its
    // suggestions from the catalogue.
    requireRoomPack();
    for (const auto& o : request.overrides)
        if (o.row < 0)
            requireKnownRoom (o.room);

    rev::SourceScene scene;
    // Defaults go in first so that the overrides win; in the other order a default would take the
    // place of a room given by --room.
    applyDefaultRooms (scene, *source);
    for (const auto& o : request.overrides)
    {
        if (o.row < 0)
            scene.setRoomId (o.part, o.room);
        else
            scene.setValue (o.part, o.row, o.value);
    }

    RenderReport report;
    report.sampleRate = source->sampleRate;
    // Declared outside the inner scope because it must outlive the writer. A throw from here on
    // leaves the output's own name untouched.
    rev::platform::SideFile side (request.output.getFullPathName().toStdString());
    const juce::File sideFile (side.path().string());
    {
        // The engine is given a pointer to the scene, which is declared earlier and therefore
        // outlives it.
        rev::RoomEngine engine (&scene);
        engine.prepare (blockFrames, source->sampleRate);
        // The rooms are made on another thread, woken once the engine has its rate, and
        // waitForRooms collects them. Starting the loop sooner could put blocks without their
        // rooms into the file.
        rev::IrRenderThread::instance()->wake();
        waitForRooms (engine, scene);
        engine.reset();

        // Asked only now that the rooms are in place. A tail of 2.5 s at 44100 Hz adds 110250
        // frames; one of 35 s is cut to 20 s, or 882000 frames.
        report.tailFrames = static_cast<std::int64_t> (std::min (engine.longestTail(), maxTailSeconds) * source->sampleRate);
        // The render runs on past the song's last sample so that the rooms can ring out.
        report.frames = source->length + report.tailFrames;
        auto writer = openWriter (sideFile, source->sampleRate, request.floatSamples);
        juce::AudioBuffer<float> block (2, blockFrames);
        rev::RoomBlock what;
        what.source = source.get();
        for (std::int64_t offset = 0; offset < report.frames; offset += blockFrames)
        {
            // The last block is usually short: 20000 frames are rendered as 8192, 8192 and 3616.
            // Only the first n frames of the buffer are then written, as the rest still hold the
            // block before.
            const auto n = static_cast<int> (std::min<std::int64_t> (blockFrames, report.frames - offset));
            // Each position comes from the frame count and is not summed up, so no rounding builds
            // up. During the tail it lies at or beyond the end of the source.
            what.position = static_cast<double> (offset);
            engine.process (what, block, 0, n, nullptr);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                throw RenderError ("can't write " + quoted (request.output));
        }
        // Destroying the writer completes the WAV header with the final length and closes the
        // file. Both have to be done before the commit.
        writer.reset();
    }
    if (! side.commit())
        throw RenderError ("can't write \"" + request.output.getFullPathName().toStdString() + "\"");
    report.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return report;
}

PartOverride parseRoomOverride (const std::string& text)
{
    // The first equals sign splits the text, so a room id may contain others. The row keeps its
    // default, which marks a room. Whether that room exists is checked in renderOffline, once the
    // pack is loaded.
    const auto equals = text.find ('=');
    if (equals == std::string::npos)
        throw RenderError ("--room takes part=room, such as vocals=Plates/Vocal Plate; got \"" + text + "\"");
    PartOverride o;
    o.part = partOf (text.substr (0, equals));
    o.room = juce::String (text.substr (equals + 1));
    return o;
}

PartOverride parseValueOverride (const std::string& text)
{
    const auto dot = text.find ('.');
    const auto equals = text.find ('=');
    // In "drums.decay=1.5" the first dot is the separator and the one in the value does no harm.
    // In "drums=1.5" the first dot lies behind the equals sign, so no parameter is named and the
    // text is refused.
    if (dot == std::string::npos || equals == std::string::npos || equals < dot)
        throw RenderError ("--set takes part.parameter=value, such as drums.decay=150; got \"" + text + "\"");
    PartOverride o;
    o.part = partOf (text.substr (0, dot));
    const auto name = text.substr (dot + 1, equals - dot - 1);
    // The row's own index is stored, and optionNamed later uses it as a position in kPartParams,
    // so the table's indices must follow its order. An unknown name leaves the row negative.
    for (const auto& row : rev::kPartParams)
        if (name == row.idSuffix)
            o.row = static_cast<int> (row.index);
    if (o.row < 0)
        throw RenderError ("unknown parameter \"" + name + "\"");
    const auto valueText = text.substr (equals + 1);
    char* end = nullptr;
    o.value = std::strtof (valueText.c_str(), &end);
    // strtof stops at the first character it can't use, so "150x" fails on *end. Empty text needs
    // its own test, because there `end` already points at the terminator. "nan", "inf" and "1e50"
    // are read to the end but are not finite.
    if (valueText.empty() || end == nullptr || *end != '\0' || ! std::isfinite (o.value))
        throw RenderError ("\"" + valueText + "\" is not a number");
    return o;
}

} // namespace render
