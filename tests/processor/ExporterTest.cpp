/*
 * Runs real exports into a temporary folder and checks three things: what the completion callback
 * delivered, which files the folder holds and what audio they contain. A Track writes a small
 * result to disk, loads it back and pairs it with a scene. It then turns a request into an
 * exporter, whose callback fills an Outcome. Each test changes a request or puts an obstacle in
 * the way, starts the exporter's thread, pumps messages until the callback has arrived and
 * inspects the folder. Test hooks have to be set before the thread starts, and the Outcome has to
 * outlive the exporter because the callback writes through a reference.
 */
#include "processor/Exporter.h"
#include "platform/FileName.h"
#include "platform/SideFile.h"
#include "roomengine/IrRenderThread.h"
#include "scene/PartParam.h"
#include "tests/processor/ExportRooms.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <thread>

using rev::Exporter;
using rev::PartRow;

namespace
{
constexpr int kRate = exporttest::roomRate;
constexpr std::int64_t kFrames = 20000;   // about two and a half blocks
constexpr const char* kRoomA = exporttest::roomA;
constexpr const char* kRoomB = exporttest::roomB;

// The render thread is stopped after the last test.
class SharedServices : public ::testing::Environment
{
public:
    // Runs once before the first test, so every Track can refer to the room ids without installing
    // the rooms itself.
    void SetUp() override { exporttest::installRooms(); }
    void TearDown() override { rev::IrRenderThread::releaseInstance(); }
};

// The initialiser runs before main, early enough for the test framework to call SetUp. The
// framework takes ownership of the environment and deletes it, so nothing here may delete the
// pointer.
const auto* const sharedServices = ::testing::AddGlobalTestEnvironment (new SharedServices);

using exporttest::expectedTail;

/** What onDone delivered. */
struct Outcome
{
    // Tells a failed export from one that has delivered nothing yet, since success is false in
    // both. The message pump waits on this flag.
    bool called = false;
    bool success = false;
    juce::String message;
    juce::Array<juce::File> files;
};

/** A result of three parts (vocals, drums, bass; the others absent) and a scene that gives vocals
    and drums a room, bass none, at mix 50 and original room 0. */
struct Track
{
    // Has to stay the first member: the two folders below are initialised from its path, and
    // members are constructed in order of declaration. It is also destroyed last, after the source
    // that was loaded from it.
    testsupport::TemporaryFolder temp;
    juce::File resultFolder { juce::String (temp.path()) + "/result" };
    juce::File exportFolder { juce::String (temp.path()) + "/export" };
    std::shared_ptr<rev::StemSource> result;
    rev::SourceScene scene;

    // Writes the result to disk and loads it through StemSource, so the exports read real files. A
    // shorter list of parts leaves the others absent. The scene is filled the same way for any
    // list, so a room may be set for a part that the result doesn't have.
    explicit Track (const std::string& meta = "{}", std::vector<std::string> parts = { "vocals", "drums", "bass" })
    {
        testsupport::ResultFolder folder (resultFolder.getFullPathName().toStdString());
        folder.source (kRate, kFrames);
        for (const auto& key : parts)
            folder.part (key, kRate, kFrames);
        folder.meta (meta);
        juce::String error;
        result = rev::StemSource::loadResults (resultFolder, error);
        // A constructor can't use the ASSERT macros, which return from the function on failure. A
        // failed load is therefore reported here and the null result stays in the Track.
        EXPECT_NE (result, nullptr) << error;
        scene.setRoomId (0, kRoomA);
        scene.setRoomId (1, kRoomB);
        // An empty id means no room. That is why the tests expect no new-room file for bass, and
        // silence after the end of its track.
        scene.setRoomId (2, {});
        for (int p = 0; p < rev::kStemCount; ++p)
        {
            scene.setValue (p, PartRow::mix, 50);
            scene.setValue (p, PartRow::origRoom, 0);
        }
    }

