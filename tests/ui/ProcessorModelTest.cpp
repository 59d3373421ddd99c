/*
 * Drives a ProcessorModel, the views' way to the processor, and checks both directions: what it
 * reports from session, scene and transport, and what its setters store, count and tell the host.
 * Most tests build a Rig, put the session or processor straight into a state, call the model and
 * compare the counters before and after. Tests of sound and meters call prepareToPlay first and
 * then push blocks through runBlock, because the audio side picks up a new song or request in a
 * block. Imports and analyses end through the message loop, so those tests pump messages until the
 * status changes.
 */
#include "analysis/AnalysisCache.h"
#include "scene/RoomChoice.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "ui/ProcessorModel.h"
#include "ui/ViewClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using rev::Session;
using rev::ui::Model;
using rev::ui::ProcessorModel;
using rev::ui::ViewClock;

// The rate of both the processor and the songs it plays, so that one played sample is one frame of
// the file and positions can be compared exactly.
constexpr double rate = 44100.0;

/** Counts what the processor tells its host: non-parameter notifications and gestures. */
struct HostNotes : juce::AudioProcessorListener
{
    // Registers itself by address and leaves again in the destructor, so the processor has to
    // outlive this object.
    explicit HostNotes (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotes() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other kinds of change can arrive through the same callback; they are left out so that
        // the counts stand for stored state only.
        if (details.nonParameterStateChanged)
            ++notifications;
    }
    // Begins and ends are counted apart, so a test can see a gesture that was left open.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    juce::AudioProcessor& processor;
    int notifications = 0, gestureBegins = 0, gestureEnds = 0;
};

/** A processor of either kind with its view model and a record of what reached its host. */
struct Rig
{
    // The flag picks the wrapper: true for the standalone program, false for a plug-in, which also
    // decides between the file and the capture behaviour in the tests.
    explicit Rig (bool standalone) : processor (processortest::makeProcessor (standalone)) {}

    Session& session() { return processor->session; }

    // The order of these members matters. The model and the listener hold on to the processor, so
    // it has to be built before them and destroyed after them.
    std::unique_ptr<SonavelProcessor> processor;
    ProcessorModel model { *processor };
    HostNotes notes { *processor };
};

/** Keeps the views' test clock for one test. */
struct TestClock
{
    // The installed function reads the member through this object, so a test can move the time by
    // assigning to now. The object must stay where it was built.
    explicit TestClock (double startMs) : now (startMs) { ViewClock::setForTesting ([this] { return now; }); }
    // Takes the function away again; left in place, it would read a destroyed object in the next
    // test.
    ~TestClock() { ViewClock::setForTesting ({}); }
    double now;
};

// Sends one block through the processor and returns what it left in the buffer. With an input
// level the samples alternate between plus and minus half of it, and one sample in the middle of
// the first channel has the full level: 0.75 gives 0.375, -0.375 and so on, with a single 0.75 at
// sample 256 of 512. Without a level the input is silent.
juce::AudioBuffer<float> runBlock (SonavelProcessor& processor, int n, float inputLevel = 0.0f)
{
    // Input and output share one buffer, so it needs as many channels as the larger side.
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), n);
    buffer.clear();
    for (int channel = 0; channel < std::min (2, processor.getTotalNumInputChannels()); ++channel)
        for (int i = 0; i < n; ++i)
            buffer.setSample (channel, i, (i % 2 == 0 ? inputLevel : -inputLevel) * 0.5f);
    if (inputLevel > 0.0f && n > 0)
        buffer.setSample (0, n / 2, inputLevel);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

class ProcessorModelTest : public ::testing::Test
{
protected:
    // Makes the message manager on the test's own thread before any processor exists; pumping
    // messages depends on it.
    ProcessorModelTest() { juce::MessageManager::getInstance(); }

    juce::File scratch (const juce::String& name) const
    {
        // Only names a place inside the temporary folder; nothing is created there.
        return juce::File (juce::String (temporary.path())).getChildFile (name);
    }

    /** A folder holding a one-second "source.wav" at 8000 Hz. */
    static juce::File recordedFolder (const juce::File& folder)
    {
        testsupport::ResultFolder (folder.getFullPathName().toStdString()).source (8000, 8000);
        return folder;
    }

    /** A take of the session under its own tracks folder (cache root / "Tracks" / instance). */
    static Session::Take takeIn (Session& session, const juce::String& name, bool withResult)
    {
        // The recording is written to disk, while the result is just a path under the same track
        // folder. The session passed in supplies the folder only: the take is returned, not added,
        // so a test can give it to another session.
        Session::Take take;
        take.recording = recordedFolder (session.tracksFolder().getChildFile (name));
        take.rate = 8000;
        take.length = 8000;
        if (withResult)
            take.results["single vocals high"] = session.tracksFolder().getChildFile (name + " result").getFullPathName();
        return take;
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
};

// ---------------------------------------------------------------------------------------------------
// Identity and status

TEST_F (ProcessorModelTest, IdentityFollowsTheWrapperType)
{
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        Rig rig (standalone);
        auto& model = rig.model;
        // Both are compared by address: the model hands out the processor's own objects, so an
        // edit in a view reaches the processor directly.
        EXPECT_EQ (model.getScene(), &rig.processor->scene);
        EXPECT_EQ (model.getUndoHistory(), &rig.processor->undoHistory);
        EXPECT_EQ (model.isStandalone(), standalone);
        EXPECT_EQ (model.canRecord(), ! standalone);
        EXPECT_EQ (model.isInDaw(), ! standalone);
        EXPECT_EQ (model.hasOwnTransport(), standalone);
        EXPECT_EQ (model.wantsProcessPanel(), standalone);
        EXPECT_EQ (model.canMixParts(), standalone);
        EXPECT_FALSE (model.isAra());
        EXPECT_TRUE (model.hasLimiter());
        EXPECT_FALSE (model.isLiveAvailable()) << "no Live model is installed in the test's folders";
    }
}

