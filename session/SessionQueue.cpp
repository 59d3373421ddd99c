// The session's analyses: one engine run over a standalone source, or the queue of captured takes
// analysed one after another, and the handlers that turn finished runs into published sources.

#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "analysis/EngineSpeed.h"
#include "app/DiagnosticLog.h"
#include "session/SessionFiles.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>

namespace rev
{

namespace
{
    constexpr std::uint16_t loadFailedRecord = 517;
    constexpr std::int64_t standaloneRun = 0;
    constexpr std::int64_t takeRun = 1;
    constexpr double rateWhenUnknown = 44100.0;

    void logLoadFailure (const juce::String& error, std::int64_t kind)
    {
        diag::logIntegers (loadFailedRecord, { errorCodeOf (error), kind });
    }

    /** Why no copy could be made at `file`: what keeps Sonavel from writing into the nearest folder
        above it that exists (its own folder may not have been made). */
    juce::String whyNotCopied (const juce::File& file)
    {
        auto folder = file.getParentDirectory();
        while (! folder.exists() && folder != folder.getParentDirectory())
            folder = folder.getParentDirectory();
        const auto reason = AnalysisCache::whyNotWritable (folder);
        return reason.isNotEmpty() ? reason : juce::String ("the copy failed");
    }
} // namespace

void Session::process (const ProcessOptions& chosen)
{
    if (! standalone)
    {
        if (takes.isEmpty())
            return;
        cancel();
        options = chosen;
        publishLiveOptions();
        queue.clear();
        for (int i = 0; i < takes.size(); ++i)
            queue.add (i);
        queueTotal = takes.size();
        queueDone = 0;
        bumpChangeCounter();
        runNext();
        return;
    }
    // A song that an import is about to replace is not analysed: the import's completion would stop
    // the run.
    if (importing.folder != juce::File() || ! folder.getChildFile (sessionfiles::sourceFileName).existsAsFile())
        return;
    options = chosen;
    publishLiveOptions();
    bumpChangeCounter();
    startAnalysis();
}

void Session::startAnalysis()
{
    if (folder.getChildFile ("meta.json").existsAsFile())
    {
        const auto fresh = AnalysisCache::sourceFolder (name.isEmpty() ? juce::String ("Audio") : name, claimTracksFolder());
        const auto copy = fresh.getChildFile (sessionfiles::sourceFileName);
        // The session moves to the new folder only once it holds the song: a folder without it could
        // never be analysed, whatever cache folder the user chose after.
        if (! sessionfiles::copySource (folder.getChildFile (sessionfiles::sourceFileName), copy))
        {
            errorText = sessionfiles::cannotWriteMessage (copy, whyNotCopied (copy));
            status = error;
            bumpChangeCounter();
            return;
        }
        folder = fresh;
    }
    queueTotal = 1;
    queueDone = 0;

    const auto published = source.current();
    const auto rate = published != nullptr ? published->sampleRate : rateWhenUnknown;
    const auto seconds = published != nullptr ? static_cast<double> (published->length) / std::max (rate, 1.0) : 0.0;
    startJob ([session = this, aliveFlag = alive, started = folder] (const AnalysisJob::Result& result) {
        if (aliveFlag->load() && started == session->folder)
            session->analysisFinished (result);
    }, seconds, rate);
}

void Session::runNext()
{
    while (! queue.isEmpty())
    {
        const auto index = queue.removeAndReturn (0);
        if (index < 0 || index >= takes.size())
            continue;
        auto& take = takes.getReference (index);
        const auto key = options.describe();

        if (const auto earlier = take.results.find (key); earlier != take.results.end())
        {
            juce::String ignored;
            if (auto loaded = StemSource::loadResults (juce::File (earlier->second), ignored))
            {
                take.source = std::move (loaded);
                ++queueDone;
                continue;
            }
            take.results.erase (earlier);
        }

        const auto recorded = take.recording.getChildFile (sessionfiles::sourceFileName);
        if (! recorded.existsAsFile())
        {
            take.source = nullptr;
            ++queueDone;
            continue;
        }

        currentTake = index;
        folder = AnalysisCache::sourceFolder ("Take", claimTracksFolder());
        sessionfiles::copySource (recorded, folder.getChildFile (sessionfiles::sourceFileName));
        const auto seconds = static_cast<double> (take.length) / std::max (take.rate, 1.0);
        startJob ([session = this, aliveFlag = alive, started = folder, index, key] (const AnalysisJob::Result& result) {
            if (aliveFlag->load() && started == session->folder && index < session->takes.size())
                session->takeAnalysisFinished (result, index, key);
        }, seconds, take.rate);
        return;
    }

    currentTake = -1;
    const auto wasProcessed = publishedSourceIsProcessed();
    rebuildSource();
    const auto analysed = std::any_of (takes.begin(), takes.end(), [] (const Take& take) { return take.source != nullptr; });
    if (! analysed)
    {
        status = takes.isEmpty() ? idle : takeReady;
    }
    else
    {
        status = ready;
        if (! wasProcessed && onResultsReady)
            onResultsReady();
    }
    bumpChangeCounter();
}

// The steps every run shares: the previous job goes, the speed test stops so that it does not compete
// with the analysis, and the new job starts with the speed model's estimate.
void Session::startJob (AnalysisJob::ResultCallback onResult, double seconds, double rate)
{
    job.reset();
    errorText.clear();
    const auto speed = EngineSpeed::instance();
    speed->stop();
    job = std::make_unique<AnalysisJob> (folder, options, std::move (onResult));
    job->estimateSeconds = speed->estimateSeconds (options, seconds, rate);
    job->prior = speed->describeEstimate (options, seconds, rate);
    status = processing;
    bumpChangeCounter();
    job->startMs = juce::Time::getMillisecondCounter();
    job->startThread (juce::Thread::Priority::low);
}

void Session::analysisFinished (const AnalysisJob::Result& result)
{
    if (result.cancelled)
    {
        status = publishedSourceIsProcessed() ? ready : takeReady;
        bumpChangeCounter();
        return;
    }
    if (! result.ok)
    {
        errorText = result.message;
        status = error;
        bumpChangeCounter();
        return;
    }

    juce::String loadError;
    auto loaded = StemSource::loadResults (folder, loadError);
    if (loaded == nullptr)
    {
        errorText = loadError;
        logLoadFailure (loadError, standaloneRun);
        status = error;
        bumpChangeCounter();
        return;
    }
    publishSource (std::move (loaded));
    pruneTracksFolder();
    if (original.existsAsFile())
        AnalysisCache::remember (original, options, folder);
    EngineSpeed::instance()->recordRun (folder, result.seconds);
    status = ready;
    bumpChangeCounter();
    if (onResultsReady)
        onResultsReady();
}

void Session::takeAnalysisFinished (const AnalysisJob::Result& result, int index, const juce::String& key)
{
    currentTake = -1;
    if (result.cancelled)
        return;

    auto failure = result.message;
    if (result.ok)
    {
        juce::String loadError;
        if (auto loaded = StemSource::loadResults (folder, loadError))
        {
            EngineSpeed::instance()->recordRun (folder, result.seconds);
            auto& take = takes.getReference (index);
            take.results[key] = folder.getFullPathName();
            take.source = std::move (loaded);
            ++queueDone;
            runNext();
            return;
        }
        failure = loadError;
        logLoadFailure (loadError, takeRun);
    }
    // The rest of the pass is dropped; what the earlier takes produced stays published.
    errorText = failure;
    queue.clear();
    rebuildSource();
    status = error;
    bumpChangeCounter();
}

// A run whose engine has printed nothing for the limit (counted from the run's start until its first
// byte) is stopped; the job then fails with error 110.
void Session::watchEngine()
{
    if (job != nullptr)
        job->watchdog (stallLimitSeconds);
}

} // namespace rev
