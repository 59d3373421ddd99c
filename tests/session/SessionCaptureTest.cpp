/*
 * Drives a capture session through whole takes without a real host and checks which state, takes,
 * folders and log records are left. A rig arms the session, feeds it blocks in place of the host's
 * audio thread and calls the timer callback by hand, so each step happens in a fixed order on the
 * test's own clock. Blocks move a capture from armed to receiving to ended; a stop or the next
 * tick then turns an ended one into a take or an error. Results are read from the session's
 * fields, from the take's audio file and from the diagnostic log. The log outlives a rig, so a
 * test counts the matching lines before it acts and looks only past that count.
 */
#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "platform/OwnPaths.h"
#include "platform/SideFile.h"
#include "telemetry/ErrorCode.h"
#include "tests/platform/FileAge.h"
#include "tests/session/CaptureDriver.h"
#include "tests/session/SessionFixtures.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace
{
using fixtures::CaptureDriver;
using rev::Session;

constexpr double hostRate = 44100.0;
constexpr std::int64_t oneSecond = 44100;
// Not zero, so a take that lost its start position would be compared with the wrong host frames
// and fail.
constexpr std::int64_t takeStart = 1000; // host position of every take's first frame

// Moves only when a test writes it, so silence from the host lasts exactly as long as a case says.
// It outlives a rig, which is why the constructor sets it back to 5000.
std::atomic<std::uint32_t> clockMs { 0 };
std::uint32_t testClock() { return clockMs.load(); }

/** A plug-in session in Live mode (nothing analyses a finished take unless a case asks for Studio
    mode), its cache in a temporary folder, the capture clock under the test's control and a driver
    posing as the host's audio thread at 44.1 kHz. */
struct CaptureRig
{
    CaptureRig()
    {
        // Has to come before the session is made, so that everything the session writes lands in
        // the temporary folder.
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        juce::MessageManager::getInstance();
        clockMs = 5000;
        // Installed before the session exists, so no time from the real clock can mix with the
        // test's milliseconds.
        Session::setCaptureClockForTesting (testClock);
        session = std::make_unique<Session> (false);
        // Each rig starts in Live mode; a case that wants a take analysed sets quality to 1 before
        // it stops the capture.
        session->quality = 0;
        driver = std::make_unique<CaptureDriver> (*session);
        driver->prepare (hostRate);
    }

    ~CaptureRig()
    {
        // The driver goes first because it works on the session. The clock is put back last, once
        // no session is left that could compare test time with real time.
        driver.reset();
        session.reset();
        Session::setCaptureClockForTesting (nullptr);
    }

    // Goes through the Timer base, where the callback is public, and runs it at once on the
    // calling thread, so a case need not wait for a real timer.
    void tick() { static_cast<juce::Timer&> (*session).timerCallback(); }
    void arm() { session->recordTake (true); }
    void stop() { session->recordTake (false); }
    // Continues a take only if start is the frame after the last one played; the default begins at
    // takeStart, so a second call without a start would send the position back.
    void play (std::int64_t frames, std::int64_t start = takeStart) { driver->play (CaptureDriver::span (start, frames)); }
    // One block of 512 frames at any position, used to make a stop, a loop or a jump right after a
    // steady run.
    void block (std::int64_t position, bool playing = true) { driver->play ({ { playing, position, 512 } }); }

    // Looks at the disk rather than at the session's list, so it also notices folders left behind
    // by captures that never became a take.
    int takeFolders() const
    {
        return session->tracksFolder().findChildFiles (juce::File::findDirectories, false, "Take*").size();
    }

    juce::File scratch() const { return juce::File (juce::String (temporary.path())); }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    // Declared before the session, so the engine program outlives it and any job still running it.
    std::unique_ptr<testsupport::FakeEngine> engine;
    std::unique_ptr<Session> session;
    std::unique_ptr<CaptureDriver> driver;
};

/** The integer arguments of the newest line logged with `code` after the first `skip` ones; empty
    when there is none. */
std::vector<double> newestRecord (std::uint16_t code, std::size_t skip)
{
    // The caller passes the number of lines it saw before acting. With 3 lines before and still 3
    // now, the result is empty; with 4 or more, the last line is read, not the one at index skip.
    const auto lines = fixtures::logged (code);
    if (lines.size() <= skip)
        return {};
    // Six characters and the terminator fit in the 8 bytes: code 522 becomes "0x020A". The numbers
    // are then read from 6 characters past the place where the code is found.
    char hex[8];
    std::snprintf (hex, sizeof hex, "0x%04X", code);
    const auto& line = lines.back();
    std::istringstream rest (line.substr (line.find (hex) + 6));
    std::vector<double> values;
    // Stops at the first word that is not a number, so text after the arguments is ignored.
    for (double value = 0.0; rest >> value;)
        values.push_back (value);
    return values;
}

/** The take's "source.wav" holds exactly the host's audio from its start, frame for frame. */
void expectHostAudio (const Session::Take& take, double rate)
{
    juce::WavAudioFormat wav;
    // The reader owns the stream, and the true makes a failed open delete it too.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (take.recording.getChildFile ("source.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, rate);
    // A fatal check, because the buffer and the loop below are sized by take.length and would
    // otherwise run past the file's audio.
    ASSERT_EQ (reader->lengthInSamples, take.length);
    juce::AudioBuffer<float> audio (2, static_cast<int> (take.length));
    reader->read (&audio, 0, static_cast<int> (take.length), 0, true, true);
    // Turns the start from seconds back into a host frame. A take from frame 1000 at 44100 Hz
    // starts at about 0.0227 s, and rounding gives 1000 again even if the product falls just below
    // it.
    const auto first = static_cast<std::int64_t> (std::llround (take.start * rate));
    // Samples must be equal bit for bit. A gap shifts all that follows it, so mismatches are
    // counted and reported as one failure instead of thousands.
    int wrong = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            wrong += audio.getSample (channel, i) != CaptureDriver::hostSample (channel, first + i) ? 1 : 0;
    EXPECT_EQ (wrong, 0);
}

/** Selects an engine that runs until it is killed. */
void useSleepingEngine (CaptureRig& rig)
{
    // With exec the shell becomes the sleep itself, so killing the engine leaves no child behind.
    // Call this before a job starts, since the job needs the variable to find the program.
    rig.engine = std::make_unique<testsupport::FakeEngine> (rig.scratch().getChildFile ("engine"), "exec sleep 60");
    rig.environment.set ("SONAVEL_ENGINE", rig.engine->program().getFullPathName().toStdString());
}

struct CaptureCase
{
    const char* name;
    // Runs on a fresh rig and may leave the capture armed or receiving; the expected values below
    // are compared right after it returns.
    std::function<void (CaptureRig&)> drive;
    int reason;        // end reason of the finished capture (record 522); 0: none finished
    // Takes in the session's list, which can differ from the folders on disk: an armed capture has
    // a folder but no take yet.
    int takes;
    int status;
    int captureState;
    int takeFolders;   // on disk
    // Compared at hostRate, so a case at another rate leaves this false and makes the comparison
    // itself.
    bool hostAudio;    // the last take holds the host's audio without gaps
};

} // namespace