TEST_F (ProcessorModelTest, StatusTextAndProgressOfEveryState)
{
    // Whether a case is in file mode is not a field of the session here but follows from original:
    // a set file means an imported song, an empty one a capture.
    struct Case { std::int32_t state; bool fileMode; const char* text; float progress; };
    const Case cases[] = {
        { 0, true, "Drop a song or a stem here", 0.0f },
        { 0, false, "Press record, then play the track in your DAW", 0.0f },
        { 1, true, "Reading Next song", 0.25f },
        { 2, false, "Ready to record. Start playback in your DAW", 0.0f },
        { 3, false, "Recording the track", 0.0f },
        { 4, true, "Processing", 0.0f },
        { 5, false, "Song", 1.0f },
        { 6, true, "Ready to process", 0.0f },
        { 7, false, "Sonavel can't read x.wav. (error 201)", 0.0f },
        { 7, true, "Sonavel can't read x.wav. (error 201)", 0.0f },
    };
    Rig rig (false);
    auto& session = rig.session();
    session.name = "Song";
    session.importing.file = scratch ("Next song.wav"); // read while "Song" is held
    session.errorText = "Sonavel can't read x.wav. (error 201)";
    // Stays at 0.25 for all cases, so the rows also show that only state 1 passes the reading
    // progress on.
    session.importProgress->store (0.25f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + (c.fileMode ? " file" : " capture"));
        session.original = c.fileMode ? scratch ("song.wav") : juce::File();
        session.status = c.state;
        const auto status = rig.model.getStatus();
        EXPECT_EQ (status.state, c.state);
        EXPECT_EQ (status.statusText, c.text);
        EXPECT_FLOAT_EQ (status.progress, c.progress);
        EXPECT_EQ (status.sourceName, "Song");
        EXPECT_EQ (status.errorText, session.errorText);
        EXPECT_DOUBLE_EQ (status.elapsedSeconds, 0.0);
        // A value of -1 means that no time is known, which keeps it apart from a real estimate of
        // zero seconds.
        EXPECT_DOUBLE_EQ (status.estimatedSeconds, -1.0);
        EXPECT_DOUBLE_EQ (status.remainingSeconds, -1.0);
    }

    // A number outside the known states is reported as state 0 with no text, so a view has no
    // unknown state to handle.
    session.status = 12;
    const auto unknown = rig.model.getStatus();
    EXPECT_EQ (unknown.state, 0);
    EXPECT_EQ (unknown.statusText, juce::String());

    // The standalone program has no capture, so it asks for a file even while original is empty.
    Rig standalone (true);
    standalone.session().status = 0;
    EXPECT_EQ (standalone.model.getStatus().statusText, "Drop a song or a stem here");
}

TEST_F (ProcessorModelTest, TakesShowInTheProcessingTextAndProgress)
{
    // Progress is (index + job) / count: half of the second of three takes gives (1 + 0.5) / 3 =
    // 0.5. An index past the end counts as the last take, so 7 of 3 gives (2 + 0.5) / 3, the same
    // as 1 - 0.5 / 3. With one take or none the job's own progress passes through and the note is
    // empty.
    struct Case { float job; int index, count; float progress; const char* note; };
    const Case cases[] = {
        { 0.5f, 1, 3, 0.5f, " (take 2 of 3)" },
        { 0.0f, 0, 2, 0.0f, " (take 1 of 2)" },
        { 1.0f, 2, 3, 1.0f, " (take 3 of 3)" },
        { 0.5f, 7, 3, 1.0f - 0.5f / 3.0f, " (take 3 of 3)" },
        { 0.4f, 0, 1, 0.4f, "" },
        { 0.4f, -1, 0, 0.4f, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + " of " + juce::String (c.count));
        EXPECT_FLOAT_EQ (rev::ui::takeProgress (c.job, c.index, c.count), c.progress);
        EXPECT_EQ (rev::ui::takeNote (c.index, c.count), c.note);
    }

    // State 4 on a plug-in with three takes, the second being analysed, before its job exists.
    Rig rig (false);
    auto& session = rig.session();
    for (int i = 0; i < 3; ++i)
        session.takes.add (Session::Take {});
    // Counted from zero, so this is the take shown as 2 of 3. Without a job its own progress is 0,
    // which gives (1 + 0) / 3.
    session.currentTake = 1;
    session.status = Session::processing;
    auto status = rig.model.getStatus();
    EXPECT_EQ (status.statusText, "Processing (take 2 of 3)");
    EXPECT_FLOAT_EQ (status.progress, 1.0f / 3.0f);

    // A job that was started 2.5 s ago and has no thread: its stage label, times and estimate.
    const TestClock clock (1000000.0);
    session.job = std::make_unique<rev::AnalysisJob> (scratch ("job"), rev::ProcessOptions {}, nullptr);
    // With the clock held at 1000000 ms this start lies at 997500, so the elapsed time is 2.5 s at
    // any speed of the test.
    session.job->startMs = 1000000u - 2500u;
    session.job->estimateSeconds = 40.0;
    status = rig.model.getStatus();
    EXPECT_EQ (status.statusText, "Starting (take 2 of 3)");
    EXPECT_DOUBLE_EQ (status.elapsedSeconds, 2.5);
    EXPECT_DOUBLE_EQ (status.estimatedSeconds, 40.0);
    // The remaining time is not simply 40 - 2.5 here; at this stage it still reads as unknown.
    EXPECT_DOUBLE_EQ (status.remainingSeconds, -1.0);
    session.job.reset();
}

