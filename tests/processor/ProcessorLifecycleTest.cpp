/*
 * Builds and destroys processors and checks what their constructors and destructors leave behind
 * in process-wide places: the telemetry service, the diagnostic log memory, the crash hook table,
 * the old log folder and the release callbacks. Steps that run once per process are re-armed with
 * resetProcessOnceStepsForTesting, since an earlier test in the same program may have used them
 * up. Log checks take nextSequence before the action and pass it to recordsSince afterwards. The
 * rest covers bus layouts, the choice of a command-line file, default rooms and the order of
 * teardown, with overrides such as the host path and the hook table put back after use.
 */
#include "telemetry/CrashHookTable.h"
#include "app/DiagnosticLog.h"
#include "app/RunningStandalone.h"
#include "platform/Folders.h"
#include "processor/SonavelProcessor.h"
#include "rooms/DefaultRooms.h"
#include "scene/PartParam.h"
#include "scene/RoomChoice.h"
#include "session/ServiceRelease.h"
#include "session/StemSource.h"
#include "telemetry/TelemetryService.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

using processortest::makeProcessor;
using processortest::nextSequence;
using processortest::partValue;
using processortest::recordsSince;

namespace
{
using Processors = std::vector<std::unique_ptr<SonavelProcessor>>;

// The table pins the layout rule: the main output must be stereo, further outputs stereo or
// disabled, and the main input absent, disabled, mono or stereo. Inputs past the first do not
// affect the answer. One processor serves the whole table because a layout is passed as a question
// and not applied.
TEST (ProcessorLifecycle, BusLayoutsAreCheckedAsDeclared)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto off = juce::AudioChannelSet::disabled();
    // Buses are listed in order, so the first entry of a list is the main bus.
    struct Case { const char* name; std::vector<juce::AudioChannelSet> inputs, outputs; bool supported; };
    const Case cases[] = {
        { "stereo in and out", { stereo }, { stereo }, true },
        { "no input", {}, { stereo }, true },
        { "mono input", { mono }, { stereo }, true },
        { "disabled input", { off }, { stereo }, true },
        { "part buses on and off", { stereo }, { stereo, stereo, off, stereo }, true },
        { "mono main output", { stereo }, { mono }, false },
        { "no output", { stereo }, {}, false },
        { "mono second output", { stereo }, { stereo, mono }, false },
        { "surround input", { juce::AudioChannelSet::create5point1() }, { stereo }, false },
        { "mono second input is not looked at", { stereo, mono }, { stereo }, true },
    };
    auto processor = makeProcessor (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh layout per case, since addArray appends. An empty list adds no bus at all, which
        // is a different case from a bus that exists but is disabled.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported);
    }
}

// Three processors under three host paths show that counting happens per processor and
// registration once. In the 0x0101 records the third value rises 1, 2, 3 as they are made; the
// 0x0102 records carry 2, 1, 0 as they go.
TEST (ProcessorLifecycle, PlugInsCountThemselvesAndOnlyTheFirstRegisters)
{
    SonavelProcessor::resetProcessOnceStepsForTesting();
    const auto service = rev::telem::TelemetryService::getShared();
    const auto from = nextSequence();
    Processors processors;
    for (const auto* host : { "/usr/bin/host-a", "/usr/bin/host-b", "/usr/bin/host-c" })
    {
        // The override has to be in place before the constructor runs. With a different path per
        // processor, finding host-a in the service proves that the later two did not overwrite the
        // registration.
        SonavelProcessor::setHostPathForTesting (host);
        processors.push_back (makeProcessor (false));
    }
    SonavelProcessor::setHostPathForTesting ({});
    {
        // The instance is shared state guarded by stateLock. The inner scope ends before
        // processors.clear(), so the destructors run without this thread holding the lock.
        const std::lock_guard<rev::telem::InheritingMutex> guard (service->stateLock);
        EXPECT_TRUE (service->registered);
        const auto& instance = service->instance;
        EXPECT_EQ (instance.hostPath, "/usr/bin/host-a");
        EXPECT_EQ (instance.format, "VST3");
        EXPECT_EQ (instance.version, "1.01");
        EXPECT_TRUE (std::regex_match (instance.sourceCommit, std::regex ("[0-9a-f]{12}")));
        EXPECT_TRUE (instance.os.rfind ("Linux ", 0) == 0);
        EXPECT_EQ (instance.pid, (std::int64_t) getpid());
        // The lower bound also tells milliseconds from seconds: a present-day time in seconds is
        // near 1.7 thousand million, far below it.
        EXPECT_GT (instance.launchMs, 1600000000000LL);
        EXPECT_LE (instance.launchMs, juce::Time::currentTimeMillis());
        // A plug-in starts no crash reporter and has no session id; the standalone test further
        // down expects both.
        EXPECT_FALSE (instance.crashSdk);
        EXPECT_EQ (instance.sessionId, "");
        EXPECT_NE (service->watchdog, nullptr);
    }
    // The order in which a vector destroys its elements does not matter here, because the expected
    // records hold just the number left and not which processor went.
    processors.clear();
    const std::vector<std::string> created { "D 0x0101 2 0 1 1 1 0", "D 0x0101 2 0 2 1 1 0", "D 0x0101 2 0 3 1 1 0" };
    const std::vector<std::string> destroyed { "D 0x0102 2", "D 0x0102 1", "D 0x0102 0" };
    EXPECT_EQ (recordsSince (from, 0x0101), created);
    EXPECT_EQ (recordsSince (from, 0x0102), destroyed);
}

