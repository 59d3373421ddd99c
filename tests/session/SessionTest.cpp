/*
 * Runs `Session` objects through imports, clears, resets and restarts, and checks what they
 * publish, log and leave on disk. A typical test writes or encodes an input, calls `importFile`,
 * pumps messages until the status leaves `reading`, then compares status, error code, published
 * source, log records and folders. The conversion runs on a thread of its own while its completion
 * arrives as a message, so tests that stop pumping can place an event between the two. Other tests
 * build folders and lock files by hand, partly with locks held in another process, and then start,
 * prune, clear or destroy a session. The log is read as differences: a count taken before the
 * action is compared with one taken after it.
 */
#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "analysis/CacheFolderLocks.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "platform/OwnPaths.h"
#include "telemetry/ErrorCode.h"
#include "tests/session/SessionFixtures.h"
#include "tests/support/FolderState.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/MessagePump.h"
#include "tests/support/NotUtf8Names.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
using rev::Session;
using testsupport::Channels;

// Upper bound on pumping for one import. The wait ends as soon as the status changes, so a passing
// test does not spend this time.
constexpr int importTimeoutMs = 30000;

/** Every test gets a cache root of its own (the XDG cache folder inside a fresh temporary folder) and
    runs on the framework's message loop. */
class SessionTest : public ::testing::Test
{
public:
    // The cache folder is redirected here, before a test body can build a `Session`, because a
    // session's start already sweeps the cache it finds.
    SessionTest()
    {
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        // The first call creates the message manager and makes the calling thread its message
        // thread, which the tests then pump by hand.
        juce::MessageManager::getInstance();
    }

    // Names a path directly in the temporary folder, beside the "cache" folder and not inside it;
    // nothing is created.
    juce::File scratch (const juce::String& name) const { return juce::File (juce::String (temporary.path())).getChildFile (name); }
    static juce::File cacheRoot() { return rev::AnalysisCache::root(); }
    static juce::File tracksRoot() { return cacheRoot().getChildFile ("Tracks"); }

    /** A WAV input of `frames` frames: a ramp on the left, a different one on the right. */
    juce::File wavInput (const juce::String& name, int channels, std::int64_t frames, int rate = 44100) const
    {
        // The two channels get opposite arguments, so left and right differ clearly.
        // `ConvertsOrFailsWithItsCode` relies on this when it compares them at frame 100.
        Channels signal;
        for (int c = 0; c < channels; ++c)
            signal.push_back (testsupport::ramp (frames, c == 0 ? -0.5f : 0.5f, c == 0 ? 1.0e-6f : -1.0e-6f));
        const auto file = scratch (name);
        testsupport::writeWav (file.getFullPathName().toStdString(), signal, rate, testsupport::WavEncoding::int16);
        return file;
    }

    /** A 16-bit stereo WAV input of `frames` frames whose data chunk claims `claimedFrames`. */
    juce::File claiming (const juce::String& n, std::int64_t frames, std::uint32_t claimedFrames) const
    {
        // Lets a test pass the header check with one length and be converted with another: 8820
        // frames claiming 882000 hold 0.2 s at 44100 Hz but announce 20 s.
        const auto file = scratch (n);
        fixtures::writeWavClaiming (file, frames, claimedFrames, 44100);
        return file;
    }

    /** `name` encoded from a stereo second by the ffmpeg program with `codec` (its arguments). */
    juce::File encoded (const juce::String& name, const std::vector<std::string>& codec) const
    {
        // The source's name is built from the target's, "for song.flac.wav" for "song.flac", so
        // the two files cannot collide in the shared temporary folder.
        const auto source = wavInput ("for " + name + ".wav", 2, 44100);
        const auto target = scratch (name);
        // The order matters to ffmpeg: options after the input apply to the output, and the target
        // comes last, its extension choosing the container.
        std::vector<std::string> arguments { "-v", "error", "-y", "-i", source.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), codec.begin(), codec.end());
        arguments.push_back (target.getFullPathName().toStdString());
        const auto run = testsupport::runProgram ("/usr/bin/ffmpeg", arguments);
        // A failed run is recorded without leaving the function, since the fatal gtest assertions
        // cannot be used where a value is returned; the program's error text is shown with it.
        EXPECT_EQ (run.status, 0) << run.err;
        return target;
    }

    /** A second of ALAC in a CAF file, which the import reads through a decode file in "Temp". */
    juce::File alacInCaf (const juce::String& name) const
    {
        rev::FfmpegAudioFormat::install();
        return encoded (name, { "-c:a", "alac", "-sample_fmt", "s16p" });
    }

    /** The folder of the import's decode files; not made here. */
    static juce::File decodeFolder()
    {
        return juce::File (rev::platform::ownpaths::resolve (rev::platform::ownpaths::decodeFolder, {}).string());
    }

    // Returns true once the import has ended, well or badly, and also at once for a file refused
    // inside `importFile`. Callers therefore still have to check the status. Messages must be
    // pumped here, because a finished conversion takes effect through a queued one.
    static bool waitForImport (Session& session)
    {
        return testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, importTimeoutMs);
    }

    // Declared before `environment`, so it exists when the constructor body asks for its path and
    // is destroyed after `environment`.
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
};

using fixtures::logged;

/** True while a thread of this process carries `name`. */
bool threadRuns (const std::string& name)
{
    // Linux lists a process's threads here, one folder per thread. The name in "comm" is cut to 15
    // characters; "Sonavel import" has 14, so it can be compared whole.
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        // A thread may end between the listing and this read. The stream then yields nothing,
        // `text` stays empty and does not match.
        std::ifstream comm (task.path() / "comm");
        std::string text;
        std::getline (comm, text);
        if (text == name)
            return true;
    }
    return false;
}

/** Waits, without delivering messages, until the import into `folder` has begun writing and its
    thread has ended: its completion then waits in the message queue. */
void waitForImportThreadEnd (const juce::File& folder)
{
    // Waiting for the file comes first: a thread that has not started yet would look just like one
    // that has ended. The loop gives up after 3000 sleeps of 5 ms, about 15 s.
    for (int i = 0; i < 3000 && ! folder.getChildFile ("source.wav").exists(); ++i)
        juce::Thread::sleep (5);
    // Sleeping instead of pumping keeps the completion undelivered, which is what the callers
    // need.
    for (int i = 0; i < 3000 && threadRuns ("Sonavel import"); ++i)
        juce::Thread::sleep (5);
    // A failure here leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_FALSE (threadRuns ("Sonavel import"));
}