TEST (SessionCapture, FollowsTheHostAndEndsForEachReason)
{
    const CaptureCase cases[] = {
        { "arming while an analysis runs does nothing",
          [] (CaptureRig& rig) {
              useSleepingEngine (rig);
              const auto folder = rev::AnalysisCache::sourceFolder ("song");
              // The job is put in place directly, not through the session, so the status stays
              // idle and the running job is the only thing that can refuse the arming.
              rig.session->job = std::make_unique<rev::AnalysisJob> (folder, rev::ProcessOptions {}, nullptr);
              rig.session->job->startThread();
              rig.arm();
              rig.session->job.reset();
          },
          0, 0, Session::idle, Session::captureIdle, 0, false },
        { "arming while armed does nothing",
          [] (CaptureRig& rig) {
              rig.arm();
              // The first arming has already made a folder, which is why one is expected on disk
              // though nothing has played.
              const auto folder = rig.session->folder;
              rig.arm();
              EXPECT_EQ (rig.session->folder, folder);
          },
          0, 0, Session::readyToRecord, Session::captureArmed, 1, false },
        { "arming while receiving does nothing",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (1024);
              rig.arm();
              // A second arming that began afresh would have set this count back to 0.
              EXPECT_EQ (rig.session->samplesWritten.load(), 1024);
          },
          0, 0, Session::recording, Session::captureReceiving, 1, false },
        { "arm and stop before the host plays",
          [] (CaptureRig& rig) {
              const auto before = fixtures::logged (519).size();
              rig.arm();
              rig.block (takeStart, false);
              rig.stop();
              // Arming logs one 519 record and stopping another. Skipping before + 1 leaves out
              // the first, so a stop that logged nothing would give an empty result.
              EXPECT_EQ (newestRecord (519, before + 1), (std::vector<double> { 0, 1 }));
          },
          0, 0, Session::idle, Session::captureIdle, 0, false },
        { "0.99 s is too short",
          [] (CaptureRig& rig) {
              rig.arm();
              // Multiplied before it is divided, since 99 / 100 alone is 0 in integers: 4365900 /
              // 100 gives 43659 frames, 441 short of a second. The capture still ends with a
              // reason, but its folder is removed and no take is listed.
              rig.play (oneSecond * 99 / 100);
              rig.stop();
              EXPECT_EQ (rev::errorCodeOf (rig.session->errorText), 205);
              EXPECT_TRUE (rig.session->errorText.startsWith ("The recording was too short. Play at least a second of the track."));
          },
          Session::userStopped, 0, Session::error, Session::captureIdle, 0, false },
        { "exactly 1.0 s becomes a take",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              rig.stop();
              EXPECT_DOUBLE_EQ (rig.session->takes[0].start, takeStart / hostRate);
              EXPECT_EQ (rig.session->takes[0].length, oneSecond);
              EXPECT_EQ (rig.session->job, nullptr); // Live mode: the take waits for the user
              EXPECT_NE (rig.session->source.current(), nullptr); // heard at once
          },
          Session::userStopped, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "Studio mode analyses the take at once for every part",
          [] (CaptureRig& rig) {
              useSleepingEngine (rig);
              rig.session->quality = 1;
              // Set to a particular part beforehand to show that the automatic analysis asks for
              // all of them and still keeps the user's choice.
              rig.session->options.stem = 2;
              rig.arm();
              rig.play (oneSecond);
              rig.stop();
              EXPECT_TRUE (rig.session->options.single);
              EXPECT_EQ (rig.session->options.stem, 2);
              // All six part bits, 0b111111.
              EXPECT_EQ (rig.session->options.parts, 63);
              EXPECT_EQ (rig.session->queueTotal, 1);
              EXPECT_EQ (rig.session->currentTake, 0);
              // Leaves only this lambda when it fails; the checks after drive still run. Two
              // folders are expected where Live mode leaves one, so starting the analysis adds
              // another whose name begins with "Take".
              ASSERT_NE (rig.session->job, nullptr);
              EXPECT_TRUE (rig.session->job->isThreadRunning());
              EXPECT_TRUE (rig.session->job->options.single);
          },
          Session::userStopped, 1, Session::processing, Session::captureIdle, 2, true },
        { "the host stops: ended within the block",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              rig.block (takeStart + oneSecond, false);
              // The block only marks the capture as ended. The take is made by the tick that
              // follows, outside the call that stands for the audio thread.
              EXPECT_EQ (rig.session->captureState.load(), Session::captureEnded);
              rig.tick();
          },
          Session::hostStopped, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "no block for more than 2000 ms",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              // The clock goes from 5000 to 7000. A silence of exactly 2000 ms is still allowed
              // and the capture goes on; only the next millisecond, 7001, ends it.
              clockMs += 2000;
              rig.tick();
              EXPECT_EQ (rig.session->captureState.load(), Session::captureReceiving);
              clockMs += 1;
              rig.tick();
          },
          Session::noAudio, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "the host loops back",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              // The next frame due is 1000 + 44100 = 45100, and this block starts at 44587: 513
              // frames back, one more than its own length of 512.
              rig.block (takeStart + oneSecond - 513);
              rig.tick();
          },
          Session::positionWentBack, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "a jump past max(8 x block, 8192) frames",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              // With blocks of 512 frames, 8 x block is 4096, so the limit is 8192 and this is the
              // smallest jump that exceeds it.
              rig.block (takeStart + oneSecond + 8193);
              rig.tick();
          },
          Session::positionJumped, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "a jump of 8192 frames goes on",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              rig.block (takeStart + oneSecond + 8192);
              EXPECT_EQ (rig.session->captureState.load(), Session::captureReceiving);
              rig.stop();
              // The skipped frames are not filled in: 44100 + 512 = 44612 frames are kept. Audio
              // after the gap no longer lies at start plus index, so hostAudio is false here.
              EXPECT_EQ (rig.session->takes[0].length, oneSecond + 512);
          },
          Session::userStopped, 1, Session::takeReady, Session::captureIdle, 1, false },
        { "a new rate while armed arms a fresh take at that rate",
          [] (CaptureRig& rig) {
              rig.arm();
              const auto first = rig.session->folder;
              rig.driver->prepare (48000.0);
              // The rate change takes effect on the tick, which swaps the armed folder for a new
              // one. Nothing had been recorded, so no finished capture is logged for the old
              // folder.
              rig.tick();
              EXPECT_NE (rig.session->folder, first);
              EXPECT_FALSE (first.exists());
              EXPECT_EQ (rig.session->captureRate, 48000.0);
              // One second at the new rate; 44100 frames would be too short for a take here.
              rig.play (48000);
              rig.stop();
              EXPECT_EQ (rig.session->takes[0].rate, 48000.0);
              expectHostAudio (rig.session->takes[0], 48000.0);
          },
          Session::userStopped, 1, Session::takeReady, Session::captureIdle, 1, false },
        { "a rate within 0.5 Hz changes nothing",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              // 44100.3 Hz differs by 0.3 Hz, so the capture keeps receiving as if the host had
              // prepared again at the same rate.
              rig.driver->prepare (hostRate + 0.3);
              rig.tick();
              EXPECT_EQ (rig.session->captureState.load(), Session::captureReceiving);
          },
          0, 0, Session::recording, Session::captureReceiving, 1, false },
        { "a new rate while receiving",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              rig.driver->prepare (48000.0);
              rig.tick();
              // Unlike an armed take, one that has audio is ended and kept at its old rate, and no
              // new capture is armed in its place.
              EXPECT_FALSE (rig.session->restartCapture.load());
          },
          Session::rateChanged, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "the host releases the resources",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              rig.driver->release();
              rig.tick();
          },
          Session::resourcesReleased, 1, Session::takeReady, Session::captureIdle, 1, true },
        { "a busy writer lock",
          [] (CaptureRig& rig) {
              rig.arm();
              rig.play (oneSecond);
              {
                  // Held for the whole call, so an audio path that waited for the lock would never
                  // return. The block is given up and the capture ends; the length below shows
                  // that none of it was written. The braces free the lock before the tick finishes
                  // the take.
                  const juce::SpinLock::ScopedLockType held (rig.session->writerLock);
                  rig.block (takeStart + oneSecond);
              }
              rig.tick();
              EXPECT_EQ (rig.session->takes[0].length, oneSecond);
          },
          Session::writerUnavailable, 1, Session::takeReady, Session::captureIdle, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig;
        // Counted for each case, because the log still holds the records of the cases before it.
        const auto finished = fixtures::logged (522).size();
        c.drive (rig);
        const auto ended = newestRecord (522, finished);
        // No new 522 record reads as 0, the value the table uses for a capture that never
        // finished.
        EXPECT_EQ (ended.empty() ? 0 : static_cast<int> (ended[0]), c.reason);
        EXPECT_EQ (rig.session->takes.size(), c.takes);
        EXPECT_EQ (rig.session->status.load(), c.status);
        EXPECT_EQ (rig.session->captureState.load(), c.captureState);
        EXPECT_EQ (rig.takeFolders(), c.takeFolders);
        if (c.hostAudio)
            expectHostAudio (rig.session->takes.getLast(), hostRate);
    }
}