TEST_F (ProcessorModelTest, StatusCarriesTheSourceAndTheRecordedLength)
{
    Rig rig (false);
    auto& session = rig.session();
    auto source = std::make_shared<rev::StemSource>();
    // Two rates are in play. The source gives the duration, 96000 / 48000 = 2 s, and the capture
    // gives the recorded time, 22050 / 44100 = 0.5 s.
    source->sampleRate = 48000.0;
    source->length = 96000;
    session.source.publish (source);
    session.samplesWritten = 22050;
    session.captureRate = 44100.0;
    const auto status = rig.model.getStatus();
    EXPECT_EQ (status.source, source);
    EXPECT_DOUBLE_EQ (status.recordedSeconds, 0.5);
    EXPECT_DOUBLE_EQ (rig.model.getDurationSeconds(), 2.0);
    EXPECT_DOUBLE_EQ (rig.model.getSampleRate(), 48000.0);
}

// ---------------------------------------------------------------------------------------------------
// Session operations

TEST_F (ProcessorModelTest, StrengthIsClampedCountedAndAlwaysNotified)
{
    struct Case { int asked, stored, counted; };
    // The cases build on each other: 7 is stored as 3 and -2 as 0, so the following 0 changes
    // nothing and is not counted. The host is told once in each case all the same.
    const Case cases[] = { { 7, 3, 1 }, { -2, 0, 1 }, { 0, 0, 0 }, { 1, 1, 1 } };
    Rig rig (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        const auto counter = rig.session().changeCounter.load();
        const auto notes = rig.notes.notifications;
        rig.model.setStrength (c.asked);
        EXPECT_EQ (rig.model.getStrength(), c.stored);
        EXPECT_EQ (rig.session().changeCounter.load() - counter, c.counted);
        EXPECT_EQ (rig.notes.notifications - notes, 1);
    }
}

// A Studio plug-in recording takes analyses them again at the new strength when one of them already
// holds a result; an imported file, Live and takes without results wait for the user.
TEST_F (ProcessorModelTest, StrengthChangeAnalysesAgainOnlyAStudioCaptureWithAResult)
{
    struct Case { const char* name; bool fileMode; int mode; bool withResult; bool runs; };
    const Case cases[] = {
        { "Studio capture with a result", false, Model::modeStudio, true, true },
        { "imported file", true, Model::modeStudio, true, false },
        { "Live", false, Model::modeLive, true, false },
        { "no result yet", false, Model::modeStudio, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::FakeEngine engine (scratch (juce::String ("engine ") + c.name), testsupport::FakeEngine::succeeding());
        // Points the analysis at the fake program. Each case has its own engine folder, so calls
        // from one case are not found in the next.
        environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
        Rig rig (false);
        auto& session = rig.session();
        session.options = rev::ProcessOptions { true, 0, 63, 2 };
        session.quality = c.mode;
        session.original = c.fileMode ? scratch ("song.wav") : juce::File();
        // Only the second take may hold a result, which shows that one such take among several is
        // enough.
        session.takes.add (takeIn (session, "Take 1", false));
        session.takes.add (takeIn (session, "Take 2", c.withResult));

        rig.model.setStrength (0);
        // Where a run is expected, this waits until a call was seen and processing is over, for 20
        // s at most. Where none is expected, the condition cannot come true, and the 300 ms are
        // the time in which an unwanted call would have to show.
        testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::processing && ! engine.calls().isEmpty(); },
                                        c.runs ? 20000 : 300);
        const auto calls = engine.calls();
        EXPECT_EQ (! calls.isEmpty(), c.runs);
        if (! calls.isEmpty())
        {
            // The call carries the new strength, 0 as "low", although the existing result belongs
            // to "high".
            EXPECT_TRUE (calls[0].contains ("low"));
            EXPECT_TRUE (calls[0].contains ("single"));
        }
        // Ends whatever the case left running before its rig and engine are destroyed.
        session.cancel();
    }
}