// The first processor in a foreign host deletes the two old log files, logs how many it removed as
// 0x0A46, and removes the folder if that leaves it empty. A processor inside one of our own
// programs neither deletes them nor uses up the once-per-process step.
TEST (ProcessorLifecycle, OldAraLogsGoOncePerProcessAndNeverForOurOwnPrograms)
{
    const auto logs = rev::appSupportFolder().getChildFile ("Logs");
    // Creates the folder first, because a successful clean-up removes it along with the files.
    const auto writeOldLogs = [&logs]
    {
        logs.createDirectory();
        logs.getChildFile ("Sonavel ARA.log").replaceWithText ("x");
        logs.getChildFile ("Sonavel ARA.old.log").replaceWithText ("x");
    };
    SonavelProcessor::resetProcessOnceStepsForTesting();
    writeOldLogs();
    auto from = nextSequence();
    {
        // The upper-case program name must still be recognised as our own: no registration, and
        // the old logs stay.
        SonavelProcessor::setHostPathForTesting ("/opt/tools/SONAVEL_probe");
        const auto service = rev::telem::TelemetryService::getShared();
        auto own = makeProcessor (false);
        SonavelProcessor::setHostPathForTesting ({});
        EXPECT_FALSE (service->registered);
        EXPECT_TRUE (logs.getChildFile ("Sonavel ARA.log").existsAsFile());
    }
    {
        auto first = makeProcessor (false);
        EXPECT_FALSE (logs.exists());
        // The sequence was taken before the `own` processor was made, so a single record also
        // shows that `own` logged none. The 2 is the number of files deleted.
        EXPECT_EQ (recordsSince (from, 0x0A46), std::vector<std::string> { "D 0x0A46 2" });
        // With the files back in place, the second processor has something to delete; finding them
        // afterwards shows that the step does not run twice.
        writeOldLogs();
        auto second = makeProcessor (false);
        EXPECT_TRUE (logs.getChildFile ("Sonavel ARA.log").existsAsFile());
    }

    // A "Logs" folder that holds anything else stays.
    SonavelProcessor::resetProcessOnceStepsForTesting();
    // Leaves one of the two known files beside the foreign one, so the count expected below is 1.
    logs.getChildFile ("Sonavel ARA.old.log").deleteFile();
    logs.getChildFile ("other.log").replaceWithText ("keep");
    // Moved forward so that the earlier record with the count 2 is not picked up again.
    from = nextSequence();
    // The clean-up belongs to construction, so the processor can be dropped at once.
    makeProcessor (false).reset();
    EXPECT_TRUE (logs.getChildFile ("other.log").existsAsFile());
    EXPECT_FALSE (logs.getChildFile ("Sonavel ARA.log").exists());
    EXPECT_EQ (recordsSince (from, 0x0A46), std::vector<std::string> { "D 0x0A46 1" });
    logs.deleteRecursively();
}

// What the replacement crash hooks saw. `development` starts as true so that the later check for
// false passes only if recordInit really stored the configuration.
struct CrashCalls
{
    int inits = 0;
    int closes = 0;
    std::vector<std::string> fields;
    bool development = true;
};
// At file level because recordInit and recordClose are free functions with no object to write to.
CrashCalls crashCalls;