    // The five kinds are independent switches, and each test turns on just those it examines. The
    // format is 32-bit float unless asked otherwise, so samples can be compared without
    // quantisation error.
    Exporter::Request request (bool mix, bool parts, bool dry, bool newRoom, bool originalRoom, bool floatFormat = true) const
    {
        Exporter::Request r;
        r.folder = exportFolder;
        r.baseName = "Song";
        r.mix = mix;
        r.parts = parts;
        r.dry = dry;
        r.newRoom = newRoom;
        r.originalRoom = originalRoom;
        r.floatFormat = floatFormat;
        return r;
    }

    // Builds the exporter without starting it, so that a caller can set hooks or hold the render
    // thread first. The caller's outcome is captured by reference and must live at least as long
    // as the exporter.
    std::unique_ptr<Exporter> exporter (const Exporter::Request& request, Outcome& outcome) const
    {
        return std::make_unique<Exporter> (result, scene, request,
                                           [&outcome] (bool success, const juce::String& message, const juce::Array<juce::File>& files)
                                           {
                                               outcome = { true, success, message, files };
                                           });
    }

    /** Runs an export to its end and returns what onDone delivered. */
    Outcome run (const Exporter::Request& request, const std::function<void (Exporter&)>& setUp = {}) const
    {
        // Declared before the exporter, so it is destroyed after it and the callback's reference
        // stays valid for the exporter's whole life.
        Outcome outcome;
        auto e = exporter (request, outcome);
        // The hooks are set before the thread exists, so the thread can't read one while it is
        // being assigned.
        if (setUp)
            setUp (*e);
        e->startThread();
        // The test has to pump messages rather than block, or the completion could not arrive. If
        // the time runs out, this reports a failure and the Outcome goes back with called still
        // false.
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return outcome.called; }, 60000));
        return outcome;
    }

    juce::File file (const juce::String& name) const { return exportFolder.getChildFile (name); }
};