TEST_F (ProcessorModelTest, TrackKindIsClampedAndBringsThePartsDefaultRoom)
{
    struct Case { int asked, part, counted; };
    // Kinds run from 0 to 5. The second 9 is stored as the same 5 and so is not counted, but it
    // still brings the default room back.
    const Case cases[] = { { 9, 5, 1 }, { 9, 5, 0 }, { -3, 0, 1 }, { 2, 2, 1 } };
    Rig rig (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        // Moves the part away from its default first, so that the room found afterwards must have
        // been set by the call. The counters are read after this step to keep it out of the
        // differences.
        rig.processor->scene.setRoomId (c.part, "Elsewhere");
        const auto counter = rig.session().changeCounter.load();
        const auto notes = rig.notes.notifications;
        rig.model.setTrackKind (c.asked);
        EXPECT_TRUE (rig.session().options.single);
        EXPECT_EQ (rig.model.getTrackKind(), c.part);
        EXPECT_EQ (rig.session().changeCounter.load() - counter, c.counted);
        EXPECT_EQ (rig.processor->scene.roomId (c.part), rev::partRoomDefaults (c.part).room);
        // The number of notifications is left open, because the kind and the room may each send
        // one.
        EXPECT_GE (rig.notes.notifications - notes, 1);
    }
}

TEST_F (ProcessorModelTest, ModeKeepsImportedFilesInStudioButAlwaysUpdatesLive)
{
    struct Case { const char* name; bool standalone, fileMode; int before, asked, after, counted, notified; };
    // Mode 0 is Live and 1 is Studio; 3 is clamped to 1 and -1 to 0. An imported file keeps Studio
    // when asked for Live, which counts as no change but still notifies. The standalone program
    // ignores the call altogether, so it neither notifies nor touches the Live request.
    const Case cases[] = {
        { "file mode asks for Live", false, true, 1, 0, 1, 0, 1 },
        { "capture asks for Live", false, false, 1, 0, 0, 1, 1 },
        { "capture asks for Studio", false, false, 0, 3, 1, 1, 1 },
        { "capture keeps Live", false, false, 0, -1, 0, 0, 1 },
        { "standalone", true, true, 1, 0, 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.standalone);
        auto& session = rig.session();
        session.quality = c.before;
        session.original = c.fileMode ? scratch ("song.wav") : juce::File();
        // Live cannot run here (no model), so a Live request left over shows whether Live was updated.
        rig.processor->liveRequested = true;
        const auto counter = session.changeCounter.load();
        rig.model.setMode (c.asked);
        EXPECT_EQ (session.quality, c.after);
        EXPECT_EQ (rig.model.getMode(), c.standalone ? 1 : c.after);
        EXPECT_EQ (session.changeCounter.load() - counter, c.counted);
        EXPECT_EQ (rig.notes.notifications, c.notified);
        EXPECT_EQ (rig.processor->liveRequested.load(), c.standalone);
    }
}

TEST_F (ProcessorModelTest, SourceReadyIsTakenOnceAndRangesOnlyOutsideFileMode)
{
    Rig rig (false);
    auto& session = rig.session();
    session.sourceReady = true;
    // Reading clears the flag, so a new source is acted on once even if a view asks again and
    // again.
    EXPECT_TRUE (rig.model.takeSourceReady());
    EXPECT_FALSE (rig.model.takeSourceReady());

    session.publishScopeMask ({ { 1.0, 2.0 }, { 4.0, 6.0 } });
    EXPECT_EQ (rig.model.getProcessedRanges(), (Model::Ranges { { 1.0, 2.0 }, { 4.0, 6.0 } }));
    // The ranges belong to a capture. In file mode the model returns none, although the published
    // mask is still there.
    session.original = scratch ("song.wav");
    EXPECT_TRUE (rig.model.getProcessedRanges().empty());
}

TEST_F (ProcessorModelTest, ProcessAndEditsNotifyTheHost)
{
    Rig rig (false);
    rig.model.process (rev::ProcessOptions {});
    EXPECT_EQ (rig.notes.notifications, 1) << "a plug-in without takes processes nothing but still notifies";

    auto& scene = rig.processor->scene;
    // Two rounds of three edits each follow. All six notify, which with process above makes 7,
    // while the scene counts only the first round, 3, because the second stores equal values.
    const auto counter = scene.changeCount.load();
    for (int i = 0; i < 2; ++i)
    {
        rig.model.setPartRoom (1, "Rooms/Small");
        rig.model.setPartEq (1, rev::Eq { rev::usedBand (rev::EqType::bell, 500.0f, 3.0f, 1.0f, 24) }, rev::WhichEq::room);
        rig.model.setPartPresetName (1, "Mine");
    }
    EXPECT_EQ (rig.notes.notifications, 7);
    EXPECT_EQ (scene.changeCount.load() - counter, 3) << "equal values are stored once";
    EXPECT_EQ (scene.roomId (1), "Rooms/Small");
    EXPECT_EQ (scene.presetName (1), "Mine");
    EXPECT_TRUE (rig.model.getEq (1, rev::WhichEq::room)[0].used);
}

// ---------------------------------------------------------------------------------------------------
// Transport and parameters