// Stands in for the crash reporter's start. The order of `fields` is the order of the indices 0 to
// 5 checked in the test, so the two must change together. It returns true, after which the test
// expects instance.crashSdk to be set.
bool recordInit (const rev::telem::CrashConfig& config)
{
    ++crashCalls.inits;
    crashCalls.fields = { config.version, config.databasePath, config.handlerPath, config.userId,
                          config.attachmentPath, config.sourceCommit };
    crashCalls.development = config.development;
    return true;
}

void recordClose() { ++crashCalls.closes; }

// The first standalone processor calls the init hook, a second one does not, and the close hook
// waits for the last to go. With no table installed, the attempt is logged once and still counts
// as made.
TEST (ProcessorLifecycle, FirstStandaloneProcessorStartsTheCrashReporter)
{
    // The table pointer is process-wide; it is kept here so that the last line can put it back.
    const auto* installed = rev::telem::installedCrashHooks;

    // Without a hook table: one record, however many processors follow.
    SonavelProcessor::resetProcessOnceStepsForTesting();
    rev::telem::installedCrashHooks = nullptr;
    auto from = nextSequence();
    makeProcessor (true).reset();
    makeProcessor (true).reset();
    EXPECT_EQ (recordsSince (from, 0x0A01), std::vector<std::string> { "D 0x0A01" });

    SonavelProcessor::resetProcessOnceStepsForTesting();
    // Starts from a copy of the regular table, so entries other than init and close keep their
    // usual functions.
    rev::telem::CrashHooks hooks = rev::telem::crashHooks;
    hooks.init = recordInit;
    hooks.close = recordClose;
    rev::telem::installedCrashHooks = &hooks;
    crashCalls = {};
    {
        const auto service = rev::telem::TelemetryService::getShared();
        auto first = makeProcessor (true);
        auto second = makeProcessor (true);
        EXPECT_EQ (crashCalls.inits, 1);
        EXPECT_EQ (crashCalls.closes, 0);
        // Destroying the processor that started the reporter must not close it while another one
        // is alive: closes stays 0 here and becomes 1 with the second reset.
        first.reset();
        EXPECT_EQ (crashCalls.closes, 0);
        second.reset();
        EXPECT_EQ (crashCalls.closes, 1);

        const std::lock_guard<rev::telem::InheritingMutex> guard (service->stateLock);
        const auto& instance = service->instance;
        EXPECT_TRUE (instance.crashSdk);
        EXPECT_EQ (instance.host, "Sonavel (standalone)");
        EXPECT_EQ (instance.format, "Standalone");
        const auto support = rev::appSupportFolder();
        const auto telemetry = support.getChildFile ("telemetry");
        // The id is read from disk after the run, so the comparison with fields[3] shows that the
        // reporter was given the same id that was stored.
        const auto installId = telemetry.getChildFile ("install-id").loadFileAsString().toStdString();
        EXPECT_EQ (installId.size(), 32u);
        // Stops before the indexing below if the init hook never ran and `fields` is still empty.
        ASSERT_EQ (crashCalls.fields.size(), 6u);
        EXPECT_EQ (crashCalls.fields[0], "1.01");
        EXPECT_EQ (crashCalls.fields[1], support.getChildFile ("SentryDB").getFullPathName().toStdString());
        EXPECT_EQ (crashCalls.fields[2], juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
        EXPECT_EQ (crashCalls.fields[3], installId);
        // The attachment path contains the session id, so the id must exist before the reporter is
        // started.
        EXPECT_EQ (crashCalls.fields[4], telemetry.getChildFile ("log-" + instance.sessionId + ".txt").getFullPathName().toStdString());
        EXPECT_EQ (crashCalls.fields[5], instance.sourceCommit);
        EXPECT_FALSE (crashCalls.development);
        EXPECT_TRUE (std::regex_match (instance.sessionId, std::regex ("[0-9]+-[0-9a-f]{8}")));
    }
    // `hooks` is a local of this test; the process-wide pointer must stop referring to it before
    // the function returns.
    rev::telem::installedCrashHooks = installed;
}

/** Makes `folder` the process's working directory while it lives. */
class ScopedWorkingDirectory
{
public:
    // The old directory is saved in the initialiser, before the body changes it. If the folder
    // cannot be entered, current_path throws; the directory is then unchanged and the destructor
    // does not run.
    explicit ScopedWorkingDirectory (const juce::File& folder) : saved (std::filesystem::current_path())
    {
        std::filesystem::current_path (folder.getFullPathName().toStdString());
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path (saved); }

private:
    const std::filesystem::path saved;
};

// First checks the choice of a file as a plain function over argument lists, then the posted
// import that uses it. Arguments are tried in order and the first usable one wins.
TEST (ProcessorLifecycle, CommandLineImportsTheFirstAudioFileOnce)
{
    const testsupport::TemporaryFolder temp;
    const juce::File folder (temp.path());
    const auto flac = folder.getChildFile ("song.flac");
    // The upper-case extension checks that the match ignores letter case.
    const auto wav = folder.getChildFile ("other.WAV");
    // The contents are no audio, so the choice has to rest on the name and on what exists, not on
    // decoding.
    flac.replaceWithText ("x");
    wav.replaceWithText ("x");
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    // Has an audio extension but is a folder, and must be skipped.
    folder.getChildFile ("dir.wav").createDirectory();
    // The "~" case needs a real file in the home folder. It lies outside the temporary folder, so
    // the test deletes it itself at the end.
    const auto home = juce::File (rev::platform::homeFolder().string());
    const auto inHome = home.getChildFile ("home song.ogg");
    inHome.replaceWithText ("x");

    // create() also makes the missing parent folder "out".
    const auto inSub = folder.getChildFile ("out/demo-song.wav");
    ASSERT_TRUE (inSub.create().wasOk());
    // What the framework makes of an argument whose bytes are not UTF-8: U+FFFD in their place.
    const auto unreadable = folder.getChildFile (juce::String::fromUTF8 ("caf\xe9.wav"));
    // Here the bad byte is in the folder's name and the folder is never made. That separates it
    // from `unreadable`, which does not exist as a file either but whose folder does, and which is
    // accepted.
    const auto inMissingFolder = folder.getChildFile (juce::String::fromUTF8 ("gone\xe9/song.wav"));

    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    struct Case { const char* name; juce::StringArray arguments; juce::File expected; };
    // Skipping cases end with a good file, so they fail both if a bad argument is taken and if the
    // search stops early. In the longest one seven arguments are passed over, from the folder
    // "dir.wav" to its relative form, before other.WAV is returned. With nothing usable the result
    // is an empty File.
    const Case cases[] = {
        { "plain path", { flac.getFullPathName() }, flac },
        { "double quotes", { "\"" + flac.getFullPathName() + "\"" }, flac },
        { "single quote, no closing one", { "'" + flac.getFullPathName() }, flac },
        { "home folder", { "~/home song.ogg" }, inHome },
        { "relative to the working directory", { "song.flac" }, flac },
        { "relative, in a folder below, as scripts/run passes it", { "out/demo-song.wav" }, inSub },
        { "relative, from the folder above", { "../" + folder.getFileName() + "/song.flac" }, flac },
        { "relative in quotes", { "\"./song.flac\"" }, flac },
        { "first of two audio files", { flac.getFullPathName(), wav.getFullPathName() }, flac },
        { "folder, text and missing file skipped",
          { path ("dir.wav"), path ("notes.txt"), path ("missing.wav"), "missing.wav", "-flag", "", "dir.wav", wav.getFullPathName() }, wav },
        { "a name the framework could not hold whole, in an existing folder", { unreadable.getFullPathName(), flac.getFullPathName() }, unreadable },
        { "such a name, relative", { unreadable.getFileName() }, unreadable },
        { "such a name in a folder that is not there", { inMissingFolder.getFullPathName(), wav.getFullPathName() }, wav },
        { "such a name without an audio extension", { path ("notes") + juce::String::fromUTF8 ("\xe9.txt"), wav.getFullPathName() }, wav },
        { "nothing usable", { path ("notes.txt"), folder.getFullPathName() }, {} },
    };
    {
        // Relative arguments resolve against the working directory, which is process-wide; the
        // scope restores it before the import part starts.
        const ScopedWorkingDirectory inFolder (folder);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (SonavelProcessor::commandLineAudioFile (c.arguments), c.expected);
        }
    }

    // Posted to the message thread: imported once; nothing once the processor has gone.
    juce::MessageManager::getInstance();
    auto processor = makeProcessor (true);
    std::vector<juce::File> imported;
    processor->onCommandLineImport = [&imported] (const juce::File& file) { imported.push_back (file); };
    // notes.txt is passed over, song.flac is taken, and other.WAV must not follow it, so the list
    // ends up with one entry.
    processor->importCommandLineLater ({ path ("notes.txt"), flac.getFullPathName(), wav.getFullPathName() });
    // The call just posts; importing before it returns would fail here.
    EXPECT_TRUE (imported.empty());
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&imported] { return ! imported.empty(); }, 2000));
    EXPECT_EQ (imported, std::vector<juce::File> { flac });

    // The processor is destroyed while its import is still waiting in the message queue, so the
    // message must notice that and do nothing.
    processor->importCommandLineLater ({ flac.getFullPathName() });
    processor.reset();
    bool later = false;
    // Posted after the import, and messages are delivered in order. Once this one has run, the
    // import has had its turn, and the count of 1 is final and not merely early.
    juce::MessageManager::callAsync ([&later] { later = true; });
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&later] { return later; }, 2000));
    EXPECT_EQ (imported.size(), 1u);
    inHome.deleteFile();
}