// Returns the whole file as two channels of float, whatever its sample format. A file that can't
// be read is reported and gives an empty buffer, so the length checks of the callers fail before
// they index any sample.
juce::AudioBuffer<float> readWav (const juce::File& file, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    // The stream passes to the format here: the reader owns it from then on, and the last argument
    // has it deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, kRate);
    if (bits != nullptr)
        *bits = static_cast<int> (reader->bitsPerSample);
    juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Lists only plain files directly in the folder, sorted because the order of a directory scan
// isn't defined. Subfolders are left out, so a folder that blocks a name doesn't appear in the
// list. A folder that doesn't exist gives an empty list.
std::vector<juce::String> namesIn (const juce::File& folder)
{
    std::vector<juce::String> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        names.push_back (f.getFileName());
    std::sort (names.begin(), names.end());
    return names;
}

/** The largest difference between `a` over [from, to) and `b` plus `c` (c may be null) there. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                         const juce::AudioBuffer<float>* c, int from, int to)
{
    float largest = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = from; k < to; ++k)
        {
            // A null `c` counts as silence, so one helper serves both "a equals b" and "a equals b
            // plus c".
            const float expected = b.getSample (ch, k) + (c != nullptr ? c->getSample (ch, k) : 0.0f);
            largest = std::max (largest, std::abs (a.getSample (ch, k) - expected));
        }
    return largest;
}

// The largest absolute sample of both channels over [from, to). Tests use it to show that a file
// isn't silent, since two silent files would pass any comparison.
float peak (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float largest = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = from; k < to; ++k)
            largest = std::max (largest, std::abs (buffer.getSample (ch, k)));
    return largest;
}
} // namespace

TEST (Exporter, everyKindReadBackHasTheRightFilesLengthsAndAudio)
{
    Track track;
    const auto outcome = track.run (track.request (true, true, true, true, true));

    // In the order namesIn sorts them: a space sorts before a full stop, so "Song Bass dry.wav"
    // comes before "Song Bass.wav". Three parts give 3 dry, 3 original-room and 3 part files, two
    // rooms give 2 new-room files, and the mix makes 12.
    const std::vector<juce::String> expected {
        "Song Bass dry.wav", "Song Bass original room.wav", "Song Bass.wav",
        "Song Drums dry.wav", "Song Drums new room.wav", "Song Drums original room.wav", "Song Drums.wav",
        "Song Sonavel mix.wav",
        "Song Vocals dry.wav", "Song Vocals new room.wav", "Song Vocals original room.wav", "Song Vocals.wav",
    };
    ASSERT_EQ (namesIn (track.exportFolder), expected) << "no new room for bass (no room), nothing for absent parts";
    EXPECT_TRUE (outcome.success);
    EXPECT_EQ (outcome.message, "12 files saved to " + track.exportFolder.getFullPathName());
    EXPECT_EQ (outcome.files.size(), 12);

    const auto mix = readWav (track.file ("Song Sonavel mix.wav"));
    const int total = mix.getNumSamples();
    ASSERT_EQ (total, kFrames + expectedTail (track.scene)) << "the track and the longest room's tail";

    juce::AudioBuffer<float> sumOfParts (2, total);
    // A new AudioBuffer isn't zeroed, and the parts are added into this one.
    sumOfParts.clear();
    const std::pair<const char*, bool> parts[] = { { "Vocals", true }, { "Drums", true }, { "Bass", false } };
    for (const auto& [name, hasRoom] : parts)
    {
        SCOPED_TRACE (name);
        const juce::String base = juce::String ("Song ") + name;
        const auto part = readWav (track.file (base + ".wav"));
        const auto dry = readWav (track.file (base + " dry.wav"));
        const auto original = readWav (track.file (base + " original room.wav"));
        // The parts are as long as the mix, tail included, even for bass, which has no room. The
        // dry and original-room files end with the track at 20000 frames.
        ASSERT_EQ (part.getNumSamples(), total);
        ASSERT_EQ (dry.getNumSamples(), kFrames);
        ASSERT_EQ (original.getNumSamples(), kFrames);
        EXPECT_GT (peak (dry, 0, kFrames), 0.01f);
        if (hasRoom)
        {
            const auto room = readWav (track.file (base + " new room.wav"));
            ASSERT_EQ (room.getNumSamples(), total);
            EXPECT_GT (peak (room, kFrames, total), 1e-4f) << "the new room rings into the tail";
            EXPECT_LT (largestDifference (part, dry, &room, 0, kFrames), 1e-5f) << "dry plus new room over the track";
            EXPECT_LT (largestDifference (part, room, nullptr, kFrames, total), 1e-5f) << "the new room in the tail";
        }
        else
        {
            EXPECT_LT (largestDifference (part, dry, nullptr, 0, kFrames), 1e-5f);
            // Exactly zero, not merely quiet: without a room the part is padded with silence up to
            // the common length.
            EXPECT_EQ (peak (part, kFrames, total), 0.0f);
        }
        for (int ch = 0; ch < 2; ++ch)
            sumOfParts.addFrom (ch, 0, part, ch, 0, total);

        // The result's files use lower-case keys, so "Vocals" leads to "room_vocals.wav".
        const auto key = juce::String (name).toLowerCase().toStdString();
        const auto recorded = testsupport::ResultFolder::noiseFor ("room_" + key + ".wav", kFrames);
        float largest = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < kFrames; ++k)
                largest = std::max (largest, std::abs (original.getSample (ch, k) - recorded[(size_t) ch][(size_t) k]));
        // Exact equality is possible because the file holds 32-bit float samples and the original
        // room is copied without any processing.
        EXPECT_EQ (largest, 0.0f) << "the original room is the result's room signal";
    }
    EXPECT_LT (largestDifference (mix, sumOfParts, nullptr, 0, total), 1e-5f) << "the mix is the sum of the parts";
}

TEST (Exporter, twentyFourBitFilesCarryTheSameAudioWithinTheirQuantisation)
{
    Track track;
    auto floatRequest = track.request (true, false, true, false, true, true);
    // Both exports produce the same file names, so each needs a folder of its own or the second
    // would replace the first.
    floatRequest.folder = track.exportFolder.getChildFile ("float");
    auto intRequest = track.request (true, false, true, false, true, false);
    intRequest.folder = track.exportFolder.getChildFile ("int");
    floatRequest.outputGainDb = intRequest.outputGainDb = -12.0f;   // integer samples clip at full scale
    ASSERT_TRUE (track.run (floatRequest).success);
    ASSERT_TRUE (track.run (intRequest).success);

    for (const auto* name : { "Song Sonavel mix.wav", "Song Vocals dry.wav", "Song Drums original room.wav" })
    {
        SCOPED_TRACE (name);
        int floatBits = 0, intBits = 0;
        const auto reference = readWav (floatRequest.folder.getChildFile (name), &floatBits);
        const auto quantised = readWav (intRequest.folder.getChildFile (name), &intBits);
        EXPECT_EQ (floatBits, 32);
        EXPECT_EQ (intBits, 24);
        ASSERT_EQ (quantised.getNumSamples(), reference.getNumSamples());
        // One step of a 24-bit sample is 2^-23 of full scale, about 1.19e-7, so the limit allows
        // roughly two steps.
        EXPECT_LT (largestDifference (quantised, reference, nullptr, 0, reference.getNumSamples()), 2.5e-7f);
        EXPECT_GT (peak (reference, 0, kFrames), 0.01f);
    }
}

TEST (Exporter, fileNames)
{
    struct Case
    {
        const char* name;
        std::string meta;
        std::vector<std::string> parts;
        juce::String baseName;
        std::vector<juce::String> expected;
    };
    const Case cases[] = {
        { "a single-part result says Track", R"({"mode": "single"})", { "vocals" }, "Live",
          { "Live Track dry.wav", "Live Track.wav" } },
        { "an empty name starts with Sonavel", "{}", { "drums" }, "", { "Sonavel Drums dry.wav", "Sonavel Drums.wav" } },
        { "slashes and colons are gone", "{}", { "bass" }, "AC/DC: Live", { "ACDC Live Bass dry.wav", "ACDC Live Bass.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Track track (c.meta, c.parts);
        // Parts and dry parts only, so a result with one part gives exactly two files and each
        // expected list stays short.
        auto request = track.request (false, true, true, false, false);
        request.baseName = c.baseName;
        const auto outcome = track.run (request);
        EXPECT_TRUE (outcome.success) << outcome.message;
        EXPECT_EQ (namesIn (track.exportFolder), c.expected);
        for (const auto& name : namesIn (track.exportFolder))
            EXPECT_FALSE (name.containsAnyOf ("/:"));
    }
}

namespace
{
/** A file that an earlier export left, which a failed or canceled run must not touch. */
void writeOldFile (const juce::File& file)
{
    // The exporter hasn't run yet, so the export folder may not exist.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("older export"));
}

void expectOnlyOldFile (const juce::File& file)
{
    // The list must hold this one name and nothing else, which also catches a temporary file that
    // was left behind. The contents are compared too, because a replaced file would keep the name.
    EXPECT_EQ (namesIn (file.getParentDirectory()), std::vector<juce::String> { file.getFileName() })
        << "no new file, no temporary file";
    EXPECT_EQ (file.loadFileAsString(), "older export");
}
} // namespace