TEST_F (ProcessorModelTest, OwnTransportClampsThePlayheadAndEmptiesAReversedLoop)
{
    Rig rig (true);
    auto& processor = *rig.processor;
    auto song = std::make_shared<rev::StemSource>();
    // 20000 frames at 1000 per second make a song of 20 s, the upper limit for the playhead below.
    song->sampleRate = 1000.0;
    song->length = 20000;
    rig.session().source.publish (song);
    rig.model.setPlayheadSeconds (-3.0);
    EXPECT_DOUBLE_EQ (processor.seekRequestSeconds.load(), 0.0);
    // No audio block runs in this test, so the position has to follow the request at once instead
    // of waiting for the audio side to take it.
    EXPECT_DOUBLE_EQ (rig.model.getPlayheadSeconds(), 0.0);
    rig.model.setPlayheadSeconds (12.5);
    EXPECT_DOUBLE_EQ (processor.seekRequestSeconds.load(), 12.5);
    EXPECT_DOUBLE_EQ (rig.model.getPlayheadSeconds(), 12.5);
    // Written past the model to get a position beyond the end, which the getter has to limit by
    // itself.
    processor.playheadSeconds = 26.0;
    EXPECT_DOUBLE_EQ (rig.model.getPlayheadSeconds(), 20.0) << "never past the song's length";

    struct Case { double start, end; Model::Range shown; };
    // The end is limited on reading only: 5 to 2 is kept as it is but shown as 5 to 5, an empty
    // loop rather than one of negative length.
    const Case cases[] = { { 1.0, 3.0, { 1.0, 3.0 } }, { 5.0, 2.0, { 5.0, 5.0 } }, { 0.0, 0.0, { 0.0, 0.0 } } };
    for (const auto& c : cases)
    {
        rig.model.setLoopRange (c.start, c.end);
        EXPECT_DOUBLE_EQ (processor.loopEndSeconds.load(), c.end) << "stored without a check";
        EXPECT_EQ (rig.model.getLoopRange(), c.shown);
    }

    rig.model.setPlaying (true);
    EXPECT_TRUE (processor.playRequested.load());
    EXPECT_TRUE (rig.model.isPlaying());
    EXPECT_DOUBLE_EQ (rig.model.getSourceStartSeconds(), 0.0);

    // In a plug-in the host drives the transport, so playing is read from the processor's own
    // state and the start from the session's source, which in the standalone program reads 0.
    Rig plugIn (false);
    plugIn.processor->isPlaying = true;
    plugIn.session().sourceStart = 3.5;
    EXPECT_TRUE (plugIn.model.isPlaying());
    EXPECT_DOUBLE_EQ (plugIn.model.getSourceStartSeconds(), 3.5);
}

TEST_F (ProcessorModelTest, WithoutASongPlayDoesNothingAndTheTimeReadsZero)
{
    Rig rig (true);
    rig.processor->prepareToPlay (rate, 512);
    // A position left over from earlier. Without a song the getter must not show it.
    rig.processor->playheadSeconds = 6.6;
    rig.model.setPlaying (true);
    // Gives the audio side its chance to take up the request; playing has to stay off after that
    // too.
    runBlock (*rig.processor, 512);
    EXPECT_FALSE (rig.model.isPlaying());
    EXPECT_FALSE (rig.processor->isPlaying.load());
    EXPECT_DOUBLE_EQ (rig.model.getPlayheadSeconds(), 0.0);
}

// A 6-s song played up to 5.5 s, then a 3-s song chosen: the first play starts the new song at 0,
// with the loop of the last song gone.
TEST_F (ProcessorModelTest, ANewSongPlaysFromItsStartAtTheFirstPlay)
{
    Rig rig (true);
    auto& processor = *rig.processor;
    processor.prepareToPlay (rate, 512);
    const auto song = [this] (const char* name, double seconds) {
        const auto frames = static_cast<std::int64_t> (seconds * rate);
        const auto file = scratch (name);
        testsupport::writeWav (file.getFullPathName().toStdString(),
                               { testsupport::ramp (frames, 0.5f, -1.0e-7f), testsupport::ramp (frames, -0.5f, 1.0e-7f) },
                               static_cast<int> (rate), testsupport::WavEncoding::float32);
        return file;
    };
    // ASSERT macros need a function that returns nothing, which is why this gives no result; a
    // failure leaves the lambda, not the test around it. The song is reported through the message
    // loop, so the wait has to pump messages.
    const auto importAndWait = [&] (const juce::File& file) {
        rig.model.importFile (file);
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return rig.session().status.load() != Session::reading; }, 30000));
        ASSERT_EQ (rig.session().status.load(), Session::takeReady) << rig.session().errorText;
    };

    importAndWait (song ("six.wav", 6.0));
    // One block lets the audio side take over the new song before the loop and the position are
    // set for it.
    runBlock (processor, 512);
    rig.model.setLoopRange (4.0, 5.8);
    rig.model.setPlayheadSeconds (5.5);
    runBlock (processor, 512);
    // The transport counts in samples, so 5.5 s is 242550. It is exact because nothing is playing
    // that could move it on.
    ASSERT_DOUBLE_EQ (processor.transportPosition, 5.5 * rate);

    importAndWait (song ("three.wav", 3.0));
    runBlock (processor, 512);
    // The old position of 5.5 s lies beyond the new song's 3 s, so a reset is needed: merely
    // limiting it would leave the playhead at the end.
    EXPECT_DOUBLE_EQ (rig.model.getPlayheadSeconds(), 0.0);
    EXPECT_EQ (rig.model.getLoopRange(), (Model::Range { 0.0, 0.0 }));
    EXPECT_FALSE (rig.model.isPlaying());

    rig.model.setPlaying (! rig.model.isPlaying()); // Space
    const auto first = runBlock (processor, 512);
    EXPECT_TRUE (processor.isPlaying.load());
    // A block of 512 samples moves the playhead from 0 to 512 / 44100, about 0.0116 s. Any other
    // start would show here.
    EXPECT_NEAR (rig.model.getPlayheadSeconds(), 512.0 / rate, 1.0e-9);
    float peak = 0.0f;
    // The first 64 samples are not judged, so that a short fade at the start does not matter.
    for (int i = 64; i < 512; ++i)
        peak = std::max (peak, std::abs (first.getSample (0, i)));
    EXPECT_GT (peak, 0.1f) << "the new song sounds from its start";
}