/** The two channels of a converted "source.wav", read back through the framework. */
juce::AudioBuffer<float> readConverted (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and `true` has the stream deleted if no reader
    // can be made from it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // The empty buffer has no channels and no samples, so a caller's check of the channel or
    // sample count reports the unreadable file.
    if (reader == nullptr)
        return {};
    // Sized from the file's own header, so a file that was not written in stereo shows up as a
    // wrong channel count.
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// ---------------------------------------------------------------------------------------------------
// Import

struct ImportCase
{
    // Becomes the test's name after the generator below has reduced it to characters gtest
    // accepts.
    const char* name;
    // Called inside the running test, not when the cases are registered, because the input is
    // written to that test's own temporary folder. It takes the base fixture, as `SessionImport`
    // is declared only after this struct.
    std::function<juce::File (const SessionTest&)> input;
    int code;                  // 0: the import succeeds
    std::int64_t frames = 0;   // of the published source, when it succeeds; 0: not checked
    int channels = 2;          // of the input, as record 514 gives them
    bool refusedAtOnce = false; // the file fails its check before any conversion starts
};

// The case lambdas cast their `SessionTest` to this class to reach its helpers. The cast holds
// because the suite's tests derive from it.
class SessionImport : public SessionTest, public ::testing::WithParamInterface<ImportCase>
{
public:
    juce::File wav (const juce::String& n, int channels, std::int64_t frames) const { return wavInput (n, channels, frames); }
    void blockCacheRoot() const
    {
        // A file where the cache root should be: no folder can be made inside it.
        const auto root = rev::AnalysisCache::defaultRoot();
        // The folder has to go first, since a file cannot be written over a directory of the same
        // name.
        root.deleteRecursively();
        root.replaceWithText ("not a folder");
    }
};

// One body serves success and failure: both must log exactly one record 514, and the failing cases
// leave early once the code and the absence of a source are checked.
TEST_P (SessionImport, ConvertsOrFailsWithItsCode)
{
    const auto& c = GetParam();
    const auto input = c.input (*this);
    // Counted before the import, so that records already in the log do not matter.
    const auto recordsBefore = logged (514).size();
    Session session (false);
    session.importFile (input);
    // Read before a single message is pumped: a refused file has set `error` by the time
    // `importFile` returns, the others are still `reading`.
    EXPECT_EQ (session.status.load(), c.refusedAtOnce ? Session::error : Session::reading);
    ASSERT_TRUE (waitForImport (session));

    const auto records = logged (514);
    ASSERT_EQ (records.size(), recordsBefore + 1);
    if (c.code != 0)
    {
        EXPECT_EQ (session.status.load(), Session::error);
        EXPECT_EQ (rev::errorCodeOf (session.errorText), c.code) << session.errorText;
        EXPECT_EQ (session.source.current(), nullptr);
        // Record 514 appears in the log in hexadecimal, as 0x0202. A 0.2 s file gives "D 0x0202 0
        // 202 0 0 ": no success, the code, then zeros where a success has its seconds and rate.
        // The closing space keeps a longer number from matching.
        EXPECT_NE (records.back().find ("D 0x0202 0 " + std::to_string (c.code) + " 0 0 "), std::string::npos) << records.back();
        return;
    }
    EXPECT_EQ (session.status.load(), Session::takeReady);
    EXPECT_TRUE (session.errorText.isEmpty());
    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    EXPECT_EQ (published->sampleRate, 44100.0);
    // The MP3 case gives 0 here, as MP3 coding pads the audio and the decoded length need not
    // equal the frames that went in.
    if (c.frames > 0)
    {
        EXPECT_EQ (published->length, c.frames);
        char expected[64];
        // The duration comes from the frames really held, with six significant digits: 22050
        // frames give "D 0x0202 1 0 0.5 44100 2", and the mono case's 30000 give "D 0x0202 1 0
        // 0.680272 44100 1".
        std::snprintf (expected, sizeof (expected), "D 0x0202 1 0 %.6g 44100 %d", static_cast<double> (c.frames) / 44100.0, c.channels);
        EXPECT_NE (records.back().find (expected), std::string::npos)
            << records.back();
    }
    // The file on disk is checked as well as the published source: it has two channels whatever
    // the input had.
    const auto converted = readConverted (session.folder.getChildFile ("source.wav"));
    ASSERT_EQ (converted.getNumChannels(), 2);
    // A mono input must appear identically in both channels. Steps of 97 frames compare 310 of the
    // 30000 frames, spread over the whole file.
    if (c.channels == 1)
        for (int i = 0; i < converted.getNumSamples(); i += 97)
            ASSERT_EQ (converted.getSample (0, i), converted.getSample (1, i)) << "frame " << i;
    else
        EXPECT_NE (converted.getSample (0, 100), converted.getSample (1, 100));
}

// The first two cases frame the shortest length accepted: 22050 frames are exactly 0.5 s and pass,
// 21609 are 0.49 s and are refused at once with 202. With a header claiming 882000 frames (20 s)
// the check passes, so 8820 real frames reach the same code only after conversion, while 44100
// real frames succeed with the length they hold.
INSTANTIATE_TEST_SUITE_P (
    Inputs, SessionImport,
    ::testing::Values (
        ImportCase { "exactly half a second", [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).wav ("half.wav", 2, 22050); }, 0, 22050 },
        ImportCase { "0.49 seconds", [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).wav ("short.wav", 2, 21609); }, 202, 0, 2, true },
        ImportCase { "not audio",
                     [] (const SessionTest& t) {
                         // The extension promises audio but the content is text, so the refusal
                         // has to come from reading the file.
                         const auto file = static_cast<const SessionImport&> (t).scratch ("noise.wav");
                         file.replaceWithText ("these bytes are no audio format at all");
                         return file;
                     },
                     201, 0, 0, true },
        ImportCase { "cache root unwritable",
                     [] (const SessionTest& t) {
                         const auto& self = static_cast<const SessionImport&> (t);
                         // The input written next lies beside the cache folder, so blocking the
                         // root does not affect it. The file passes its check, and the import then
                         // fails for want of a folder.
                         self.blockCacheRoot();
                         return self.wav ("fine.wav", 2, 44100);
                     },
                     203 },
        ImportCase { "a second of audio whose header claims 20 s",
                     [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).claiming ("claims.wav", 44100, 882000); }, 0, 44100 },
        ImportCase { "0.2 s of audio whose header claims 20 s",
                     [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).claiming ("claims more.wav", 8820, 882000); }, 202 },
        ImportCase { "mono", [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).wav ("mono.wav", 1, 30000); }, 0, 30000, 1 },
        ImportCase { "FLAC", [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).encoded ("song.flac", { "-c:a", "flac" }); }, 0, 44100 },
        ImportCase { "MP3", [] (const SessionTest& t) { return static_cast<const SessionImport&> (t).encoded ("song.mp3", { "-c:a", "libmp3lame" }); }, 0 }),
    [] (const auto& info) {
        // gtest allows letters, digits and underscores in these names. Dropping the rest turns
        // "0.49 seconds" into "049 seconds", which the next step makes "049_seconds"; the results
        // must stay distinct within the suite.
        auto text = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return text.replaceCharacter (' ', '_').toStdString();
    });