TEST (Exporter, failuresAndCancelsLeaveNoNewFileAndOlderFilesIntact)
{
    struct Case
    {
        const char* name;
        bool originalRoomOnly;
        std::function<void (Exporter&)> setUp;   // before the thread starts
        juce::String message;
    };
    // Makes a hook that asks the thread to stop once the given stage is past its first frame, so
    // the cancel lands in the middle of the work. As the cases below show, stage 0 is the copy of
    // the original rooms and stage 1 the render. The hook is stored in the exporter it refers to,
    // so the reference can't outlive it.
    const auto cancelAt = [] (int stage)
    {
        return [stage] (Exporter& e)
        {
            e.onBlockForTesting = [&e, stage] (int s, std::int64_t frame)
            {
                if (s == stage && frame > 0)
                    e.signalThreadShouldExit();
            };
        };
    };
    const Case cases[] = {
        { "cancel during the render", false, cancelAt (1), "Export canceled." },
        { "cancel during the original-room copy, only original rooms asked for", true, cancelAt (0), "Export canceled." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Track track;
        // The older file takes a name that this very export would write; otherwise its survival
        // would prove nothing.
        const auto old = track.file (c.originalRoomOnly ? "Song Vocals original room.wav" : "Song Sonavel mix.wav");
        writeOldFile (old);
        // The first case asks for the mix, the parts and the original rooms, the second for the
        // original rooms alone, so that its cancel comes in a run with nothing to render.
        const auto outcome = track.run (track.request (! c.originalRoomOnly, ! c.originalRoomOnly, false, false, true),
                                        c.setUp);
        EXPECT_FALSE (outcome.success);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_TRUE (outcome.files.isEmpty());
        expectOnlyOldFile (old);
    }
}

// A folder in the way of the second file's name: the export fails before any file takes its final
// name, so the older file of the first name survives byte for byte.
TEST (Exporter, aNameThatCannotBeReplacedKeepsEveryOlderFile)
{
    Track track;
    const auto old = track.file ("Song Sonavel mix.wav");
    // The size is given because the text contains a zero byte, at which a C string would end: 6
    // bytes, the zero, 5 more and 0xff make 13.
    const auto older = juce::MemoryBlock ("older \0 mix \xff", 13);
    old.getParentDirectory().createDirectory();
    ASSERT_TRUE (old.replaceWithData (older.getData(), older.getSize()));
    const auto blocking = track.file ("Song Vocals.wav");
    ASSERT_TRUE (blocking.createDirectory());
    // With a file inside, the folder isn't empty, and the check at the end can show that its
    // contents were left alone.
    ASSERT_TRUE (blocking.getChildFile ("inside").replaceWithText ("kept"));

    const auto outcome = track.run (track.request (true, true, false, false, false));
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.message, "Sonavel couldn't write the files to " + track.exportFolder.getFullPathName()
                                    + ": \"Song Vocals.wav\" (is a directory). No file was saved. (error 403)");
    EXPECT_TRUE (outcome.files.isEmpty());
    juce::MemoryBlock now;
    ASSERT_TRUE (old.loadFileAsData (now));
    EXPECT_EQ (now, older);
    // The blocking folder isn't listed because namesIn skips folders.
    EXPECT_EQ (namesIn (track.exportFolder), std::vector<juce::String> { old.getFileName() }) << "no new file, no side file";
    EXPECT_EQ (blocking.getChildFile ("inside").loadFileAsString(), "kept");
}