TEST_F (ProcessorModelTest, SwitchesAreOneGestureAndLevelsAreSetWithoutOne)
{
    Rig rig (false);
    auto& model = rig.model;
    // The functions are named through the base class and called on the model, so one loop covers
    // all switches, and each entry ties a setter to its getter.
    struct Switch { const char* name; void (Model::*set)(bool); bool (Model::*get)(); };
    const Switch switches[] = {
        { "compare", &Model::setCompare, &Model::getCompare },
        { "limiter", &Model::setLimiterOn, &Model::getLimiterOn },
        { "roomson", &Model::setRoomsOn, &Model::getRoomsOn },
    };
    for (const auto& s : switches)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (s.name) + (on ? " on" : " off"));
            const auto begins = rig.notes.gestureBegins;
            (model.*s.set) (on);
            EXPECT_EQ ((model.*s.get)(), on);
            EXPECT_EQ (rig.notes.gestureBegins - begins, 1);
            // The totals must match after each call, so no switch leaves a gesture open.
            EXPECT_EQ (rig.notes.gestureEnds, rig.notes.gestureBegins);
        }

    const auto begins = rig.notes.gestureBegins;
    model.setOutputGain (-6.0f);
    model.setOriginalTrim (3.0f);
    EXPECT_NEAR (model.getOutputGain(), -6.0f, 0.01f);
    EXPECT_NEAR (model.getOriginalTrim(), 3.0f, 0.01f);

    // The views use a factor from 0 to 2 and the parameter holds percent: 0.5 is stored as 50, 2.5
    // is limited to 200 and -0.1 to 0.
    struct Mix { float asked, percent; };
    for (const auto& m : { Mix { 2.5f, 200.0f }, Mix { -0.1f, 0.0f }, Mix { 0.5f, 50.0f } })
    {
        SCOPED_TRACE (m.asked);
        model.setRoomsMix (m.asked);
        auto* parameter = rig.processor->parameters.getParameter ("roomsmix");
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), m.percent, 0.01f);
        EXPECT_NEAR (model.getRoomsMix(), m.percent * 0.01f, 1e-4f);
    }
    // The setters above opened no gesture. A caller that drags a control has to enclose its
    // changes in the begin and end calls, as follows below.
    EXPECT_EQ (rig.notes.gestureBegins, begins);
    model.beginRoomsMixGesture();
    model.endRoomsMixGesture();
    EXPECT_EQ (rig.notes.gestureBegins, begins + 1);

    model.beginPartParamGesture (2, 0);
    model.setPartParam (2, 0, -12.0f);
    model.endPartParamGesture (2, 0);
    EXPECT_NEAR (processortest::partValue (*rig.processor, 2, 0), -12.0f, 0.01f);
    EXPECT_EQ (rig.notes.gestureBegins, begins + 2);
    model.setPartParam (6, 0, 1.0f); // no such part: nothing happens
    // The part exists but has no parameter 19; the call has to return without doing anything.
    model.setPartParam (0, 19, 1.0f);
}