// Collects the indices of changed parameters. As a set it gives a count of 0 or 1 however often a
// parameter was notified.
struct ParameterChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::set<int> indices;
};

// When results arrive, parts found in the source get the room and mix chosen from the measurement,
// while an absent part keeps its settings untouched and sends no change to the host.
TEST (ProcessorLifecycle, ResultsGiveEveryPresentPartItsMeasuredRoom)
{
    const testsupport::TemporaryFolder temp;
    testsupport::ResultFolder folder (temp.path() + "/result");
    folder.source (44100, 22050).rest (44100, 22050);
    // Bass is left out on purpose; present[2] is checked below so that the test cannot run on a
    // source that has it.
    for (const auto* key : { "vocals", "drums", "guitar", "piano", "other" })
        folder.part (key, 44100, 22050);
    folder.meta ("{\"version\":1}");
    juce::String error;
    const auto source = rev::StemSource::loadResults (juce::File (folder.path()), error);
    ASSERT_NE (source, nullptr) << error;
    ASSERT_FALSE (source->present[2]);

    auto processor = makeProcessor (true);
    constexpr int bass = 2;
    processor->scene.setRoomId (bass, "Rooms/Kept Room");
    // These are host values from 0 to 1, not plain ones. The plain values are read back
    // afterwards, so later checks can ask for exact equality.
    processor->parameterListeners->partParam (bass, rev::PartRow::mix)->setValueNotifyingHost (0.33f);
    processor->parameterListeners->partParam (bass, rev::PartRow::origRoom)->setValueNotifyingHost (0.5f);
    const auto bassMix = partValue (*processor, bass, rev::PartRow::mix);
    const auto bassOrig = partValue (*processor, bass, rev::PartRow::origRoom);

    ParameterChanges changes;
    // Added after the set-up, so that the bass changes made above are not recorded as coming from
    // the results.
    processor->addListener (&changes);
    // What the session does once an analysis has loaded: publish the source, then tell the processor.
    processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
    processor->session.onResultsReady();
    processor->removeListener (&changes);

    for (int part = 0; part < 6; ++part)
    {
        SCOPED_TRACE (part);
        auto* mix = processor->parameterListeners->partParam (part, rev::PartRow::mix);
        auto* orig = processor->parameterListeners->partParam (part, rev::PartRow::origRoom);
        if (part == bass)
        {
            EXPECT_EQ (processor->scene.roomId (part), "Rooms/Kept Room");
            EXPECT_EQ (partValue (*processor, part, rev::PartRow::mix), bassMix);
            EXPECT_EQ (partValue (*processor, part, rev::PartRow::origRoom), bassOrig);
            EXPECT_EQ (changes.indices.count (mix->getParameterIndex()), 0u);
            continue;
        }
        // The expected room comes from the same chooser the code uses; the test pins that its
        // answer is applied per part, and that an empty room means a mix of 0.
        const auto choice = rev::chooseDefaultRoom (*source, part);
        EXPECT_EQ (processor->scene.roomId (part), choice.room);
        // The mix passes through the host's 0 to 1 range and back, hence the tolerance.
        EXPECT_NEAR (partValue (*processor, part, rev::PartRow::mix), choice.room.isEmpty() ? 0.0f : choice.mix, 0.01f);
        EXPECT_EQ (partValue (*processor, part, rev::PartRow::origRoom), 0.0f);
        EXPECT_EQ (changes.indices.count (orig->getParameterIndex()), 1u);
        // The scene follows the parameters through the listeners.
        EXPECT_NEAR (processor->scene.values[(size_t) part][rev::PartRow::mix], partValue (*processor, part, rev::PartRow::mix), 0.01f);
    }
}