// The record of a finished capture gives its reason and length; the one after it whether it became
// a take and how many takes there are.
TEST (SessionCapture, LogsEachFinishedCapture)
{
    CaptureRig rig;
    const auto ends = fixtures::logged (522).size();
    const auto finishes = fixtures::logged (520).size();
    rig.arm();
    // 66150 frames, which the records give as 1.5 seconds.
    rig.play (oneSecond * 3 / 2);
    rig.stop();
    EXPECT_EQ (newestRecord (522, ends), (std::vector<double> { 2, 1.5 }));
    EXPECT_EQ (newestRecord (520, finishes), (std::vector<double> { 1.5, 1, 1 }));

    rig.arm();
    rig.play (oneSecond / 2);
    // The host reports that it has stopped and is back at frame 0. Since it is not playing, this
    // ends the capture as a stop, not as a loop.
    rig.block (0, false);
    rig.tick();
    // One more is skipped than before, because the first capture has added its own record.
    EXPECT_EQ (newestRecord (522, ends + 1), (std::vector<double> { 1, 0.5 }));
    // The half second made no take, so the second number is 0, while the last stays 1: the earlier
    // take survives a failed one.
    EXPECT_EQ (newestRecord (520, finishes + 1), (std::vector<double> { 0.5, 0, 1 }));
    EXPECT_EQ (rig.session->status.load(), Session::error);
}