// Being shorter than claimed is no error by itself: 30000 frames are about 0.68 s, above the half
// second needed.
TEST_F (SessionTest, AnImportShortOfItsHeadersClaimIsLoggedWithWhatItHeld)
{
    const auto input = claiming ("claims.wav", 30000, 882000);

    const auto before = logged (0x0210).size();
    Session session (false);
    session.importFile (input);
    ASSERT_TRUE (waitForImport (session));
    ASSERT_EQ (session.status.load(), Session::takeReady) << session.errorText;
    const auto records = logged (0x0210);
    ASSERT_EQ (records.size(), before + 1);
    // The frames held come first, the frames claimed second.
    EXPECT_NE (records.back().find ("D 0x0210 30000 882000"), std::string::npos) << records.back();
    const auto converted = readConverted (session.folder.getChildFile ("source.wav"));
    // The converted file ends where the audio ended; it is not filled up to the 882000 frames
    // claimed.
    EXPECT_EQ (converted.getNumSamples(), 30000);
}

// Covers a session with nothing loaded, where a failure must leave every path and name empty.
// `SessionRefusedFile` covers the same failure over a loaded song.
TEST_F (SessionTest, AFailureDeletesItsImportFolderAndForgetsTheFile)
{
    // The two kinds place the import differently: a standalone session inside its own tracks
    // folder, a plug-in session somewhere below the cache root.
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        Session session (standalone);
        // Its header passes the check; the conversion finds the 0.2 s it holds.
        session.importFile (claiming ("short.wav", 8820, 882000));
        // Copied while the import runs, so the check that the folder is gone does not depend on
        // what the session remembers afterwards.
        const auto importFolder = session.importing.folder;
        EXPECT_TRUE (importFolder.isAChildOf (standalone ? session.tracksFolder() : cacheRoot()));
        EXPECT_EQ (session.status.load(), Session::reading);
        EXPECT_TRUE (session.name.isEmpty()) << "nothing is taken up before the file is read";
        ASSERT_TRUE (waitForImport (session));

        EXPECT_EQ (session.status.load(), Session::error);
        EXPECT_FALSE (importFolder.exists());
        EXPECT_TRUE (session.folder.getFullPathName().isEmpty());
        EXPECT_TRUE (session.original.getFullPathName().isEmpty());
        EXPECT_TRUE (session.name.isEmpty());
        // An empty list shows that no reference to the deleted folder survives in what the session
        // reports as its folders.
        EXPECT_TRUE (session.cacheFolders().isEmpty());
    }
}

// A file that can't be imported, chosen over a processed song, leaves the song as it was: its folder
// byte for byte, its published source, its name and what it plays; nothing of the import is left. Some
// are refused by their headers at once, the others once the import has read what they hold.
struct RefusedFileCase
{
    const char* name;
    // Run inside the test and before its `Session` exists, so a case may also prepare the cache,
    // as the one with the linked decode folder does.
    std::function<juce::File (const SessionTest&)> make;
    // The number expected in the session's error text; unlike in `ImportCase`, there is no
    // succeeding case here.
    int code;
    const char* names = nullptr; // what the message names beside the code; null: the file's name
};

// Adds nothing to the fixture but its parameter type, which ties the tests below to
// `RefusedFileCase`.
class SessionRefusedFile : public SessionTest, public ::testing::WithParamInterface<RefusedFileCase>
{
};

// The song is loaded through `restoreState`, as from a saved project, and its state is recorded in
// three ways: the folder's contents, the published pointer and a stretch of mixed audio. The
// refused import then runs to its end and the three are compared again.
TEST_P (SessionRefusedFile, LeavesTheProcessedSongAsItWas)
{
    const auto& c = GetParam();
    const auto chosen = c.make (*this);
    Session session (true);
    const auto song = session.tracksFolder().getChildFile ("Song 01234567");
    // Rate and length: 16000 frames at 8000 Hz make a two-second song with one part. Together with
    // "meta.json" this lets the session treat the folder as a processed result.
    testsupport::ResultFolder (song.getFullPathName().toStdString())
        .source (8000, 16000)
        .part ("vocals", 8000, 16000)
        .meta ("{}");
    // Folder and name are enough here for the session to become `ready` within the call, without
    // messages being pumped.
    juce::ValueTree saved ("SESSION");
    saved.setProperty ("folder", song.getFullPathName(), nullptr);
    saved.setProperty ("name", "Song", nullptr);
    session.restoreState (saved);
    ASSERT_EQ (session.status.load(), Session::ready);
    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    // The loaded result gets its room decay measured and kept beside it; then the folder rests.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return song.getChildFile ("decaytrack.json").existsAsFile(); }, 20000));
    // Taken after the decay file has appeared. An earlier snapshot would differ from the later one
    // although the import had touched nothing.
    const auto before = testsupport::folderState (song.getFullPathName().toStdString());
    std::vector<float> left (512), right (512);
    // Frames 4000 to 4511, half a second into the song and well inside its 16000 frames.
    published->readMix (4000, 512, left.data(), right.data());

    session.importFile (chosen);
    ASSERT_TRUE (waitForImport (session));
    testsupport::pumpMessagesUntil ([] { return false; }, 300); // timer ticks: locks held again, nothing pruned

    EXPECT_EQ (session.status.load(), Session::error);
    EXPECT_EQ (rev::errorCodeOf (session.errorText), c.code) << session.errorText;
    // The message has to name what stood in the way: normally the chosen file, or the text in
    // `names` where the file itself is fine.
    EXPECT_TRUE (session.errorText.contains (c.names != nullptr ? juce::String (c.names) : chosen.getFileName())) << session.errorText;
    // Compares pointers: the same object must still be published, not a reloaded equal one.
    EXPECT_EQ (session.source.current(), published);
    EXPECT_EQ (session.folder, song);
    EXPECT_EQ (session.name, "Song");
    EXPECT_EQ (testsupport::folderState (song.getFullPathName().toStdString()), before);
    // The tracks folder holds the song's folder and no other, so the folder made for the import,
    // if one was, is gone.
    EXPECT_EQ (session.tracksFolder().findChildFiles (juce::File::findDirectories, false), juce::Array<juce::File> { song })
        << "the import's own folder went";
    std::vector<float> leftAfter (512), rightAfter (512);
    session.source.current()->readMix (4000, 512, leftAfter.data(), rightAfter.data());
    EXPECT_EQ (leftAfter, left);
    EXPECT_EQ (rightAfter, right);
    // Guards the two comparisons above, which would also hold if the song were silent before and
    // after.
    EXPECT_NE (*std::max_element (left.begin(), left.end()), 0.0f);
}