// A plug-in has its part's room from the start, whereas the application leaves the room empty
// until results arrive.
TEST (ProcessorLifecycle, PlugInPartStartsWithItsDefaultRoom)
{
    auto plugIn = makeProcessor (false);
    const auto defaults = rev::partRoomDefaults (0);
    EXPECT_EQ (plugIn->scene.roomId (0), defaults.room);
    EXPECT_NEAR (partValue (*plugIn, 0, rev::PartRow::mix), defaults.mix, 0.01f);
    EXPECT_EQ (partValue (*plugIn, 0, rev::PartRow::origRoom), 0.0f);
    auto standalone = makeProcessor (true);
    EXPECT_TRUE (standalone->scene.roomId (0).isEmpty());
}

// Counts runs of the callback registered below. It is zeroed after registration, and the later
// increase to 2 shows that the registration survives a release.
int releases = 0;
void countRelease() { ++releases; }

TEST (ProcessorLifecycle, TeardownIsNotedOnceAndTheLastProcessorReleasesTheServices)
{
    rev::registerServiceRelease (countRelease);
    releases = 0;
    const auto service = rev::telem::TelemetryService::getShared();
    auto first = makeProcessor (false);
    auto second = makeProcessor (false);
    // Cleared after construction, so that finding it set can be credited to the teardown.
    service->beatDue = false;
    const auto before = juce::Time::currentTimeMillis();
    first.reset();
    EXPECT_EQ (releases, 0);
    // Reads the flag and clears it in one step.
    EXPECT_TRUE (service->beatDue.exchange (false));
    EXPECT_EQ (service->teardownCount, 1);
    const auto noted = service->teardownMs.load();
    EXPECT_GE (noted, before);
    second.reset();
    EXPECT_EQ (service->teardownCount, 2);
    // The count goes on rising, but the time stays that of the first teardown.
    EXPECT_EQ (service->teardownMs, noted);
    EXPECT_EQ (releases, 1);
    // Starting again from no processors must work: when this one goes it is the last once more,
    // and the release runs a second time.
    auto next = makeProcessor (false);
    next.reset();
    EXPECT_EQ (releases, 2);
}