// A cache folder that cannot be written refuses to arm: 203, and the capture stays idle.
TEST (SessionCapture, ArmingWithoutAWritableCacheFails)
{
    CaptureRig rig;
    const auto tracks = rig.session->tracksFolder();
    tracks.getParentDirectory().createDirectory();
    // A plain file in the folder's place stops it from being created even for a user whom folder
    // permissions would not hold back. Its parent is made first so that the file can be written.
    tracks.replaceWithText ("a file where the tracks folder belongs");
    const auto arms = fixtures::logged (519).size();
    rig.arm();
    EXPECT_EQ (rig.session->captureState.load(), Session::captureIdle);
    EXPECT_EQ (rig.session->status.load(), Session::error);
    EXPECT_EQ (rev::errorCodeOf (rig.session->errorText), 203);
    EXPECT_EQ (newestRecord (519, arms), (std::vector<double> { 1, 0 }));
    tracks.deleteFile();
}

// A file chosen while a take is armed or recording: the capture goes on unless the file is imported
// whole; only then does it stop, with the takes the new song replaces.
TEST (SessionCapture, AChosenFileStopsTheCaptureOnlyOnceItIsImportedWhole)
{
    struct Case
    {
        const char* name;
        bool recording;      // the take receives audio when the file is chosen; else it is armed
        std::function<void (const juce::File&)> make;
        int code;            // 0: imported
    };
    // Has no WAV header at all, so the import can refuse it without reading any audio.
    const auto text = [] (const juce::File& file) { file.replaceWithText ("no audio here"); };
    const Case cases[] = {
        { "armed, a file refused by its header", false, text, 201 },
        { "recording, a file refused by its header", true, text, 201 },
        { "recording, a file cut short", true, [] (const juce::File& file) { fixtures::writeWavClaiming (file, oneSecond / 5, 60 * oneSecond, 44100); }, 202 },
        { "recording, a file imported whole", true, [] (const juce::File& file) { fixtures::writeWavClaiming (file, oneSecond, oneSecond, 44100); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig;
        const auto chosen = rig.scratch().getChildFile ("next.wav");
        c.make (chosen);
        rig.arm();
        if (c.recording)
            rig.play (oneSecond);

        rig.session->importFile (chosen);
        // The import finishes through messages, so they are pumped until the status leaves
        // reading. The test clock stands still meanwhile, so a timer callback that runs now cannot
        // end the take for lack of audio.
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return rig.session->status.load() != Session::reading; }, 30000));
        if (c.code == 0)
        {
            EXPECT_EQ (rig.session->status.load(), Session::takeReady) << rig.session->errorText;
            EXPECT_EQ (rig.session->captureState.load(), Session::captureIdle);
            // The second already recorded would have been long enough for a take, yet it is
            // dropped together with the old song.
            EXPECT_TRUE (rig.session->takes.isEmpty());
            EXPECT_EQ (rig.session->name, "next");
            continue;
        }
        EXPECT_EQ (rev::errorCodeOf (rig.session->errorText), c.code) << rig.session->errorText;
        EXPECT_EQ (rig.session->captureState.load(), c.recording ? Session::captureReceiving : Session::captureArmed);
        // The host carries on where it left off. A recording take goes on from frame 45100 to
        // 88200 frames in all, an armed one starts at frame 1000 and gets 44100; a frame lost
        // during the import would show in the comparison below.
        rig.play (oneSecond, c.recording ? takeStart + oneSecond : takeStart);
        rig.stop();
        ASSERT_EQ (rig.session->takes.size(), 1);
        EXPECT_EQ (rig.session->takes[0].length, (c.recording ? 2 : 1) * oneSecond);
        expectHostAudio (rig.session->takes[0], hostRate);
    }
}