TEST (Exporter, roomsThatNeverArriveEndWith402AndCancelEndsTheWait)
{
    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "cancel during the wait" : "the deadline passes");
        Track track;
        const auto old = track.file ("Song Sonavel mix.wav");
        writeOldFile (old);
        Outcome outcome;
        // Track::run can't be used here: it waits for the completion, while this test has to
        // release the render thread before it starts waiting.
        auto e = track.exporter (track.request (true, false, false, false, true), outcome);
        // When canceling, the deadline of 60000 is far beyond the 300 ms sleep, so only the cancel
        // can end the wait. Otherwise the deadline of 200 passes well within the 1500 ms sleep.
        e->setRoomWaitForTesting (cancel ? 60000 : 200);
        {
            // While this object lives, the render thread is held and the rooms can't become ready.
            // It has to be in place before the exporter starts, or the rooms could be prepared in
            // time.
            auto held = rev::IrRenderThread::instance()->holdForTesting();
            e->startThread();
            std::this_thread::sleep_for (std::chrono::milliseconds (cancel ? 300 : 1500));
            if (cancel)
                e->signalThreadShouldExit();
        }   // the exporter's engine can only unregister once the render thread is free again
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return outcome.called; }, 20000));
        EXPECT_FALSE (outcome.success);
        EXPECT_EQ (outcome.message, cancel ? juce::String ("Export canceled.")
                                           : juce::String ("The rooms took too long to prepare. (error 402)"));
        expectOnlyOldFile (old);
    }
}