// A host thread keeps automating a part while the processor goes: inside the teardown bracket the
// listeners are disconnected while the changes race them, and by the time the bracket closes a
// change no longer reaches the scene, whose members are all still alive. (Run under
// AddressSanitizer to see that nothing freed is touched.)
TEST (ProcessorLifecycle, TeardownDisconnectsTheParametersBeforeAnyMemberGoes)
{
    const auto service = rev::telem::TelemetryService::getShared();
    auto processor = makeProcessor (false);
    // unique_ptr::reset clears the pointer before it deletes the object, so the observer, which
    // runs inside the destructor, cannot go through `processor`.
    auto* const raw = processor.get();
    auto* const mix = processor->parameterListeners->partParam (0, rev::PartRow::mix);

    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread automation ([&]
    {
        // Alternates between 0.1 and 0.9 so that each call is a real change and not a repeat of
        // the current value.
        for (float value = 0.1f; ! stop; value = value > 0.5f ? 0.1f : 0.9f, ++changes)
            mix->setValueNotifyingHost (value);
    });
    // Makes sure that the thread is already automating before teardown begins.
    while (changes < 100)
        std::this_thread::yield();

    std::vector<std::string> steps;
    // Called from the destructor with true when the bracket opens and false when it closes.
    // Nothing stops the thread at the opening, so the disconnection has to withstand running
    // changes.
    SonavelProcessor::teardownObserverForTesting = [&] (bool opened)
    {
        if (opened)
        {
            steps.push_back ("opened while automating");
            return;
        }
        // The thread must be joined before the observer returns, since the destructor then goes on
        // to destroy the parameter it uses. It also leaves the change below as the sole one that
        // could move the count.
        stop = true;
        automation.join();
        const auto before = raw->scene.changeCount.load();
        // Picks a value on the other side of 0.5, for example 0.2 after 0.9, so the parameter
        // really changes.
        mix->setValueNotifyingHost (mix->getValue() > 0.5f ? 0.2f : 0.8f);
        steps.push_back (raw->scene.changeCount.load() == before ? "closed, listeners gone" : "closed, still listening");
    };
    processor.reset();
    // The observer captures locals by reference and must not outlive them.
    SonavelProcessor::teardownObserverForTesting = nullptr;
    // Reached with a running thread if the closing call never came; destroying a joinable
    // std::thread would end the program.
    if (automation.joinable())
    {
        stop = true;
        automation.join();
    }
    EXPECT_EQ (steps, (std::vector<std::string> { "opened while automating", "closed, listeners gone" }));
}

} // namespace