// The stamp is computed in 32 bits that wrap: past 2^31 it turns negative instead of overflowing.
TEST_F (ProcessorModelTest, ChangeStampCombinesBothCountersAndWraps)
{
    struct Case { std::int32_t scene, session; };
    // The first case gives 5 + 2 x 7919 = 15843. In the second, 2147483000 + 7919 passes the
    // largest signed value and reads as -2147476377. In the last the sum wraps to -7920, which the
    // check after the loop relies on.
    const Case cases[] = { { 5, 2 }, { 2147483000, 1 }, { 0, 300000 }, { 2147483647, 2147483647 } };
    Rig rig (false);
    for (const auto& c : cases)
    {
        rig.processor->scene.changeCount = c.scene;
        rig.session().changeCounter = c.session;
        // Added and multiplied without sign, where wrapping is defined; with signed numbers the
        // overflow would be undefined behaviour.
        const auto expected = static_cast<std::int32_t> (static_cast<std::uint32_t> (c.scene)
                                                         + static_cast<std::uint32_t> (c.session) * 7919u);
        EXPECT_EQ (rig.model.getChangeStamp(), expected) << c.scene << " + " << c.session << " x 7919";
    }
    EXPECT_LT (rig.model.getChangeStamp(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Meters and the analyser, on a processor driven block by block

TEST_F (ProcessorModelTest, LevelsAreTakenOnceAndTheLimiterGainResetsToTwo)
{
    Rig rig (false);
    // A gain of 2 means that nothing was measured since the last reading. A measured gain is at
    // most 1, so the two cannot be confused and a minimum can start from 2.
    EXPECT_FLOAT_EQ (rig.model.takeLimiterGain(), 2.0f);
    EXPECT_FLOAT_EQ (rig.model.takeLimiterGain(), 2.0f);
    EXPECT_FLOAT_EQ (rig.model.takeInputLevel(), 0.0f);

    rig.processor->prepareToPlay (rate, 512);
    runBlock (*rig.processor, 512, 0.75f);
    // The result is the peak of the block: its one full sample counts, not the 0.375 of the
    // others. Reading resets the level to 0.
    EXPECT_FLOAT_EQ (rig.model.takeInputLevel(), 0.75f);
    EXPECT_FLOAT_EQ (rig.model.takeInputLevel(), 0.0f);
    EXPECT_LE (rig.model.takeLimiterGain(), 1.0f);
    EXPECT_FLOAT_EQ (rig.model.takeLimiterGain(), 2.0f);
    for (int part = 0; part < rev::kStemCount; ++part)
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_FLOAT_EQ (rig.model.takePartLevel (part, kind), 0.0f);
    // Parts run from 0 to 5 and kinds from 0 to 2. Indices outside read as silence, and as no room
    // response below.
    EXPECT_FLOAT_EQ (rig.model.takePartLevel (6, 0), 0.0f);
    EXPECT_FLOAT_EQ (rig.model.takePartLevel (0, 3), 0.0f);
    EXPECT_EQ (rig.model.getRoomIr (-1), nullptr);
    EXPECT_EQ (rig.model.getRoomIr (6), nullptr);
}

// What the audio path stamps for the views: the host's position report, and nothing for the
// analyser until its ring is written.
TEST_F (ProcessorModelTest, TheAudioPathStampsTheHostReport)
{
    Rig rig (false);
    rig.processor->prepareToPlay (rate, 512);
    EXPECT_EQ (rig.processor->hostReportMs.load(), 0u);
    const auto before = juce::Time::getMillisecondCounter();
    runBlock (*rig.processor, 512);
    const auto after = juce::Time::getMillisecondCounter();
    const auto stamp = rig.processor->hostReportMs.load();
    EXPECT_NE (stamp, 0u);
    // The numbers are unsigned, so a stamp taken before the block would wrap to a huge difference
    // and fail. The same arithmetic keeps the check right when the millisecond counter itself
    // wraps.
    EXPECT_LE (stamp - before, after - before);
    EXPECT_EQ (rig.processor->analyserWriteMs.load(), 0u);
}

TEST_F (ProcessorModelTest, AnalyserReturnsTheNewestSamplesInOrderAcrossTheRingsEnd)
{
    constexpr int frames = 48 * 512; // past the ring's 16384 samples, so the newest ones wrap
    const auto folder = scratch ("result");
    testsupport::ResultFolder result (folder.getFullPathName().toStdString());
    // 4096 frames more than are played, so the song cannot end while the blocks run.
    result.source (static_cast<int> (rate), frames + 4096).part ("vocals", static_cast<int> (rate), frames + 4096).meta ("{}");
    juce::String error;
    auto source = rev::StemSource::loadResults (folder, error);
    ASSERT_NE (source, nullptr) << error;
    // The same noise that was written for this part, made again as the expected signal; name and
    // length have to agree with the file.
    const auto noise = testsupport::ResultFolder::noiseFor ("dry_vocals.wav", frames + 4096);

    Rig rig (true);
    auto& model = rig.model;
    rig.processor->prepareToPlay (rate, 512);
    rig.session().source.publish (source);
    std::vector<float> samples (20000);
    float* destination = samples.data();
    double shownRate = 0.0;
    // The rate is filled in even when there is nothing to copy.
    EXPECT_EQ (model.readAnalyser (0, destination, 16, shownRate, true), 0) << "nothing written yet";
    EXPECT_DOUBLE_EQ (shownRate, rate);

    model.setPlaying (true);
    for (int done = 0; done < frames; done += 512)
        runBlock (*rig.processor, 512);
    EXPECT_EQ (model.getAnalyserPosition(), frames);
    // Rounding undoes the division by the rate and gives back a whole frame number.
    const auto played = static_cast<int> (std::llround (rig.processor->playheadSeconds.load() * rate));
    // The comparison below takes the ring's write position for the song's frame number, so it is
    // worthless unless both agree.
    ASSERT_EQ (played, frames);

    struct Case { int count, copied; };
    // The ring holds 16384 samples. After 24576 written ones the newest 16384 start at 8192 in the
    // ring, run to its end and go on from 0, and a request for 20000 is cut to what is there.
    for (const auto& c : { Case { 1000, 1000 }, Case { 16384, 16384 }, Case { 20000, 16384 }, Case { 1, 1 } })
    {
        SCOPED_TRACE (c.count);
        // A mark that makes it visible if more samples are written than are reported as copied.
        std::fill (samples.begin(), samples.end(), 9.0f);
        ASSERT_EQ (model.readAnalyser (0, destination, c.count, shownRate, true), c.copied);
        EXPECT_FLOAT_EQ (samples[static_cast<size_t> (c.copied)], 9.0f) << "nothing past the copied samples";
        for (int i = 0; i < c.copied; ++i)
        {
            // For 1000 samples this runs from frame 23576 to 24575, so the oldest comes first and
            // the last one is the newest played.
            const auto frame = static_cast<size_t> (frames - c.copied + i);
            // The analyser gets one channel, the mean of left and right.
            ASSERT_NEAR (destination[i], 0.5f * (noise[0][frame] + noise[1][frame]), 1e-5f) << "sample " << i;
        }
    }

    for (const int count : { 0, -5 })
        EXPECT_EQ (model.readAnalyser (0, destination, count, shownRate, true), 0) << count;

    // A silent analyser counts as stopped 1500 ms after its last write.
    const auto written = rig.processor->analyserWriteMs.load();
    TestClock clock (static_cast<double> (written) + 1400.0);
    EXPECT_EQ (model.readAnalyser (0, destination, 100, shownRate, true), 100);
    clock.now = static_cast<double> (written) + 1600.0;
    EXPECT_EQ (model.readAnalyser (0, destination, 100, shownRate, true), 0);
    model.setPlaying (false);
}

// ---------------------------------------------------------------------------------------------------
// Releasing the cache folders

TEST_F (ProcessorModelTest, ReleaseOffersTrackFoldersOnlyUnderTheCachesOwnTracksFolder)
{
    // Taken from the cache itself, because the rule depends on this exact folder and not on its
    // name.
    const auto tracksRoot = rev::AnalysisCache::root().getChildFile ("Tracks");

    // Standalone: nothing is released and the session keeps its source.
    {
        Rig standalone (true);
        standalone.session().status = Session::takeReady;
        EXPECT_TRUE (standalone.model.releaseCacheFolders().isEmpty());
        EXPECT_EQ (standalone.session().status.load(), Session::takeReady);
        EXPECT_EQ (standalone.notes.notifications, 0);
    }

    // A track alone: its take and result folders go as their one track folder.
    {
        Rig rig (false);
        auto& session = rig.session();
        // The recordings of both takes and the first take's result lie in one track folder, so a
        // single path is expected rather than three.
        session.takes.add (takeIn (session, "Take 1", true));
        session.takes.add (takeIn (session, "Take 2", false));
        session.status = Session::takeReady;
        const auto offered = rig.model.releaseCacheFolders();
        EXPECT_EQ (offered, juce::StringArray (session.tracksFolder().getFullPathName()));
        EXPECT_EQ (session.tracksFolder().getParentDirectory(), tracksRoot);
        EXPECT_EQ (session.status.load(), Session::idle);
        EXPECT_TRUE (session.takes.isEmpty());
        EXPECT_EQ (rig.model.getStatus().source, nullptr);
        EXPECT_EQ (rig.notes.notifications, 1);
    }

    // Another open session keeps a take inside the same track folder, and uses one folder outright:
    // the first goes as itself, the second not at all.
    {
        Rig rig (false);
        Rig other (false);
        auto& session = rig.session();
        const auto mine = takeIn (session, "Take 1", false);
        // This take is given to both sessions, so its folder is in use elsewhere and must not be
        // offered.
        const auto shared = takeIn (session, "Take 2", false);
        session.takes.add (mine);
        session.takes.add (shared);
        other.session().takes.add (shared);
        // Lies in the first session's track folder but is held by the other one. Offering the
        // whole folder would take it along, so only single takes can go.
        other.session().takes.add (takeIn (session, "Their take", false));
        EXPECT_EQ (rig.model.releaseCacheFolders(), juce::StringArray (mine.recording.getFullPathName()));
        EXPECT_EQ (other.session().takes.size(), 2);
    }

    // A restored take outside the cache, under a folder that is merely named "Tracks": the take
    // folder itself, never its parent.
    {
        Rig rig (false);
        auto& session = rig.session();
        Session::Take take;
        // Has the same shape as a track in the cache, "Tracks", a name and a take. Only the root
        // above it differs, so a check of folder names alone would offer too much.
        take.recording = recordedFolder (scratch ("Elsewhere/Tracks/Song/Take 1"));
        session.takes.add (take);
        EXPECT_EQ (rig.model.releaseCacheFolders(), juce::StringArray (take.recording.getFullPathName()));
    }
}

TEST_F (ProcessorModelTest, ResetAndCancelLeaveAProcessedSourceAlone)
{
    Rig rig (true);
    auto& session = rig.session();
    auto processed = std::make_shared<rev::StemSource>();
    // This flag decides between keeping and clearing: a processed source with status ready
    // survives both calls below.
    processed->processed = true;
    session.source.publish (processed);
    session.status = Session::ready;
    rig.model.resetSession();
    rig.model.cancel();
    EXPECT_EQ (session.source.current(), processed);
    EXPECT_EQ (session.status.load(), Session::ready);

    // Not marked as processed. The local pointer also keeps the source alive after the session
    // lets go of it, so the plug-in below can use it again.
    auto unprocessed = std::make_shared<rev::StemSource>();
    session.source.publish (unprocessed);
    session.status = Session::takeReady;
    rig.model.cancel();
    EXPECT_EQ (session.source.current(), nullptr) << "in file mode a cancel clears what was never processed";
    EXPECT_EQ (session.status.load(), Session::idle);

    Rig plugIn (false);
    plugIn.session().source.publish (unprocessed);
    plugIn.session().status = Session::takeReady;
    plugIn.model.cancel();
    EXPECT_EQ (plugIn.session().source.current(), unprocessed) << "a capture is only stopped";
}

} // namespace