TEST (Exporter, outcomesOfNothingToDoAndUnwritableFolders)
{
    Track track;
    // A plain file used as a parent folder: creating "sub" below it fails whatever the user's
    // permissions are.
    const juce::File plainFile (juce::String (track.temp.path()) + "/a file");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        std::shared_ptr<const rev::StemSource> result;
        juce::File folder;
        bool anyKind;
        bool success;
        juce::String message;
    };
    // The order matters. The cases share one Track, and the first two expect that its export
    // folder doesn't exist, so the last case, which creates it, has to come after them.
    const Case cases[] = {
        { "nothing processed", nullptr, track.exportFolder, true, false,
          "Nothing to export yet. Process the audio first. (error 401)" },
        { "a source without parts", std::make_shared<rev::StemSource>(), track.exportFolder, true, false,
          "Nothing to export yet. Process the audio first. (error 401)" },
        { "a folder that cannot be made", track.result, plainFile.getChildFile ("sub"), true, false,
          "Sonavel couldn't write the files to " + plainFile.getChildFile ("sub").getFullPathName()
              + ": the folder couldn't be made (not a directory). (error 403)" },
        { "no kind selected: the folder is made", track.result, track.exportFolder, false, true,
          "0 files saved to " + track.exportFolder.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Exporter::Request request = track.request (c.anyKind, c.anyKind, c.anyKind, c.anyKind, c.anyKind);
        request.folder = c.folder;
        Outcome outcome;
        // Built directly because Track::exporter passes the Track's own result, and two of these
        // cases need another source.
        Exporter e (c.result, track.scene, request,
                    [&outcome] (bool success, const juce::String& message, const juce::Array<juce::File>& files)
                    { outcome = { true, success, message, files }; });
        e.startThread();
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return outcome.called; }, 20000));
        EXPECT_EQ (outcome.success, c.success);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_TRUE (outcome.files.isEmpty());
        // A run that fails here leaves no folder behind and its progress at 0. A successful one
        // has made the folder and ends at 1, even with no file to write.
        EXPECT_EQ (c.folder.isDirectory(), c.success);
        EXPECT_FLOAT_EQ (e.getProgress(), c.success ? 1.0f : 0.0f);
    }
}