// The durations follow from 44100 Hz: 8820 frames are 0.2 s and 13230 are 0.3 s, both under the
// half second. The largest claim, 0x3FFFFFFF frames of 4 bytes, is 4294967292 bytes; one frame
// more would no longer fit a 32-bit size.
INSTANTIATE_TEST_SUITE_P (
    Files, SessionRefusedFile,
    ::testing::Values (
        RefusedFileCase { "text named wav",
                          [] (const SessionTest& t) {
                              const auto file = t.scratch ("broken.wav");
                              file.replaceWithText ("these bytes are no audio format at all");
                              return file;
                          },
                          201 },
        RefusedFileCase { "a fifth of a second", [] (const SessionTest& t) { return t.wavInput ("short.wav", 2, 8820); }, 202 },
        RefusedFileCase { "empty",
                          [] (const SessionTest& t) {
                              // A file of zero bytes has no header at all, so it counts as
                              // unreadable (201) and not as too short (202).
                              const auto file = t.scratch ("empty.wav");
                              file.create();
                              return file;
                          },
                          201 },
        RefusedFileCase { "a folder",
                          [] (const SessionTest& t) {
                              // A directory that carries an audio file's extension.
                              const auto folder = t.scratch ("folder.wav");
                              folder.createDirectory();
                              return folder;
                          },
                          201 },
        RefusedFileCase { "a FIFO",
                          [] (const SessionTest& t) {
                              const auto fifo = t.scratch ("pipe.wav");
                              // Opening a FIFO for reading normally blocks until a writer appears,
                              // and none does here. An import that simply opened it would hang the
                              // test instead of failing with 201.
                              EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
                              return fifo;
                          },
                          201 },
        // A download that stopped: the header still gives the whole song's length.
        RefusedFileCase { "three minutes cut to 300 ms", [] (const SessionTest& t) { return t.claiming ("cut.wav", 13230, 180 * 44100); }, 202 },
        RefusedFileCase { "a header claiming 4 GB over 200 ms", [] (const SessionTest& t) { return t.claiming ("lies.wav", 8820, 0x3FFFFFFF); }, 202 },
        // The file is fine: it is the cache that stands in the way, and the message says how.
        RefusedFileCase { "ALAC in CAF while the decode folder is a link",
                          [] (const SessionTest& t) {
                              const auto usersFolder = t.scratch ("users");
                              EXPECT_TRUE (usersFolder.createDirectory().wasOk());
                              // The folder above must exist before the link can be made in it; the
                              // decode folder itself must not, as the link takes its place.
                              EXPECT_TRUE (SessionTest::decodeFolder().getParentDirectory().createDirectory().wasOk());
                              // Makes the decode folder's path a link that points to
                              // `usersFolder`, not the other way round.
                              EXPECT_TRUE (usersFolder.createSymbolicLink (SessionTest::decodeFolder(), true));
                              // The encoding writes to the temporary folder, so it does not meet
                              // the link. The import does, when it needs its decode file.
                              return t.alacInCaf ("song.caf");
                          },
                          203, "/Temp (a link or a file stands where a folder of the cache should be)" }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString(); });

