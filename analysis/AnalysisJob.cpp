#include "analysis/AnalysisJob.h"

#include "analysis/AnalysisCache.h"
#include "analysis/FileStamp.h"
#include "app/DiagnosticLog.h"
#include "app/OutsideJson.h"
#include "app/OutsideNumber.h"
#include "app/SettingsFile.h"
#include "app/OwnFileInputStream.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/ThreadName.h"
#include "telemetry/DeviceTags.h"
#include "telemetry/EngineExit.h"
#include "telemetry/ErrorCode.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace rev
{
namespace
{
    constexpr const char* jobThreadName = "Sonavel analysis";
    constexpr int cannotReachFolderCode = 203;

    /** What the engine writes in the analysis folder (and a run removes before it starts). */
    bool isEngineOutput (const std::string& name)
    {
        namespace own = platform::ownpaths;
        for (const auto* output : { &own::partAudio, &own::roomAudio, &own::restAudio, &own::resultMeta })
            if (juce::String (name).matchesWildcard (own::nameOf (*output, "*"), false))
                return true;
        return false;
    }

    // Diagnostic records of the job.
    constexpr std::uint16_t runStartRecord = 515;
    constexpr std::uint16_t outcomeRecord = 516;
    constexpr std::uint16_t stallRecord = 523;
    constexpr std::uint16_t silentFailureRetryRecord = 525;
    constexpr std::uint16_t deviceFailureRetryRecord = 526;
    constexpr std::uint16_t startFailureRecord = 527;

    enum Outcome { outcomeSuccess = 0, outcomeFailure = 1, outcomeCancelled = 2 };

    std::uint32_t counterNow()
    {
        const auto now = juce::Time::getMillisecondCounter();
        return now == 0 ? 1 : now;
    }

    std::int64_t wallClockMs()
    {
        return juce::Time::currentTimeMillis();
    }

    double secondsSince (double startedMs)
    {
        return (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    }

    int deviceKindCode (const juce::String& kind)
    {
        if (kind == "CUDA") return 1;
        if (kind == "Vulkan") return 2;
        if (kind == "Metal") return 3;
        if (kind == "CPU") return 4;
        return 0;
    }

    juce::File absoluteFile (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
} // namespace

AnalysisJob::AnalysisJob (const juce::File& folderToUse, const ProcessOptions& optionsToUse, ResultCallback callback)
    : juce::Thread (jobThreadName), folder (folderToUse), options (optionsToUse), onResult (std::move (callback))
{
}

AnalysisJob::~AnalysisJob()
{
    alive->store (false);
    cancelRequested = true;
    engine.reapOrKill();
    signalThreadShouldExit();
    stopThread (10000);
    engine.release();
}

void AnalysisJob::cancel()
{
    cancelRequested = true;
    engine.reapOrKill();
    signalThreadShouldExit();
}

bool AnalysisJob::watchdog (double timeoutSeconds)
{
    if (! isThreadRunning() && lastOutputMs.load() != 0 && ! resultPosted)
    {
        failByException ("Processing stopped because of an error inside Sonavel.");
        return true;
    }
    if (! isThreadRunning() || cancelRequested || stalled)
        return false;
    const auto last = lastOutputMs.load();
    if (last == 0 || (double) (juce::Time::getMillisecondCounter() - last) < timeoutSeconds * 1000.0)
        return false;
    stalled = true;
    engine.reapOrKill();
    diag::logArgs (stallRecord, { diag::realArg (timeoutSeconds) });
    return true;
}

AnalysisJob::EngineLookup AnalysisJob::findEngine()
{
    std::vector<juce::File> candidates;
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("SONAVEL_ENGINE", {});
    if (chosen.isNotEmpty())
        candidates.push_back (absoluteFile (chosen));
    for (const auto& base : { platform::machineSupportFolder(), platform::userSupportFolder() })
        candidates.push_back (juce::File ((base / "Engine" / "sonavel_engine").string()));

    EngineLookup lookup;
    for (const auto& candidate : candidates)
    {
        if (candidate.getFullPathName().isNotEmpty() && candidate.exists() && ! candidate.isDirectory())
        {
            lookup.command.add (candidate.getFullPathName());
            return lookup;
        }
    }
    lookup.error = withErrorCode ("Sonavel's processing engine isn't installed.", 101);
    return lookup;
}

bool AnalysisJob::cpuOnlyApplies()
{
    const auto lookup = findEngine();
    if (lookup.command.isEmpty())
        return false;
    const auto value = SettingsFile::instance().getValue (cpuOnlyKey).toStdString();
    std::vector<std::string> pieces (1);
    for (const char c : value)
    {
        if (c == '|')
            pieces.emplace_back();
        else
            pieces.back().push_back (c);
    }
    if (pieces.size() != 2)
        return false;
    const auto engineMs = FileStamp::of (juce::File (lookup.command[0])).modifiedMs;
    return std::atoll (pieces[0].c_str()) == engineMs && wallClockMs() < std::atoll (pieces[1].c_str());
}

juce::StringArray AnalysisJob::engineCommand (const juce::String& program, const juce::File& folder,
                                              const ProcessOptions& options, const juce::String& prior)
{
    juce::StringArray command { program, "--input", folder.getChildFile ("source.wav").getFullPathName(),
                                "--out", folder.getFullPathName() };
    if (options.single)
    {
        command.addArray ({ "--mode", "single", "--stem",
                            ProcessOptions::partNames[juce::jlimit (0, ProcessOptions::partCountMax - 1, (int) options.stem)] });
    }
    else if ((options.parts & 63) != 63)
    {
        command.addArray ({ "--stems", ProcessOptions::maskNames (options.parts) });
    }
    command.addArray ({ "--strength", ProcessOptions::strengthName (options.strength) });
    if (prior.isNotEmpty())
        command.addArray ({ "--prior", prior });
    return command;
}

juce::String AnalysisJob::stageLabel (const juce::String& stageWord)
{
    if (stageWord == "read") return "Reading the audio";
    if (stageWord == "load") return "Loading";
    if (stageWord == "separate") return "Separating the parts";
    if (stageWord == "dereverb") return "Removing reverb";
    if (stageWord == "write") return "Saving";
    return "Starting";
}

std::uint32_t AnalysisJob::textHash (const juce::String& text)
{
    if (text.isEmpty())
        return 0;
    std::uint32_t hash = 2166136261u;
    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
    {
        hash ^= (std::uint8_t) *byte;
        hash *= 16777619u;
    }
    return hash < 3 ? 2 : hash;
}

double AnalysisJob::estimateRemaining()
{
    return progressState.remainingSeconds (juce::Time::getMillisecondCounterHiRes());
}

float AnalysisJob::smoothedProgress()
{
    return progressState.shownFraction (juce::Time::getMillisecondCounterHiRes(), (double) startMs, estimateSeconds);
}

juce::String AnalysisJob::stage() const
{
    const juce::ScopedLock locked (stageLock);
    return stageWord;
}

void AnalysisJob::run()
{
    // An exception would end the thread in the framework, which swallows it: the engine would run on
    // and nobody would hear of the run again.
    try
    {
        runJob();
    }
    catch (const std::bad_alloc&)
    {
        failByException ("Processing stopped: Sonavel ran out of memory.");
    }
    catch (...)
    {
        failByException ("Processing stopped because of an error inside Sonavel.");
    }
}

void AnalysisJob::failByException (const juce::String& sentence)
{
    engine.reapOrKill();
    engine.release();
    if (resultPosted)
        return;
    Result failed;
    failed.folder = folder;
    failed.message = withErrorCode (sentence, 112);
    logOutcome (juce::Time::getMillisecondCounterHiRes(), outcomeFailure, 112, -1, {});
    finish (failed);
}

void AnalysisJob::runJob()
{
    platform::setCurrentThreadName (jobThreadName);
    const double startedMs = juce::Time::getMillisecondCounterHiRes();
    lastOutputMs = counterNow();

    // The source's length and rate go into the run's record only; a missing file is the engine's to report.
    opened = AnalysisCache::openFolder (folder);
    double duration = 0.0;
    double rate = 0.0;
    {
        auto stream = std::make_unique<OwnFileInputStream> (opened.openFile (platform::ownpaths::nameOf (platform::ownpaths::sourceAudio),
                                                                             platform::ownpaths::sourceAudio.rule));
        if (stream->openedOk())
        {
            juce::WavAudioFormat wav;
            if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (stream.release(), true) })
            {
                rate = reader->sampleRate;
                duration = rate > 0.0 ? (double) reader->lengthInSamples / rate : 0.0;
            }
        }
    }
    const int mask = options.single ? (options.stem >= 0 && options.stem < ProcessOptions::partCountMax ? 1 << options.stem : 0)
                                    : (options.parts & 63);
    diag::logArgs (runStartRecord, { diag::realArg (duration), diag::realArg (rate), diag::integerArg (options.single ? 1 : 0),
                                     diag::integerArg (mask), diag::integerArg (options.strength) });

    Result result;
    result.folder = folder;

    auto lookup = findEngine();
    if (! opened.isOpen())
        lookup.error = withErrorCode ("Sonavel can't write to its cache folder.", cannotReachFolderCode);
    if (lookup.command.isEmpty() || ! opened.isOpen())
    {
        result.message = lookup.error;
        logOutcome (startedMs, outcomeFailure, errorCodeOf (result.message), -1, {});
        finish (result);
        return;
    }

    const auto baseCommand = engineCommand (lookup.command[0], folder, options, prior);
    deleteOutputs();

    bool cpu = cpuOnlyApplies();
    bool retried = false;
    int exitCode = -1;
    Attempt attempt;
    bool succeeded = false;

    for (;;)
    {
        auto command = baseCommand;
        if (cpu)
            command.addArray ({ "--device", "cpu" });
        attempt = {};
        if (! runEngine (command, result, attempt))
        {
            // A cancel that landed before the engine could start is a cancel, not a failure to start.
            if (cancelRequested)
                break;
            logOutcome (startedMs, outcomeFailure, errorCodeOf (result.message), -1, {});
            finish (result);
            return;
        }
        if (cancelRequested)
            break;

        exitCode = engine.waitForExit (5000) ? engine.exitCode() : -1;
        succeeded = attempt.done && opened.isRegular (platform::ownpaths::nameOf (platform::ownpaths::resultMeta));
        if (succeeded)
        {
            if (retried)
                rememberCpuOnly();
            break;
        }
        if (cpu || stalled || attempt.lineTooLong || threadShouldExit())
            break;
        if (attempt.errorText.isEmpty())
        {
            diag::logArgs (silentFailureRetryRecord,
                           { diag::integerArg (exitCode), diag::realArg (secondsSince (startedMs)) });
        }
        else if (attempt.deviceFailure)
        {
            const auto device = telem::deviceTags().copy();
            diag::logArgs (deviceFailureRetryRecord,
                           { diag::realArg (secondsSince (startedMs)), diag::integerArg (textHash (attempt.errorText)),
                             diag::integerArg ((std::int64_t) attempt.errorText.getNumBytesAsUTF8()),
                             diag::integerArg (deviceKindCode (telem::computeDeviceKind (device.name))) });
        }
        else
        {
            break;
        }

        const auto firstLog = platform::ownpaths::nameOf (platform::ownpaths::firstEngineLog);
        opened.remove (firstLog);
        opened.rename (platform::ownpaths::nameOf (platform::ownpaths::engineLog), firstLog);
        deleteOutputs();
        lastOutputMs = counterNow();
        cpu = true;
        retried = true;
    }

    if (cancelRequested)
    {
        engine.reapOrKill();
        engine.release();
        Result cancelled;
        cancelled.cancelled = true;
        cancelled.folder = folder;
        logOutcome (startedMs, outcomeCancelled, 0, -1, {});
        finish (cancelled);
        return;
    }

    engine.release();
    result.seconds = secondsSince (startedMs);
    result.ok = succeeded;
    if (! succeeded)
    {
        if (stalled)
            result.message = withErrorCode ("Processing stopped responding.", 110);
        else if (attempt.lineTooLong)
            result.message = withErrorCode ("Processing stopped: the engine printed a line too long to read.", 111);
        else if (attempt.errorText.isEmpty())
            result.message = withErrorCode ("Processing stopped unexpectedly.", 104);
        else
            result.message = withErrorCode ("Processing stopped.", 103);
    }
    logOutcome (startedMs, succeeded ? outcomeSuccess : outcomeFailure, succeeded ? 0 : errorCodeOf (result.message),
                exitCode, attempt.errorText);
    if (! succeeded && ! stalled && ! attempt.lineTooLong && attempt.errorText.isEmpty())
        telem::lastEngineExit.note (exitCode, (std::int64_t) juce::Time::getMillisecondCounterHiRes());
    if (succeeded)
        progressState.complete();
    finish (result);
}

bool AnalysisJob::runEngine (const juce::StringArray& command, Result& result, Attempt& attempt)
{
    bool started = false;
    {
        const juce::ScopedLock locked (engine.lock);
        if (! cancelRequested)
            started = engine.start (command);
    }
    if (! started)
    {
        result.message = withErrorCode ("Sonavel's processing engine couldn't start.", 102);
        if (! cancelRequested)
            diag::logArgs (startFailureRecord, { diag::integerArg (3) });
        return false;
    }

    opened.replace (platform::ownpaths::nameOf (platform::ownpaths::engineLog), {});
    engineLog.finish();
    const auto end = engine.readLines ([this, &attempt] (const std::string& line) { handleLine (line, attempt); },
                                       // A stalled engine's output may stay open (a child of its own holding it).
                                       [this] { return threadShouldExit() || stalled; });
    if (end == EngineProcess::ReadEnd::lineTooLong)
    {
        attempt.lineTooLong = true;
        engine.reapOrKill();
    }
    appendToLog (engineLog.finish());
    return true;
}

void AnalysisJob::handleLine (const std::string& bytes, Attempt& attempt)
{
    if (onLineForTesting)
        onLineForTesting (bytes);
    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trim();
    if (text.isEmpty())
        return;
    appendLogLine (text);

    const auto parsed = OutsideJson::parse (text);
    const auto* event = parsed.getDynamicObject();
    if (event == nullptr || ! event->hasProperty ("event"))
        return;
    const auto read = [event] (const char* key, const juce::var& fallback) {
        return event->hasProperty (key) ? event->getProperty (key) : fallback;
    };

    lastOutputMs = counterNow();
    const auto kind = event->getProperty ("event").toString();
    if (kind == "progress")
    {
        progressState.onProgressEvent ((float) (double) read ("overall", 0.0), (double) read ("remaining", -1.0),
                                       juce::Time::getMillisecondCounterHiRes());
        const juce::ScopedLock locked (stageLock);
        stageWord = read ("stage", juce::String()).toString();
    }
    else if (kind == "device")
    {
        telem::setComputeDevice (read ("name", juce::String()).toString(), read ("adapter", juce::String()).toString());
    }
    else if (kind == "error")
    {
        attempt.errorText = read ("message", juce::String()).toString();
        attempt.deviceFailure = OutsideNumber::toBool (read ("device", juce::var()), false);
        if (attempt.deviceFailure)
            telem::setComputeDevice (read ("name", juce::String()).toString(), read ("adapter", juce::String()).toString());
    }
    else if (kind == "done")
    {
        attempt.done = true;
    }
}

void AnalysisJob::appendLogLine (const juce::String& text)
{
    const double elapsed = startMs != 0 ? (double) (juce::Time::getMillisecondCounter() - startMs) / 1000.0 : 0.0;
    const auto line = juce::String (elapsed, 2) + "  " + text + "\r\n";
    appendToLog (engineLog.add (line.toStdString()));
}

void AnalysisJob::appendToLog (const std::string& bytes)
{
    if (bytes.empty())
        return;
    // Never through a link or into a FIFO standing under the name.
    opened.append (platform::ownpaths::nameOf (platform::ownpaths::engineLog), bytes);
}

void AnalysisJob::finish (Result result)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
        return;
    juce::MessageManager::callAsync ([flag = alive, callback = onResult, result] {
        if (flag->load() && callback)
            callback (result);
    });
    resultPosted = true;
}

void AnalysisJob::logOutcome (double startedMs, int outcome, int code, int exitCode, const juce::String& errorText)
{
    diag::logArgs (outcomeRecord, { diag::integerArg (outcome), diag::realArg (secondsSince (startedMs)), diag::integerArg (code),
                                    diag::integerArg (exitCode), diag::integerArg (textHash (errorText)),
                                    diag::integerArg ((std::int64_t) errorText.getNumBytesAsUTF8()) });
}

void AnalysisJob::deleteOutputs()
{
    for (const auto& entry : opened.entries())
        if (entry.type != platform::OwnFolder::Type::folder && isEngineOutput (entry.name))
            opened.remove (entry.name);
}

void AnalysisJob::rememberCpuOnly()
{
    const auto lookup = findEngine();
    if (lookup.command.isEmpty())
        return;
    const auto engineMs = FileStamp::of (juce::File (lookup.command[0])).modifiedMs;
    SettingsFile::instance().setValue (cpuOnlyKey, juce::String (engineMs) + "|" + juce::String (wallClockMs() + cpuOnlyPeriodMs));
}

} // namespace rev