// A file size limit stands in for a full disk: writes past it fail (and raise no signal, which the
// standalone ignores as this test does). The files rendered together all fail in the same block;
// the original rooms are copied one after the other, so the first one fails and the run stops there.
TEST (Exporter, aWriteThatFailsEndsWith403NamesTheFilesAndLeavesNoFile)
{
    struct Case
    {
        const char* name;
        bool rendered, originalRooms;
        std::vector<juce::String> named;
    };
    // The names are listed in the order in which the message gives them: the mix first, then the
    // parts.
    const Case cases[] = {
        { "rendered files", true, false, { "Song Sonavel mix.wav", "Song Vocals.wav", "Song Drums.wav", "Song Bass.wav" } },
        { "original rooms", false, true, { "Song Vocals original room.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The Track writes its result files while the limit is still off; under the limit they
        // could be cut short and the load would fail instead of the export.
        Track track;
        track.exportFolder.createDirectory();
        // By default this signal ends the process. When it is ignored, the write past the limit
        // returns an error, which appears in the message as "file too large".
        const auto previous = std::signal (SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // In bytes, and below the smallest file of either case: 20000 frames of two 4-byte samples
        // take 160000 bytes, so each file hits the limit part of the way through. Only the soft
        // limit is lowered, because an ordinary process can't raise its hard limit again.
        limited.rlim_cur = 100000;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        const auto outcome = track.run (track.request (c.rendered, c.rendered, false, false, c.originalRooms));
        // The limit applies to the whole process, so it is lifted as soon as the run has ended,
        // before anything else writes a file.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);

        EXPECT_FALSE (outcome.success);
        juce::StringArray quoted;
        for (const auto& name : c.named)
            quoted.add ("\"" + name + "\"");
        EXPECT_EQ (outcome.message, "Sonavel couldn't write the files to " + track.exportFolder.getFullPathName() + ": "
                                        + quoted.joinIntoString (", ") + " (file too large). No file was saved. (error 403)");
        EXPECT_TRUE (outcome.files.isEmpty());
        EXPECT_TRUE (namesIn (track.exportFolder).empty());
    }
}

// Each kind of file refused in turn (a folder stands under its name), and two at once: the export
// saves nothing, names every refused file with the reason and leaves the folders as they were.
TEST (Exporter, everyRefusedFileIsNamedAndNothingIsSaved)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> refused;
    };
    const Case cases[] = {
        { "the mix", { "Song Sonavel mix.wav" } },
        { "a part", { "Song Drums.wav" } },
        { "a dry part", { "Song Bass dry.wav" } },
        { "a new room", { "Song Vocals new room.wav" } },
        { "an original room", { "Song Drums original room.wav" } },
        { "two of them", { "Song Sonavel mix.wav", "Song Bass original room.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Track track;
        juce::StringArray quoted;
        for (const auto& name : c.refused)
        {
            // Creating the file also creates its missing parent folders, so the refused name
            // becomes a folder that isn't empty.
            ASSERT_TRUE (track.file (name).getChildFile ("inside").create());
            quoted.add ("\"" + name + "\"");
        }
        const auto before = namesIn (track.exportFolder);

        // Every kind is requested, so the files that could have been written are at stake too: one
        // refused name must keep all the others from being saved.
        const auto outcome = track.run (track.request (true, true, true, true, true));
        EXPECT_FALSE (outcome.success);
        EXPECT_EQ (outcome.message, "Sonavel couldn't write the files to " + track.exportFolder.getFullPathName() + ": "
                                        + quoted.joinIntoString (", ") + " (is a directory). No file was saved. (error 403)");
        EXPECT_TRUE (outcome.files.isEmpty());
        EXPECT_EQ (namesIn (track.exportFolder), before) << "no new file, no side file";
    }
}

// A song name far longer than a file name may be, in characters of one to four bytes: the name is
// cut by bytes at a character, every file of every kind is saved under a name that, with its side
// file's, fits the file system, and the names of the kinds stay apart.
TEST (Exporter, longNamesOfEveryCharacterWidthSaveEveryFile)
{
    const auto repeated = [] (const char* character, int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text += juce::String::fromUTF8 (character);
        return text;
    };
    struct Case
    {
        const char* name;
        juce::String baseName;
        bool everyKind;
        int files;
    };
    // The first four names take 300, 600, 900 and 1200 bytes. The last takes 210 bytes, and 235
    // with " Vocals original room.wav" added, so it tests a name whose length becomes critical
    // only through its ending.
    const Case cases[] = {
        { "1-byte characters", repeated ("a", 300), true, 12 },
        { "2-byte characters", repeated ("\xc3\xa9", 300), true, 12 },
        { "3-byte characters", repeated ("\xe6\xad\x8c", 300), true, 12 },
        { "4-byte characters", repeated ("\xf0\x9f\x8e\xb5", 300), true, 12 },
        { "a 70-character CJK song, original rooms", repeated ("\xe6\xad\x8c", 70), false, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Track track;
        auto request = track.request (c.everyKind, c.everyKind, c.everyKind, c.everyKind, true);
        request.baseName = c.baseName;
        const auto outcome = track.run (request);
        EXPECT_TRUE (outcome.success) << outcome.message;
        EXPECT_EQ (outcome.message, juce::String (c.files) + " files saved to " + track.exportFolder.getFullPathName());
        const auto names = namesIn (track.exportFolder);
        // If cutting had made two names equal, one file would have replaced the other and the
        // count would be too low.
        EXPECT_EQ (names.size(), static_cast<size_t> (c.files));
        for (const auto& name : names)
        {
            EXPECT_LE (name.getNumBytesAsUTF8() + rev::platform::sideNameExtraBytes, rev::platform::maxFileNameBytes) << name;
            // The base names contain no space, so the text before the first space is what remains
            // of the song name. A cut inside a character would leave something that the full name
            // doesn't start with.
            EXPECT_TRUE (c.baseName.startsWith (name.upToFirstOccurrenceOf (" ", false, false))) << "cut at a character: " << name;
        }
        // The public naming function must give the same name as the export did, cut included.
        EXPECT_TRUE (std::find (names.begin(), names.end(),
                                juce::String (Exporter::fileName (c.baseName, "Vocals original room"))) != names.end());
    }
}

TEST (Exporter, destroyingMidRunReturnsQuicklyAndDeliversNothingAndASecondExportReplacesTheFirst)
{
    Track track;
    Outcome first, second;
    // Set on the exporter's thread and read on this one, hence atomic. It is declared before the
    // exporter, so the hook's reference stays valid until the thread has ended.
    std::atomic<bool> rendering { false };
    auto e = track.exporter (track.request (true, true, true, true, true), first);
    e->onBlockForTesting = [&rendering] (int stage, std::int64_t)
    {
        if (stage == 1)
            rendering = true;
        // Slows every block down, so the export is still running when it is replaced.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    };
    e->startThread();
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return rendering.load(); }, 20000));

    const auto before = std::chrono::steady_clock::now();
    // The new exporter is built first, then the assignment destroys the old one while its thread
    // is at work. The measured time covers both steps.
    e = track.exporter (track.request (true, false, false, false, false), second);   // the panel replaces it
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::seconds (1));
    EXPECT_TRUE (namesIn (track.exportFolder).empty()) << "the first run left nothing";

    e->startThread();
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return second.called; }, 60000));
    // The condition is never true, so this pumps for its full time and gives a late completion of
    // the first export the chance to show itself.
    testsupport::pumpMessagesUntil ([] { return false; }, 200);
    EXPECT_FALSE (first.called) << "the first completion never arrives";
    EXPECT_TRUE (second.success);
    EXPECT_EQ (namesIn (track.exportFolder), std::vector<juce::String> { "Song Sonavel mix.wav" });
}