/** The names made in one folder from now on, as inotify reports them. */
class CreationWatch
{
public:
    // The folder must exist already. The descriptor is non-blocking so that `made` can drain it
    // and return instead of waiting for the next event.
    explicit CreationWatch (const juce::File& folder)
        : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        // Reports entries created directly in this folder, not in its subfolders, and also those
        // deleted again before `made` is called. That is what makes a short-lived decode file
        // countable.
        EXPECT_GE (::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CREATE), 0) << folder.getFullPathName();
    }

    ~CreationWatch() { ::close (fd); }

    // The object owns its descriptor; a copy would close it a second time.
    CreationWatch (const CreationWatch&) = delete;
    CreationWatch& operator= (const CreationWatch&) = delete;

    /** The names made since the last call. */
    std::vector<std::string> made()
    {
        std::vector<std::string> names;
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // `inotify_event`.
        alignas (inotify_event) char buffer[4096];
        // A read delivers as many whole events as fit. With nothing left it returns -1 on this
        // non-blocking descriptor, which ends the loop.
        for (ssize_t got; (got = ::read (fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                // The length is zero when an event carries no name. Otherwise the name is
                // null-terminated and padded, and the string stops at the first null.
                if (event->len > 0)
                    names.emplace_back (event->name);
                // Events vary in size: a 16-byte header with a name padded to 16 bytes moves the
                // position on by 32.
                at += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        return names;
    }

private:
    int fd;
};

// An ALAC song in CAF is rewritten into an MP4 decode file once, by the import thread: the check
// before the import reads its headers only.
TEST_F (SessionTest, ACompressedCafIsRewrittenOnceAndOnlyByTheImport)
{
    // Encoded before the watch starts, so whatever the watch reports was made by the session or
    // its import.
    const auto song = alacInCaf ("song.caf");
    ASSERT_TRUE (decodeFolder().createDirectory().wasOk());
    CreationWatch watch (decodeFolder());
    Session session (true);

    session.importFile (song);
    EXPECT_EQ (session.status.load(), Session::reading);
    ASSERT_TRUE (waitForImport (session));
    ASSERT_EQ (session.status.load(), Session::takeReady) << session.errorText;
    // One name in all, counted from before `importFile`. A rewrite by the header check would have
    // added a second.
    EXPECT_EQ (watch.made().size(), 1u);
    ASSERT_NE (session.source.current(), nullptr);
    // A lower bound: the full second has to be there, and extra frames are tolerated.
    EXPECT_GE (session.source.current()->length, 44100);
    // The decode file was created, as the watch saw, and is removed again by the time the import
    // is reported finished.
    EXPECT_TRUE (decodeFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}

// The stale folder is made after the session has started, so its removal shows the pruning that
// follows a successful import and not the sweep at the start.
TEST_F (SessionTest, AStandaloneSuccessPublishesKeepsOnlyItsFolderAndSignalsTheViews)
{
    Session session (true);
    const auto stale = session.tracksFolder().getChildFile ("Older abcd1234");
    ASSERT_TRUE (stale.createDirectory().wasOk());
    session.importFile (wavInput ("song.wav", 2, 44100));
    ASSERT_TRUE (waitForImport (session));

    EXPECT_EQ (session.status.load(), Session::takeReady);
    EXPECT_TRUE (session.sourceReady.load());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (session.folder.getChildFile ("source.wav").existsAsFile());
}

// Strikes between the two halves of an import: the thread has written a good file, and the message
// that will open it is still queued.
TEST_F (SessionTest, AConvertedFileThatCannotBeOpenedIsAFailedImport)
{
    Session session (false);
    session.importFile (wavInput ("song.wav", 2, 44100));
    // Must come before the file is damaged; a thread still writing could otherwise overwrite or
    // trip over the replacement.
    waitForImportThreadEnd (session.importing.folder);
    // The completion waits in the queue; the file it will open is no longer audio.
    session.importing.folder.getChildFile ("source.wav").replaceWithText ("damaged");
    ASSERT_TRUE (waitForImport (session));

    EXPECT_EQ (session.status.load(), Session::error);
    // Has a code of its own, apart from the 201 to 203 of the import cases, because the input was
    // fine and the converted file was not.
    EXPECT_EQ (rev::errorCodeOf (session.errorText), 105) << session.errorText;
    EXPECT_EQ (session.source.current(), nullptr);
}

// An import whose file cannot be made (a link stands where the cache's "Tracks" belongs) fails with
// error 203, naming the file and why, and nothing is written behind the link.
TEST_F (SessionTest, AnImportThatCannotMakeItsFileNamesTheFileAndWhy)
{
    // Started while "Tracks" is still an ordinary path, so that the start has finished before the
    // link appears and the import is what meets it.
    Session session (true);
    const auto users = scratch ("users");
    ASSERT_TRUE (users.createDirectory().wasOk());
    // Whatever the start left there is cleared away so the link can take exactly this path.
    tracksRoot().deleteRecursively();
    ASSERT_TRUE (users.createSymbolicLink (tracksRoot(), true));
    session.importFile (wavInput ("song.wav", 2, 44100));
    ASSERT_TRUE (waitForImport (session));

    EXPECT_EQ (session.status.load(), Session::error);
    EXPECT_EQ (rev::errorCodeOf (session.errorText), 203) << session.errorText;
    // Checked in two pieces because the folder between "Tracks/" and "/source.wav" belongs to this
    // session and import and is not known in advance.
    EXPECT_TRUE (session.errorText.contains ("Tracks/") && session.errorText.contains ("/source.wav (a link")) << session.errorText;
    // Searches the link's target recursively; a single file or folder there would mean the import
    // had followed the link.
    EXPECT_TRUE (users.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// Imports that are overtaken

TEST_F (SessionTest, ASecondImportCancelsTheFirstWhileItConverts)
{
    // Two minutes of mono, 5760000 frames at 48000 Hz, so that the conversion is still under way
    // when the second import is requested.
    const auto large = wavInput ("large.wav", 1, 48000 * 120, 48000);
    const auto small = wavInput ("small.wav", 2, 44100);
    Session session (false);
    session.importFile (large);
    // Copied, because the second `importFile` gives `importing` a folder of its own.
    const auto firstFolder = session.importing.folder;
    ASSERT_TRUE (firstFolder.isDirectory());
    session.importFile (small);
    ASSERT_TRUE (waitForImport (session));
    testsupport::pumpMessagesUntil ([] { return false; }, 100); // a late first completion would arrive now

    EXPECT_EQ (session.status.load(), Session::takeReady);
    EXPECT_EQ (session.name, "small");
    ASSERT_NE (session.source.current(), nullptr);
    // The second file's 44100 frames tell its source from the first file's.
    EXPECT_EQ (session.source.current()->length, 44100);
    EXPECT_FALSE (firstFolder.exists()); // the cancelled import removed its folder
}

// Unlike the test before it, the first conversion has finished here and cannot be cancelled any
// more; its queued completion has to be recognised as outdated when it is delivered.
TEST_F (SessionTest, AFirstImportsQueuedCompletionIsIgnoredAfterASecondImport)
{
    Session session (false);
    session.importFile (wavInput ("first.wav", 2, 44100));
    waitForImportThreadEnd (session.importing.folder);
    // Counted with the first completion still undelivered, so if that one logged as well, the
    // total would rise by two.
    const auto recordsBefore = logged (514).size();
    session.importFile (wavInput ("second.wav", 2, 30000));
    ASSERT_TRUE (waitForImport (session));
    testsupport::pumpMessagesUntil ([] { return false; }, 100);

    EXPECT_EQ (logged (514).size(), recordsBefore + 1);
    EXPECT_EQ (session.name, "second");
    // The name and the length of 30000 frames both point to the second file; the first held 44100.
    ASSERT_NE (session.source.current(), nullptr);
    EXPECT_EQ (session.source.current()->length, 30000);
}

// The destructor has to stop the thread and clean up before it returns: the thread and the folder
// are checked right after the block, with no message pumped between.
TEST_F (SessionTest, DestroyingTheSessionStopsItsImport)
{
    const auto large = wavInput ("large.wav", 1, 48000 * 120, 48000);
    const auto recordsBefore = logged (514).size();
    juce::File importFolder;
    {
        Session session (false);
        session.importFile (large);
        // Kept outside the block, since the path is needed after the session is gone.
        importFolder = session.importing.folder;
        ASSERT_TRUE (importFolder.isDirectory());
    }
    EXPECT_FALSE (threadRuns ("Sonavel import"));
    EXPECT_FALSE (importFolder.exists());
    // Gives a completion that might still have been queued the chance to run; it must log nothing.
    testsupport::pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (logged (514).size(), recordsBefore);
}

// The conversion is complete and its message outlives the session. Delivering the message must do
// without the destroyed object, which shows as no new record 514.
TEST_F (SessionTest, ACompletionQueuedBeforeTheSessionWentDoesNothing)
{
    const auto recordsBefore = logged (514).size();
    {
        Session session (false);
        session.importFile (wavInput ("song.wav", 2, 44100));
        waitForImportThreadEnd (session.importing.folder);
    }
    testsupport::pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (logged (514).size(), recordsBefore);
}

// ---------------------------------------------------------------------------------------------------
// Tracks folders and their owners

TEST_F (SessionTest, AStandaloneStartDeletesOwnerlessFoldersAndKeepsHeldOnes)
{
    // A standalone copy's folder is "app-" and 32 lowercase hexadecimal digits; a plug-in's is the
    // bare 32 digits. The start may delete the first kind, and then only if nobody holds its lock.
    const auto gone = tracksRoot().getChildFile ("app-0123456789abcdef0123456789abcdef");
    const auto held = tracksRoot().getChildFile ("app-fedcba9876543210fedcba9876543210");
    const auto pluginTakes = tracksRoot().getChildFile ("00112233445566778899aabbccddeeff");
    // Folders of the user's that merely begin like a copy's (the root may be a folder they chose).
    const auto usersLookAlikes = { tracksRoot().getChildFile ("app-photos"), tracksRoot().getChildFile ("app-0123456789abcdef"),
                                   tracksRoot().getChildFile ("app-0123456789ABCDEF0123456789ABCDEF") };
    for (const auto& folder : { gone, held, pluginTakes })
        ASSERT_TRUE (folder.getChildFile ("Take 01234567").createDirectory().wasOk());
    for (const auto& folder : usersLookAlikes)
        ASSERT_TRUE (folder.createDirectory().wasOk() && folder.getChildFile ("notes.txt").replaceWithText ("the user's"));
    // Plays the part of another running copy. It must stay alive until the checks are done, as the
    // held folder is protected by nothing else.
    testsupport::LockInOtherProcess owner (rev::CacheFolderLocks::lockFileOf (held).getFullPathName().toStdString());
    ASSERT_TRUE (owner.locked);

    // The sweep is part of the constructor, so its effects are checked straight away.
    Session session (true);
    EXPECT_FALSE (gone.exists());
    EXPECT_TRUE (held.getChildFile ("Take 01234567").isDirectory());
    // Kept although no one holds it: a project may still refer to these takes.
    EXPECT_TRUE (pluginTakes.isDirectory());
    for (const auto& folder : usersLookAlikes)
        EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "the user's") << folder.getFileName();
}

// A copy that died after the cache folder was changed left its folder under the earlier root.
TEST_F (SessionTest, AStandaloneStartSweepsEveryCacheRootSonavelHasUsed)
{
    const auto earlier = scratch ("Earlier cache");
    // Setting the key and then removing it imitates a user who chose a folder and went back. The
    // assertions after both steps make sure the root really moved each time.
    rev::SettingsFile::instance().setValue (rev::AnalysisCache::cacheFolderKey, earlier.getFullPathName());
    ASSERT_EQ (cacheRoot(), earlier);
    rev::SettingsFile::instance().removeValue (rev::AnalysisCache::cacheFolderKey);
    ASSERT_NE (cacheRoot(), earlier);

    // The same four situations are laid out under both roots: an abandoned copy, a running one, a
    // plug-in's takes, and a lock file whose folder is already gone.
    struct Leftovers
    {
        juce::File gone, held, pluginTakes, lockWithoutFolder;
    };
    std::vector<Leftovers> roots;
    // Held by pointer outside the loop so that the locks last past the session's start; released
    // inside the loop, both held folders would look abandoned.
    std::vector<std::unique_ptr<testsupport::LockInOtherProcess>> owners;
    for (const auto& root : { cacheRoot(), earlier })
    {
        const auto tracks = root.getChildFile ("Tracks");
        const Leftovers made { tracks.getChildFile ("app-0123456789abcdef0123456789abcdef"), tracks.getChildFile ("app-fedcba9876543210fedcba9876543210"),
                               tracks.getChildFile ("00112233445566778899aabbccddeeff"),
                               rev::CacheFolderLocks::lockFileOf (tracks.getChildFile ("app-00000000000000000000000000000abc")) };
        for (const auto& folder : { made.gone, made.held, made.pluginTakes })
            ASSERT_TRUE (folder.getChildFile ("Song 01234567").createDirectory().wasOk());
        // A lock file that merely exists does not protect its folder; what counts is whether some
        // process holds the lock.
        ASSERT_TRUE (rev::CacheFolderLocks::lockFileOf (made.gone).create().wasOk());
        ASSERT_TRUE (made.lockWithoutFolder.create().wasOk());
        owners.push_back (std::make_unique<testsupport::LockInOtherProcess> (
            rev::CacheFolderLocks::lockFileOf (made.held).getFullPathName().toStdString(), true));
        ASSERT_TRUE (owners.back()->locked);
        roots.push_back (made);
    }

    Session session (true);
    for (const auto& root : roots)
    {
        SCOPED_TRACE (root.gone.getParentDirectory().getFullPathName());
        EXPECT_FALSE (root.gone.exists());
        // Sweeping a folder takes its lock file along, so no orphan like `lockWithoutFolder`
        // remains.
        EXPECT_FALSE (rev::CacheFolderLocks::lockFileOf (root.gone).exists());
        EXPECT_FALSE (root.lockWithoutFolder.exists());
        EXPECT_TRUE (root.held.getChildFile ("Song 01234567").isDirectory());
        EXPECT_TRUE (rev::CacheFolderLocks::lockFileOf (root.held).existsAsFile());
        EXPECT_TRUE (root.pluginTakes.isDirectory()) << "a project's takes are not the sweep's";
    }
}

// A plug-in's folders belong to the project that saved them: the session never deletes them, but
// holds them against every copy's clear for as long as it uses them.
TEST_F (SessionTest, APlugInSessionHoldsTheFoldersItUsesUntilItLetsGoOfThem)
{
    Session session (false);
    Session::Take take;
    // The take's recording lies in the session's tracks folder, while the song's folder is made
    // under the default place. Both must be held.
    take.recording = rev::AnalysisCache::sourceFolder ("Take", session.tracksFolder());
    session.takes.add (take);
    session.folder = rev::AnalysisCache::sourceFolder ("Song");
    const auto folders = { take.recording, session.folder };
    // Assigning the members directly takes no lock; that happens later, on the session's timer.
    for (const auto& folder : folders)
        EXPECT_FALSE (rev::CacheFolderLocks::isInUse (folder)) << folder.getFullPathName();

    // Pumps until a timer tick has taken the locks, for 2 s at most. The result is not asserted
    // here because the loop below checks both folders.
    testsupport::pumpMessagesUntil ([&] { return rev::CacheFolderLocks::isInUse (take.recording); }, 2000);
    for (const auto& folder : folders)
        EXPECT_TRUE (rev::CacheFolderLocks::isInUse (folder)) << folder.getFullPathName();

    // Letting go means that the locks and their files disappear while the folders themselves stay.
    session.reset();
    for (const auto& folder : folders)
    {
        EXPECT_FALSE (rev::CacheFolderLocks::isInUse (folder)) << folder.getFullPathName();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_FALSE (rev::CacheFolderLocks::lockFileOf (rev::CacheFolderLocks::ownerFolderOf (folder)).exists());
    }
}

TEST_F (SessionTest, StandaloneSessionsOfOneProcessLeaveEachOthersFoldersAlone)
{
    // Held by pointer so that the test can end this session halfway and look at what remains.
    auto first = std::make_unique<Session> (true);
    ASSERT_TRUE (first->instance.startsWith ("app-"));
    // Four characters of "app-" and 32 hexadecimal digits.
    EXPECT_EQ (first->instance.length(), 36);
    EXPECT_TRUE (first->instance.substring (4).containsOnly ("0123456789abcdef"));
    ASSERT_TRUE (first->tracksFolder().getChildFile ("Song 01234567").createDirectory().wasOk());
    {
        // Starting the second session runs the sweep while the first is alive, and its end deletes
        // its own folder. The first session's folder has to survive both.
        Session second (true);
        EXPECT_NE (second.instance, first->instance);
        EXPECT_TRUE (first->tracksFolder().getChildFile ("Song 01234567").isDirectory());
        ASSERT_TRUE (second.tracksFolder().createDirectory().wasOk());
    }
    EXPECT_TRUE (first->tracksFolder().getChildFile ("Song 01234567").isDirectory());

    // Its destruction deletes its tracks folder and lets go of the folder's lock.
    const auto folder = first->tracksFolder();
    // Worked out before `reset`, since the identifier goes with the session.
    const auto lockFile = rev::CacheFolderLocks::lockFileOf (tracksRoot().getChildFile (first->instance));
    {
        // Tries without waiting and must fail while the session holds its folder. The block ends
        // this attempt before the next one is made.
        const rev::platform::FileLock whileAlive (lockFile.getFullPathName().toStdString(), rev::platform::FileLock::Wait::no);
        EXPECT_FALSE (whileAlive.isLocked());
    }
    first.reset();
    EXPECT_FALSE (folder.exists());
    // Succeeds only if the destroyed session has given up its lock.
    const rev::platform::FileLock afterwards (lockFile.getFullPathName().toStdString(), rev::platform::FileLock::Wait::no);
    EXPECT_TRUE (afterwards.isLocked());
}

TEST_F (SessionTest, PluginSessionsAreNamedByTheBareIdentifier)
{
    Session session (false);
    EXPECT_EQ (session.instance.length(), 32);
    EXPECT_TRUE (session.instance.containsOnly ("0123456789abcdef"));
    // In 32 digits without dashes the version follows the groups of 8 and 4 digits, hence index
    // 12.
    EXPECT_EQ (session.instance[12], '4'); // version 4
}

// Calls the pruning directly, without an import. What is kept is decided by `session.folder`
// alone, not by age or order: here it is the middle of the three.
TEST_F (SessionTest, PruningKeepsOnlyTheCurrentFolder)
{
    Session session (true);
    const auto tracks = session.tracksFolder();
    for (const auto* name : { "A 00000001", "B 00000002", "C 00000003" })
        ASSERT_TRUE (tracks.getChildFile (name).createDirectory().wasOk());
    session.folder = tracks.getChildFile ("B 00000002");
    session.pruneTracksFolder();

    const auto left = tracks.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0], session.folder);
}

// Names that are not UTF-8 in "Tracks", swept as a copy starts, and in the copy's own tracks folder,
// pruned as a song goes: each is read without a fault, the sweep still takes a stale copy's folder
// and leaves the user's alone, and pruning keeps only the current folder whatever the others' names.
TEST_F (SessionTest, NamesThatAreNotUtf8InTracksAreSweptAndPrunedWithoutAFault)
{
    namespace fs = std::filesystem;
    // Built with `std::filesystem`, which passes the bytes of a name through unchanged; a
    // `juce::String` holds text and could not carry them faithfully.
    const fs::path tracks = tracksRoot().getFullPathName().toStdString();
    // The lock of a made-up owner reveals the naming pattern, so lock files can be named for raw
    // bytes without repeating the pattern here.
    const auto lockName = rev::CacheFolderLocks::lockFileOf (juce::File ("/t/OWNER")).getFileName().toStdString();
    // Works on a copy and swaps the five letters of "OWNER" for the given owner.
    const auto lockOf = [&lockName] (const std::string& owner) { return std::string (lockName).replace (lockName.find ("OWNER"), 5, owner); };
    const auto names = testsupport::notUtf8Names();
    // Three entries for each name: a plain folder, one that starts like a copy's, and a lock file
    // for the latter.
    for (const auto& name : names)
    {
        fs::create_directories (tracks / name.bytes);
        fs::create_directories (tracks / ("app-" + name.bytes));
        std::ofstream (tracks / lockOf ("app-" + name.bytes)) << "";
    }
    // A properly named abandoned folder among the odd ones; if the sweep stopped at an unreadable
    // name, this one could be left behind.
    const auto stale = tracksRoot().getChildFile ("app-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (stale.createDirectory().wasOk());

    Session session (true);
    EXPECT_FALSE (stale.exists());
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.label);
        EXPECT_TRUE (fs::is_directory (tracks / name.bytes));
        EXPECT_TRUE (fs::is_directory (tracks / ("app-" + name.bytes)));
    }

    const fs::path own = session.tracksFolder().getFullPathName().toStdString();
    // The inner "Part" folder makes the pruning delete a tree below each odd name and not just an
    // empty directory.
    for (const auto& name : names)
        fs::create_directories (own / name.bytes / "Part");
    session.folder = session.tracksFolder().getChildFile ("Song 01234567");
    ASSERT_TRUE (session.folder.createDirectory().wasOk());
    session.pruneTracksFolder();
    // Listed through `std::filesystem`, so a leftover with an odd name would be seen byte for
    // byte.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator (own))
        left.push_back (entry.path().filename().string());
    EXPECT_EQ (left, std::vector<std::string> { "Song 01234567" });
}

// An owner removes only while it holds its folder alone: another owner (a copy that restored a song of
// this folder, say) holding it too keeps every removal of the owner's from happening.
TEST_F (SessionTest, AnOwnerRemovesNothingWhileAnotherOwnerHoldsItsFolderToo)
{
    struct Case
    {
        const char* name;
        // Takes the owning pointer by reference because one of the cases ends the session itself;
        // `kept` is used by the case that needs a current song.
        std::function<void (std::unique_ptr<Session>&, const juce::File& kept)> remove;
    };
    const Case cases[] = {
        { "pruning", [] (std::unique_ptr<Session>& s, const juce::File&) { s->pruneTracksFolder(); } },
        { "the end of the session", [] (std::unique_ptr<Session>& s, const juce::File&) { s.reset(); } },
        { "clearing an unprocessed song", [] (std::unique_ptr<Session>& s, const juce::File& kept) {
              // `clear` discards the folder set as current, so it is pointed at the one whose
              // survival is checked. Without a "meta.json" that folder counts as unprocessed.
              s->folder = kept;
              s->clear(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto session = std::make_unique<Session> (true);
        // The lock belongs to this folder as a whole, not to the songs in it, so one foreign
        // holder protects both subfolders.
        const auto tracks = session->tracksFolder();
        const auto kept = tracks.getChildFile ("Song 01234567");
        ASSERT_TRUE (kept.createDirectory().wasOk() && kept.getChildFile ("source.wav").replaceWithText ("audio"));
        ASSERT_TRUE (tracks.getChildFile ("Other 89abcdef").createDirectory().wasOk());
        // Taken after the session has started, so both hold the folder at the moment of removal.
        testsupport::LockInOtherProcess other (rev::CacheFolderLocks::lockFileOf (tracks).getFullPathName().toStdString(), true);
        ASSERT_TRUE (other.locked);

        c.remove (session, kept);

        EXPECT_EQ (kept.getChildFile ("source.wav").loadFileAsString(), "audio");
        EXPECT_TRUE (tracks.getChildFile ("Other 89abcdef").isDirectory());
        // Ends the session while `other` still holds the folder; left to the end of the scope,
        // `other` would go first. In the case that already ended the session this does nothing.
        session.reset();
    }
}

// ---------------------------------------------------------------------------------------------------
// Reset, clear and the folder list

/** A plug-in session whose only take holds the analysis results of a folder made here. */
void publishProcessedTake (Session& session, const juce::File& resultFolder)
{
    // Writes the result folder, loads it as a take and publishes it through `rebuildSource`. The
    // arguments are rate and length, 4800 frames at 48000 Hz or 0.1 s, and must agree with the
    // take's fields below.
    testsupport::ResultFolder (resultFolder.getFullPathName().toStdString())
        .source (48000, 4800)
        .part ("vocals", 48000, 4800)
        .meta ("{}");
    juce::String error;
    Session::Take take;
    take.recording = resultFolder;
    take.rate = 48000.0;
    take.length = 4800;
    take.source = rev::StemSource::loadResults (resultFolder, error);
    // On failure this leaves the helper before the take is added; the calling test continues with
    // nothing published.
    ASSERT_NE (take.source, nullptr) << error;
    session.takes.add (take);
    session.rebuildSource();
}

// One processed take is enough to make `clear` do nothing at all: no record 524, and even the
// unprocessed `session.folder` stays.
TEST_F (SessionTest, ClearLeavesProcessedResultsAlone)
{
    Session session (false);
    publishProcessedTake (session, cacheRoot().getChildFile ("Take 01234567"));
    session.folder = cacheRoot().getChildFile ("Song 01234567");
    ASSERT_TRUE (session.folder.createDirectory().wasOk());
    const auto records = logged (524).size();

    session.clear();
    EXPECT_EQ (logged (524).size(), records);
    EXPECT_TRUE (session.folder.isDirectory());
    EXPECT_EQ (session.takes.size(), 1);
    EXPECT_NE (session.source.current(), nullptr);
}

struct ClearCase
{
    const char* name;
    // Chooses between the import's own folder and one beside the cache.
    bool insideCacheRoot;
    // Adds the "meta.json" that marks a folder as processed.
    bool withMeta;
    // The expected outcome. Together with the two flags it also selects the case of a user's
    // folder inside the root.
    bool deleted;
};

class SessionClear : public SessionTest, public ::testing::WithParamInterface<ClearCase>
{
};

// The session is emptied and a record 524 written in all the cases; what differs is whether the
// folder on disk goes too.
TEST_P (SessionClear, DiscardsAnUnprocessedSession)
{
    const auto& c = GetParam();
    Session session (false);
    session.importFile (wavInput ("song.wav", 2, 44100));
    ASSERT_TRUE (waitForImport (session));
    // Leaves the import's folder in place for "inside" and "withMeta". "site" lies in the root but
    // lacks the hexadecimal ending that names such as "Song 01234567" have.
    if (! c.insideCacheRoot)
        session.folder = scratch ("Elsewhere 01234567");
    else if (! c.deleted && ! c.withMeta)
        session.folder = cacheRoot().getChildFile ("site"); // a folder of the user's, named by a saved project
    // Needed for the two folders just named; the import's own exists already.
    session.folder.createDirectory();
    if (c.withMeta)
        session.folder.getChildFile ("meta.json").replaceWithText ("{}");
    // Copied because `clear` empties the member.
    const auto folder = session.folder;
    const auto records = logged (524).size();

    session.clear();
    EXPECT_EQ (folder.exists(), ! c.deleted);
    EXPECT_EQ (logged (524).size(), records + 1);
    EXPECT_EQ (session.status.load(), Session::idle);
    EXPECT_EQ (session.source.current(), nullptr);
    EXPECT_TRUE (session.folder.getFullPathName().isEmpty());
    EXPECT_TRUE (session.name.isEmpty());
}

// Deletion needs all three conditions: below the cache root, without results, and not a folder of
// the user's. Each of the last three cases breaks one of them.
INSTANTIATE_TEST_SUITE_P (Folders, SessionClear,
                          ::testing::Values (ClearCase { "inside", true, false, true },
                                             ClearCase { "withMeta", true, true, false },
                                             ClearCase { "outside", false, false, false },
                                             ClearCase { "usersFolderInTheRoot", true, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SessionTest, ResetReturnsToIdleWithNothingPublished)
{
    Session session (false);
    publishProcessedTake (session, cacheRoot().getChildFile ("Take 01234567"));
    // Error text and status are set by hand so that there is something for `reset` to undo besides
    // the take.
    session.errorText = "earlier";
    session.status = Session::ready;
    session.reset();

    EXPECT_EQ (session.status.load(), Session::idle);
    EXPECT_EQ (session.source.current(), nullptr);
    // After a reset an empty mask is published rather than none, so the pointer must not be null.
    ASSERT_NE (session.scopeMask.current(), nullptr);
    EXPECT_TRUE (session.scopeMask.current()->ranges.empty());
    EXPECT_TRUE (session.takes.isEmpty());
    EXPECT_TRUE (session.errorText.isEmpty());
    EXPECT_EQ (session.sourceStart.load(), 0.0);
}

// The order is each take's recording, then its results, and the session's own folder last. A path
// seen before is skipped: "/cache/Shared" appears once although both takes use it, and
// "/cache/Take 1" once although it is recording and result. The paths need not exist.
TEST_F (SessionTest, CacheFoldersListsEachFolderOnceInTakeOrder)
{
    Session session (false);
    Session::Take first;
    first.recording = juce::File ("/cache/Take 1");
    first.results = { { "mix vocals high", "/cache/Shared" }, { "single bass low", "/cache/Take 1" } };
    Session::Take second;
    second.recording = juce::File ("/cache/Take 2");
    second.results = { { "mix drums low", "/cache/Shared" } };
    Session::Take unnamed; // a take without a folder contributes nothing
    session.takes.add (first);
    session.takes.add (second);
    session.takes.add (unnamed);
    session.folder = juce::File ("/cache/Song");

    EXPECT_EQ (session.cacheFolders(), juce::StringArray ({ "/cache/Take 1", "/cache/Shared", "/cache/Take 2", "/cache/Song" }));
    session.takes.clear();
    session.folder = juce::File();
    EXPECT_TRUE (session.cacheFolders().isEmpty());
}

// The status is set by hand with no import running, so a rise of the counter can come only from
// the timer.
TEST_F (SessionTest, TheTimerSignalsTheViewsWhileWorkRuns)
{
    Session session (false);
    session.status = Session::reading;
    const auto before = session.changeCounter.load();
    testsupport::pumpMessagesUntil ([&] { return session.changeCounter.load() >= before + 2; }, 5000);
    EXPECT_GE (session.changeCounter.load(), before + 2);

    session.status = Session::takeReady;
    // Lets a change already on its way arrive before the counter is read; the 250 ms that follow
    // must then leave it unchanged.
    testsupport::pumpMessagesUntil ([] { return false; }, 150);
    const auto settled = session.changeCounter.load();
    testsupport::pumpMessagesUntil ([] { return false; }, 250);
    EXPECT_EQ (session.changeCounter.load(), settled);
}

} // namespace