namespace
{
/** The side file an armed take writes into, in its folder; empty when there is none. */
std::filesystem::path sideFileIn (const juce::File& folder)
{
    // The folder has to exist, as the iterator throws otherwise. With several matches the first
    // one met is returned, in no set order.
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        if (rev::platform::isLeftoverName (entry.path().filename().string()))
            return entry.path();
    return {};
}

std::int64_t ageMsOf (const std::filesystem::path& file)
{
    const auto modified = std::filesystem::last_write_time (file);
    // File times have a clock of their own, so the present is taken from that same clock. A time
    // in the future gives a negative age.
    const auto age = std::filesystem::file_time_type::clock::now() - modified;
    return std::chrono::duration_cast<std::chrono::milliseconds> (age).count();
}
} // namespace

// A take armed for longer than a crashed write's side file is kept keeps its file: the start-up
// clean-up of another copy leaves the folder of a live owner alone, the armed take keeps its file's
// time fresh (for copies that sweep without looking at owners), and what is then played becomes a
// whole take.
TEST (SessionCapture, AnArmedTakeOutlivesTheStartupCleanupOfAnotherCopy)
{
    CaptureRig rig;
    rig.arm();
    rig.tick(); // the session's timer takes its locks anew on every tick
    const auto side = sideFileIn (rig.session->folder);
    ASSERT_FALSE (side.empty());
    // Old enough to be removed by age alone, so only the live owner can save it.
    testsupport::setAge (side, 2 * rev::platform::ownpaths::leftoverAgeMs);

    const auto root = rev::AnalysisCache::root().getFullPathName().toStdString();
    // Runs in a child process, so the clean-up meets the take as something owned by another
    // process. It has to come before the next tick: once the tick has refreshed the file's time,
    // its age would spare it and the owner check would go untested.
    const auto removed = testsupport::runBoundedChild (256u << 20, [&] {
        return rev::platform::ownpaths::removeLeftovers (root, testsupport::nowMs()) == 0;
    }, 60);
    EXPECT_EQ (removed, 0) << "another copy's clean-up removed a file";
    ASSERT_TRUE (std::filesystem::exists (side));

    rig.tick();
    // The age was set to twice the limit, so a value below half of it can only come from the tick
    // writing a new time.
    EXPECT_LT (ageMsOf (side), rev::platform::ownpaths::leftoverAgeMs / 2);

    rig.play (oneSecond);
    rig.stop();
    EXPECT_EQ (rig.session->status.load(), Session::takeReady);
    EXPECT_EQ (rig.session->errorText, juce::String());
    ASSERT_EQ (rig.session->takes.size(), 1);
    expectHostAudio (rig.session->takes[0], hostRate);
}