TEST (Exporter, recordsCarryTheRequestAndTheOutcome)
{
    Track track;
    auto request = track.request (true, false, true, false, true, false);
    request.processedRanges = { { 0.0, 0.1 }, { 0.2, 0.3 } };
    const auto outcome = track.run (request);
    ASSERT_TRUE (outcome.success);

    const auto starts = roomtests::recordLines (Exporter::startRecord);
    ASSERT_FALSE (starts.empty());
    // Two processed ranges were set above, hence the 2 at the end; the 0 before it is the 24-bit
    // format.
    EXPECT_EQ (starts.back(), "D 0x0401 1 0 1 0 1 0 2") << "mix, parts, dry, new room, original room, float, ranges";
    const auto ends = roomtests::recordLines (Exporter::finishRecord);
    ASSERT_FALSE (ends.empty());
    // Success, no error code and seven files: the mix, three dry parts and three original rooms.
    EXPECT_TRUE (juce::String (ends.back()).startsWith ("D 0x0402 1 0 7 ")) << ends.back();

    // A cancel is recorded as no success but also without an error code, unlike the failure below,
    // which records 401. Each check reads the last record, so it has to follow its own run
    // directly.
    track.run (track.request (true, false, false, false, false), [] (Exporter& e)
               { e.onBlockForTesting = [&e] (int, std::int64_t) { e.signalThreadShouldExit(); }; });
    EXPECT_TRUE (juce::String (roomtests::recordLines (Exporter::finishRecord).back()).startsWith ("D 0x0402 0 0 0 "));
    // There is no completion callback to wait for, so the test waits for the thread itself to end
    // before it reads the record.
    Exporter nothing (nullptr, track.scene, request, {});
    nothing.startThread();
    nothing.waitForThreadToExit (20000);
    EXPECT_TRUE (juce::String (roomtests::recordLines (Exporter::finishRecord).back()).startsWith ("D 0x0402 0 401 0 "));
}
