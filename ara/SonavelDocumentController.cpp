/*
 * Runs the processing of a document's audio sources and keeps the scenes of its tracks. The host's
 * audio is first copied into a cache file; then queued sample ranges are cut out one at a time,
 * analysed and merged into the source's stretches, and the joined result is published for
 * playback. Workers use their own job record and post back to the message thread, where the alive
 * and cancelled flags decide whether a result still counts. Track scenes are made on first demand
 * under one mutex, and a read archive only fills the list they are restored from.
 */
#include "ara/SonavelDocumentController.h"

#include "analysis/AnalysisCache.h"
#include "analysis/EngineSpeed.h"
#include "app/DiagnosticLog.h"
#include "app/OutsideNumber.h"
#include "ara/BoundedTreeReader.h"
#include "ara/SonavelAudioModification.h"
#include "ara/SonavelEditorRenderer.h"
#include "ara/host/Document.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"
#include "app/OwnFileInputStream.h"
#include "platform/OwnPaths.h"
#include "platform/OwnSideFile.h"
#include "app/OwnFileOutputStream.h"
#include "rooms/DefaultRooms.h"
#include "telemetry/ErrorCode.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace rev
{
namespace
{
    juce::String cacheFileName()
    {
        return platform::ownpaths::nameOf (platform::ownpaths::sourceAudio);
    }

    // The code travels inside the text; the log gets it back through errorCodeOf.
    juce::String cacheUnwritableMessage()
    {
        return withErrorCode ("Sonavel can't write to its cache folder.", 203);
    }

    juce::String accessLostMessage()
    {
        return withErrorCode ("The DAW stopped sharing this audio while Sonavel was reading it.", 302);
    }

    /** The folder's "source.wav" when the folder is set and the file exists and is no folder. */
    bool holdsCachedAudio (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.getChildFile (cacheFileName()).existsAsFile();
    }

    juce::String stretchFailedMessage()
    {
        return withErrorCode ("Sonavel couldn't prepare this stretch of the clip.", 301);
    }

    // The stages are 0 for the read, 1 for cutting out a stretch, 2 for its analysis, 3 for
    // loading its results and 4 for joining the stretches.
    void logFailure (int number, int stage, int code)
    {
        diag::logIntegers (SonavelDocumentController::failureRecord, { number, stage, code });
    }

    /** How a copy into a cache WAV file ended. */
    enum class CopyEnd
    {
        done,
        stopped,        // cancelled, or the controller or source went away
        sourceFailed,   // the audio could not be read
        unwritable      // the file could not be made or written
    };

    /** Copies frames `first` to `last` (end excluded) block by block into `target` as a two-channel
        32-bit float WAV file at `rate`: `fill` puts `n` frames from `position` into the first two
        channels of the block (false when it can't). The file is written beside `target`, under a side
        name made new in its folder (opened from the cache root down, never through a link), and
        renamed only when complete, so a failed or stopped copy leaves nothing under the target's name. */
    CopyEnd copyToWav (const juce::File& target, double rate, int blockChannels, int blockFrames, std::int64_t first,
                       std::int64_t last, const std::function<bool()>& stopped,
                       const std::function<bool (juce::AudioBuffer<float>&, std::int64_t, int)>& fill,
                       std::atomic<float>& progress)
    {
        platform::OwnSideFile sideFile (AnalysisCache::openFolder (target.getParentDirectory()), target.getFileName().toStdString());
        // Stays at unwritable until a writer exists, so a side file, stream or writer that can't
        // be made needs no branch of its own.
        auto end = CopyEnd::unwritable;
        try
        {
            // Unbuffered: the writer hands each block over in one write.
            auto stream = std::make_unique<OwnFileOutputStream> (sideFile.descriptor());
            // A stream on a descriptor that is not open is dropped again, which leaves the writer
            // empty and the result at unwritable.
            if (! sideFile.isOpen())
                stream.reset();
            // Kept because the unique pointer gives the stream up once the writer owns it, while
            // the isOk check after the last block still needs it.
            auto* const streamUsed = stream.get();
            std::unique_ptr<juce::AudioFormatWriter> writer;
            // A null writer leaves the stream with its unique pointer; only a writer that was
            // really made takes over its deletion.
            if (stream != nullptr)
                writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
            if (writer != nullptr)
            {
                stream.release(); // the writer owns it now
                // At least two channels, since the writer is handed two channels even for a mono
                // source.
                juce::AudioBuffer<float> block (std::max (2, blockChannels), blockFrames);
                end = CopyEnd::done;
                // The last block may be shorter: 10000 frames in blocks of 4096 are written as
                // 4096, 4096 and 1808. An empty range writes no block and still counts as done.
                for (std::int64_t position = first; position < last; position += blockFrames)
                {
                    if (stopped())
                    {
                        end = CopyEnd::stopped;
                        break;
                    }
                    const int frames = (int) std::min<std::int64_t> (last - position, blockFrames);
                    block.clear();
                    if (! fill (block, position, frames))
                    {
                        end = CopyEnd::sourceFailed;
                        break;
                    }
                    if (! writer->writeFromFloatArrays (block.getArrayOfReadPointers(), 2, frames))
                    {
                        end = CopyEnd::unwritable;
                        break;
                    }
                    // Counts from the start of the block just written: after the first of four
                    // equal blocks it is 0, after the last 0.75.
                    progress = (float) ((double) (position - first) / (double) std::max<std::int64_t> (last - first, 1));
                }
                // A write that did not reach the disk is a cache that can't be written.
                if (end == CopyEnd::done && ! (writer->flush() && streamUsed->isOk()))
                    end = CopyEnd::unwritable;
            }
            // Closed before the commit below: the writer deletes the stream it owns, and the
            // second reset covers a stream that no writer took over.
            writer.reset();
            stream.reset();
        }
        catch (...)
        {
            end = CopyEnd::unwritable;
        }

        // Asked once more because a stop may have come during the last block; the target's name is
        // given only to a copy that is still wanted.
        if (end == CopyEnd::done && stopped())
            end = CopyEnd::stopped;
        if (end == CopyEnd::done && ! sideFile.commit())
            end = CopyEnd::unwritable;
        return end;
    }

    /** Posts `completion` to the message thread unless the loop is not running or shutting down. */
    void postCompletion (std::function<void()> completion)
    {
        // A worker doesn't create the message manager; when there is none, the completion is
        // dropped.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || messages->hasStopMessageBeenSent())
            return;
        juce::MessageManager::callAsync (std::move (completion));
    }

    /** Tells the host that the samples of every region of the source changed. */
    void notifySamplesChanged (const SonavelAudioSource& source)
    {
        for (const auto& modification : source.getAudioModifications())
            for (const auto& region : modification->getPlaybackRegions())
                region->notifyContentChanged (ara::ContentUpdateScopes::samplesOnly(), true);
    }

    /** The persistent ids of the modifications that a track's regions play, each once, in order. */
    juce::StringArray modificationIdsOf (const ara::RegionSequence& track)
    {
        juce::StringArray ids;
        for (const auto* region : track.getPlaybackRegions())
            ids.addIfNotAlreadyThere (region->getAudioModification().getPersistentId());
        return ids;
    }

    // These names are the stored format. Changing one would keep scenes saved earlier from being
    // found again.
    const juce::Identifier archiveType { "SONAVEL_ARA" };
    const juce::Identifier trackType { "TRACK" };
    const juce::Identifier modificationType { "MODIFICATION" };
    const juce::Identifier versionKey { "version" };
    const juce::Identifier nameKey { "name" };
    const juce::Identifier orderIndexKey { "orderIndex" };
    const juce::Identifier idKey { "id" };
    const juce::Identifier sceneType { "SCENE" };

    // The stored form of one track's scene: a node with the name and order index, one child per
    // modification id and the scene last. savedTrackOf reads the same names back.
    juce::ValueTree savedTrackTree (const SavedTrackScene& saved)
    {
        juce::ValueTree tree (trackType);
        tree.setProperty (nameKey, saved.name, nullptr);
        tree.setProperty (orderIndexKey, (int) saved.orderIndex, nullptr);
        for (const auto& id : saved.modificationIds)
            tree.appendChild (juce::ValueTree (modificationType, { { idKey, id } }), nullptr);
        // A copy, because a ValueTree node has one parent at a time and the saved entry's own tree
        // would otherwise be tied to this archive.
        tree.appendChild (saved.scene.createCopy(), nullptr);
        return tree;
    }

    SavedTrackScene savedTrackOf (const juce::ValueTree& tree)
    {
        SavedTrackScene saved;
        saved.name = tree[nameKey].toString();
        saved.orderIndex = (std::int32_t) OutsideNumber::toInt (tree[orderIndexKey], 0);
        for (const auto& child : tree)
            if (child.hasType (modificationType))
                saved.modificationIds.add (child[idKey].toString());
        // Without a scene child this is an invalid tree and no failure; the entry is kept with its
        // name, index and ids.
        saved.scene = tree.getChildWithName (sceneType).createCopy();
        return saved;
    }
} // namespace

/** What one read's worker works with; everything it touches off the message thread. */
struct SonavelDocumentController::ReadJob
{
    SonavelDocumentController* controller;   // reached only on the message thread, while alive
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<bool>> sourceAlive;
    std::shared_ptr<ReadTask> task;
    std::shared_ptr<ara::HostAudioReader> reader;
    juce::File target;
    // Rate, length and channel count are taken on the message thread when the job is made, so the
    // worker need not ask the source for them.
    double sampleRate;
    std::int64_t sampleCount;
    int channelCount;
    SonavelAudioSource* source;              // reached only on the message thread, while sourceAlive
};

/** What one stretch preparation works with; everything it touches off the message thread. */
struct SonavelDocumentController::StretchJob
{
    SonavelDocumentController* controller;   // reached only on the message thread, while alive
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<bool>> sourceAlive;
    std::shared_ptr<ReadTask> task;
    juce::File input;                        // the source's cached "source.wav"
    juce::File folder;                       // the stretch's analysis folder
    std::int64_t readStart;                  // the range widened by the context
    std::int64_t readEnd;
    SampleRange range;
    SonavelAudioSource* source;              // reached only on the message thread, while sourceAlive
};

SonavelDocumentController::SonavelDocumentController (ara::HostInterface& host, const juce::String& documentName)
    : ara::DocumentController (host, documentName)
{
}

SonavelDocumentController::~SonavelDocumentController()
{
    masterReference.clear();
    stopTimer();
    // Cleared before the sources are cancelled, so that completions already posted return without
    // touching the controller.
    alive->store (false);
    // A source of another type becomes null in the cast, which cancelSource ignores.
    for (const auto& source : getDocument().getAudioSources())
        cancelSource (dynamic_cast<SonavelAudioSource*> (source.get()));
}

const ara::Factory& SonavelDocumentController::araFactory()
{
    // Made on the first call and kept for the life of the process, so the returned reference stays
    // valid.
    static const ara::Factory factory {
        "Sonavel",
        [] (ara::HostInterface& host, const juce::String& name) -> std::unique_ptr<ara::DocumentController> {
            return std::make_unique<SonavelDocumentController> (host, name);
        }
    };
    return factory;
}

std::unique_ptr<ara::AudioSource> SonavelDocumentController::makeAudioSource (ara::Document& document, ara::HostRef hostRef,
                                                                              const ara::AudioSourceProperties& properties)
{
    // The number only counts up, so a source made after another was destroyed does not take over
    // its number in the log.
    return std::make_unique<SonavelAudioSource> (document, hostRef, properties, ++sourcesMade);
}

std::unique_ptr<ara::AudioModification> SonavelDocumentController::makeAudioModification (
    ara::AudioSource& source, ara::HostRef hostRef, const ara::AudioModificationProperties& properties)
{
    return std::make_unique<SonavelAudioModification> (source, hostRef, properties);
}

void SonavelDocumentController::willDestroyAudioSource (ara::AudioSource& source)
{
    if (auto* ours = dynamic_cast<SonavelAudioSource*> (&source))
    {
        // The flag goes first, then the work is stopped, so that neither a posted completion nor
        // an analysis result reaches a source about to be destroyed.
        ours->alive->store (false);
        cancelSource (ours);
        forgetTask (*ours);
    }
    // Done for sources of every type, since the renderers are given the layer's source and not the
    // plug-in's own.
    for (auto* renderer : editorRenderers)
        renderer->forgetSource (source);
}

// One map serves every controller in the process. Its keys are addresses, so an entry has to go
// before its source does; a later source at the same address would otherwise inherit the old task.
std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>>& SonavelDocumentController::taskMap()
{
    static std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>> tasks;
    return tasks;
}

void SonavelDocumentController::forgetTask (const SonavelAudioSource& source)
{
    taskMap().erase (&source);
}

// Null when no read or stretch preparation is registered for the source.
std::shared_ptr<ReadTask> SonavelDocumentController::taskOf (const SonavelAudioSource& source)
{
    const auto found = taskMap().find (&source);
    return found != taskMap().end() ? found->second : nullptr;
}

// Starts copying the whole of the host's audio into the cache on a worker and returns at once;
// readFinished takes over when the copy ends. Work already running on the source is cancelled
// first, but its queue survives.
void SonavelDocumentController::readHostAudio (SonavelAudioSource& source)
{
    // cancelSource empties the pending list, so the queue is set aside and put back. readFinished
    // runs it once the audio is there.
    const auto pending = source.pending;
    const auto queued = source.queuedCount;
    const auto done = source.doneCount;
    cancelSource (&source);
    source.pending = pending;
    source.queuedCount = queued;
    source.doneCount = done;

    // Without access the source waits as Idle with its queue intact, which is where startOneRead
    // looks once access is on.
    if (! source.isSampleAccessEnabled())
    {
        source.state = SonavelAudioSource::Idle;
        changed();
        return;
    }

    source.cacheFolder = AnalysisCache::sourceFolder (source.getName().value_or ("Clip"));
    // Locked before the worker writes there, so that the new folder is covered during the whole
    // read.
    source.holdCacheFolders();
    source.state = SonavelAudioSource::Reading;
    source.busy = true;
    changed();

    auto task = std::make_shared<ReadTask>();
    // Registered so that cancelSource can find the task through taskOf and set its flag.
    taskMap()[&source] = task;
    source.reader = std::make_shared<ara::HostAudioReader> (source);

    // Captured by value: the worker holds its own shares of the flags, the task and the reader, so
    // these outlast the source if the job does.
    ReadJob work { this, alive, source.alive, task, source.reader, source.cacheFolder.getChildFile (cacheFileName()),
                   source.getSampleRate(), source.getSampleCount(), source.getChannelCount(), &source };
    source.job = std::make_unique<OwnedJob> ("Sonavel ARA read", [work] (const std::atomic<bool>& cancel) {
        runRead (work, cancel);
    });
}

struct SonavelDocumentController::ReadOutcome
{
    bool succeeded = false;
    // Empty after a success and after a stop; only the two kinds of failure set it.
    juce::String message;
};

// The worker's side of a read. It copies, turns the way the copy ended into a message for the user
// and posts the outcome; the source itself is touched only in the posted completion.
void SonavelDocumentController::runRead (const ReadJob& work, const std::atomic<bool>& cancel)
{
    // copyToWav asks this between blocks, so a stop takes effect after the block in hand. The
    // job's own cancel, a task given up and a controller that is gone all count.
    const auto stopped = [&] { return cancel.load() || work.task->cancelled.load() || ! work.alive->load(); };
    const auto fill = [&] (juce::AudioBuffer<float>& block, std::int64_t position, int frames) {
        if (! work.reader->readSamples (position, frames, block.getArrayOfWritePointers()))
            return false;
        // A mono source fills only the first channel; the copy puts the same audio on both sides
        // of the two-channel file.
        if (work.channelCount == 1)
            block.copyFrom (1, 0, block, 0, 0, frames);
        return true;
    };
    const auto end = copyToWav (work.target, work.sampleRate, work.channelCount, readBlockFrames, 0, work.sampleCount,
                                stopped, fill, work.task->progress);
    ReadOutcome outcome { end == CopyEnd::done, {} };
    if (end == CopyEnd::sourceFailed)
        outcome.message = accessLostMessage();
    else if (end == CopyEnd::unwritable)
        outcome.message = cacheUnwritableMessage();

    // A job told to stop posts nothing, so whoever stopped it gets no late outcome from here.
    if (cancel.load())
        return;
    postCompletion ([work, outcome] {
        // Asked again on the message thread, because the controller, the source or the task may
        // have gone between the post and its run. Only after this are the raw pointers used.
        if (! work.alive->load() || ! work.sourceAlive->load() || work.task->cancelled.load())
            return;
        work.controller->readFinished (*work.source, outcome.succeeded, outcome.message);
    });
}

// Takes the outcome of a read on the message thread: a success makes the source Ready and starts
// any waiting queue, a failure drops the queue and keeps the message.
void SonavelDocumentController::readFinished (SonavelAudioSource& source, bool succeeded, const juce::String& message)
{
    // Also lets go of the host reader, which a finished read no longer needs.
    source.stopJob();
    forgetTask (source);
    source.busy = false;
    if (succeeded)
    {
        // With stretches present the published source is the joined clip; publishing the plain
        // audio here would hide the processed parts.
        if (source.stretches.empty())
        {
            juce::String error;
            if (auto opened = StemSource::openSource (source.cacheFolder.getChildFile (cacheFileName()), error))
                source.stemSlot.publish (std::move (opened));
        }
        source.state = SonavelAudioSource::Ready;
        changed();
        // Ranges that processSelection queued before or during the read start here.
        if (! source.pending.empty())
            runNext (source);
        return;
    }
    logFailure (source.number, 0, errorCodeOf (message));
    source.errorText = message;
    source.pending.clear();
    source.state = SonavelAudioSource::Failed;
    changed();
}

// Stops whatever runs on a source and empties its queue; the stretches, the options and the
// published audio stay. Null is ignored, so callers can pass the result of a cast. The task is
// flagged before the job is stopped, so that a completion already posted is dropped as well.
void SonavelDocumentController::cancelSource (SonavelAudioSource* source)
{
    if (source == nullptr)
        return;
    if (auto task = taskOf (*source))
    {
        task->cancelled = true;
        forgetTask (*source);
    }
    source->stopJob();
    source->analysisJob.reset();
    source->jobFolder = {};
    source->pending.clear();
    source->currentRange = {};
    // Called after jobFolder is cleared, so that the folder of the abandoned stretch is no longer
    // held for its sake.
    source->holdCacheFolders();

    const int state = source->state.load();
    // Only the two working states need a new one; Idle, Ready and Failed stand.
    if (state == SonavelAudioSource::Reading || state == SonavelAudioSource::Processing)
    {
        // The cached file alone is not enough: without a published source, Ready would mean there
        // is nothing to play.
        const bool usable = holdsCachedAudio (source->cacheFolder) && source->stemSlot.current() != nullptr;
        source->state = usable ? SonavelAudioSource::Ready : SonavelAudioSource::Idle;
    }
    source->busy = false;
    changed();
}

// Stretches ------------------------------------------------------------------------------------------

void SonavelDocumentController::runNext (SonavelAudioSource& source)
{
    // Takes one range off the queue and starts cutting it out. Each successful analysis calls this
    // again, until the empty queue ends the run in finishQueue.
    if (source.pending.empty())
    {
        finishQueue (source);
        return;
    }
    const auto range = source.pending.front();
    source.pending.erase (source.pending.begin());
    source.currentRange = range;

    // std::llround rounds halves away from zero.
    const auto context = (std::int64_t) std::llround (source.getSampleRate() * contextSeconds);
    // The range is widened on both sides but held inside the clip. Were the context 48000 frames,
    // a range of 10000–200000 in a long clip would be read from 0 to 248000.
    const auto readStart = std::max<std::int64_t> (range.start - context, 0);
    const auto readEnd = std::min<std::int64_t> (range.end + context, source.getSampleCount());

    const auto folder = AnalysisCache::sourceFolder (source.getName().value_or ("Clip"));
    // The folder is also the mark of the current stretch: stretchPrepared and stretchAnalysed drop
    // a result whose folder is not this one.
    source.jobFolder = folder.getFullPathName();
    source.holdCacheFolders();
    source.state = SonavelAudioSource::Processing;
    changed();

    auto task = std::make_shared<ReadTask>();
    taskMap()[&source] = task;
    // An earlier job is stopped and let go before its pointer is replaced below.
    source.stopJob();
    StretchJob work { this, alive, source.alive, task, source.cacheFolder.getChildFile (cacheFileName()), folder,
                      readStart, readEnd, range, &source };
    source.job = std::make_unique<OwnedJob> ("Sonavel ARA stretch", [work] (const std::atomic<bool>& cancel) {
        prepareStretch (work, cancel);
    });
}

// The worker's side of a stretch: it copies the widened range from the cached clip into the
// stretch's own folder, where the analysis is then started.
void SonavelDocumentController::prepareStretch (const StretchJob& work, const std::atomic<bool>& cancel)
{
    bool succeeded = false;
    // The true flag has the stream deleted when it can't be read as a WAV file; input is then null
    // and the stretch is reported as failed.
    std::unique_ptr<juce::AudioFormatReader> input (juce::WavAudioFormat().createReaderFor (
        new OwnFileInputStream (work.input, platform::ownpaths::sourceAudio.rule), true));
    if (input != nullptr)
    {
        const auto stopped = [&] { return cancel.load() || work.task->cancelled.load() || ! work.alive->load(); };
        const auto fill = [&] (juce::AudioBuffer<float>& block, std::int64_t position, int frames) {
            return input->read (&block, 0, frames, position, true, true);
        };
        // A stop gives false here just as a failure does. The cancel check and the flags in the
        // completion sort the stops out before a failure is reported.
        succeeded = copyToWav (work.folder.getChildFile (cacheFileName()), input->sampleRate, 2, stretchBlockFrames,
                               work.readStart, work.readEnd, stopped, fill, work.task->progress)
                    == CopyEnd::done;
    }
    // Closes the clip's file before the completion is posted, so the worker no longer has it open
    // when the analysis begins.
    input.reset();

    if (cancel.load())
        return;
    postCompletion ([work, succeeded] {
        if (! work.alive->load() || ! work.sourceAlive->load() || work.task->cancelled.load())
            return;
        // readStart goes on as the stretch's origin, because frame 0 of the cut file is that clip
        // sample: with an origin of 20000, clip sample 50000 is frame 30000 of the file.
        work.controller->stretchPrepared (*work.source, work.folder.getFullPathName(), work.readStart, work.range, succeeded);
    });
}

void SonavelDocumentController::stretchPrepared (SonavelAudioSource& source, const juce::String& folder,
                                                 std::int64_t origin, SampleRange range, bool succeeded)
{
    if (folder != source.jobFolder)
        return; // a later stretch has replaced this one
    // The preparation is over, so its job and task go before the analysis takes its place as the
    // running work.
    source.stopJob();
    forgetTask (source);
    if (succeeded)
    {
        startJob (source, juce::File (folder), origin, range);
        return;
    }
    // The stretch list has not changed at this point, so the published audio stays as it is and
    // nothing is rebuilt.
    logFailure (source.number, 1, 301);
    source.errorText = stretchFailedMessage();
    source.pending.clear();
    source.state = SonavelAudioSource::Failed;
    changed();
}

// Starts the analysis of a prepared folder on its own thread; the outcome comes back through
// stretchAnalysed.
void SonavelDocumentController::startJob (SonavelAudioSource& source, const juce::File& folder, std::int64_t origin,
                                          SampleRange range)
{
    auto speed = EngineSpeed::instance();
    speed->stop(); // the measurement would compete with the analysis

    const double rate = source.getSampleRate();
    // The range plus the context on both sides, in seconds. The context is not cut at the clip's
    // ends here, so close to an end the estimate covers a little more than the file holds. A rate
    // of 0 gives 0 and no estimate.
    const double seconds = rate > 0.0 ? ((double) (range.end - range.start) + 2.0 * contextSeconds * rate) / rate : 0.0;

    auto* const target = &source;
    const auto path = folder.getFullPathName();
    // The old job is destroyed before the new one is built; the assignment alone would have both
    // exist for a moment.
    source.analysisJob.reset();
    source.analysisJob = std::make_unique<AnalysisJob> (
        folder, source.options,
        [controller = this, controllerAlive = alive, sourceAlive = source.alive, target, path, origin, range] (
            const AnalysisJob::Result& result) {
            // The callback holds its own shares of both flags and checks them before it uses the
            // raw pointers to the controller and the source.
            if (! controllerAlive->load() || ! sourceAlive->load())
                return;
            controller->stretchAnalysed (*target, path, origin, range, result);
        });
    if (seconds > 0.0)
    {
        source.analysisJob->estimateSeconds = speed->estimateSeconds (source.options, seconds, rate);
        source.analysisJob->prior = speed->describeEstimate (source.options, seconds, rate);
    }
    // The estimate and the start time are in place before the thread starts, so the running job
    // does not race with these writes.
    source.analysisJob->startMs = juce::Time::getMillisecondCounter();
    source.analysisJob->startThread (juce::Thread::Priority::low);
    changed();
}

// Takes the result of one analysis: it loads the folder, puts the stretch into the list, publishes
// the new state and goes on to the next range. Failures of the analysis and of the loading both
// end in stretchFailed.
void SonavelDocumentController::stretchAnalysed (SonavelAudioSource& source, const juce::String& folder,
                                                 std::int64_t origin, SampleRange range, const AnalysisJob::Result& result)
{
    // Another folder means that this stretch was given up or replaced, and a cancel is no failure;
    // both leave the source as it was set since.
    if (folder != source.jobFolder || result.cancelled)
        return;
    if (! result.ok)
    {
        stretchFailed (source, 2, result.message);
        return;
    }
    juce::String error;
    auto loaded = StemSource::loadResults (juce::File (folder), error);
    if (loaded == nullptr)
    {
        stretchFailed (source, 3, error);
        return;
    }
    EngineSpeed::instance()->recordRun (juce::File (folder), result.seconds);
    // The stretch supplies only the range asked for, without the context around it, while origin
    // still tells where the folder's audio begins.
    mergeStretch (source.stretches, { folder, std::move (loaded), origin, range.start, range.end });
    // After the merge the new folder counts as a stretch's, so it stays locked when jobFolder
    // moves on to the next one.
    source.holdCacheFolders();
    ++source.doneCount;
    // Published after each stretch, so finished ranges can play while the rest of the queue is
    // still waiting.
    rebuildSource (source);
    runNext (source);
}

// Ends the queue at the first failure. Stretches finished earlier in the run are kept, and
// rebuildSource publishes them once more.
void SonavelDocumentController::stretchFailed (SonavelAudioSource& source, int stage, const juce::String& message)
{
    source.errorText = message;
    logFailure (source.number, stage, errorCodeOf (message));
    source.pending.clear();
    source.state = SonavelAudioSource::Failed;
    rebuildSource (source);
    changed();
}

// Publishes what the source plays, derived anew from its stretch list: the joined clip if mapClip
// succeeds, else the plain cached audio, else nothing. Call it after a change of the list, since
// the slots are not updated otherwise.
void SonavelDocumentController::rebuildSource (SonavelAudioSource& source)
{
    const auto input = source.cacheFolder.getChildFile (cacheFileName());
    // A source without a rate would lead to a division by 0 below; the fallback keeps the times
    // finite.
    const double rate = source.getSampleRate() > 0.0 ? source.getSampleRate() : 44100.0;

    std::vector<StemSource::Stretch> views;
    std::vector<ScopeMask::Range> times;
    for (const auto& stretch : source.stretches)
    {
        views.push_back ({ stretch.results, stretch.origin, stretch.start, stretch.end });
        times.push_back ({ (double) stretch.start / rate, (double) stretch.end / rate });
    }

    std::shared_ptr<StemSource> stem;
    juce::String error;
    if (! views.empty())
        stem = StemSource::mapClip (input, std::move (views), error);
    const bool joined = stem != nullptr;
    if (stem == nullptr && holdsCachedAudio (source.cacheFolder))
    {
        // A text of its own, so that the reason the join failed survives for the log below.
        juce::String plainError;
        stem = StemSource::openSource (input, plainError);
    }

    auto mask = std::make_shared<ScopeMask>();
    mask->assign (times);
    source.maskSlot.publish (std::move (mask));

    // A second share, because stem is moved into the slot while the log lines still read from it.
    const auto published = stem;
    source.stemSlot.publish (std::move (stem));

    // A length of -1 and a rate of 0 stand for nothing published. Otherwise the length is in
    // seconds: 96000 frames at 48000 Hz are logged as 2.
    diag::logArgs (sourceRebuiltRecord,
                   { diag::integerArg (source.number), diag::integerArg ((std::int64_t) source.stretches.size()),
                     diag::realArg (published != nullptr ? (double) published->length / std::max (published->sampleRate, 1.0) : -1.0),
                     diag::realArg (published != nullptr ? published->sampleRate : 0.0),
                     diag::integerArg (published != nullptr && published->processed ? 1 : 0),
                     diag::integerArg (published != nullptr ? 1 : 0) });
    // The stretches could not be joined: the plain audio plays instead, and only the log says why.
    if (! joined && ! source.stretches.empty() && error.isNotEmpty())
        logFailure (source.number, 4, errorCodeOf (error));
    for (const auto& stretch : source.stretches)
        diag::logArgs (stretchRecord, { diag::realArg ((double) stretch.start / rate), diag::realArg ((double) stretch.end / rate),
                                        diag::realArg ((double) stretch.origin / rate) });
}

// Ends a run in which every queued range succeeded. The first run of a source also brings default
// rooms and a notice to the host.
void SonavelDocumentController::finishQueue (SonavelAudioSource& source)
{
    source.currentRange = {};
    source.jobFolder = {};
    source.analysisJob.reset();
    source.holdCacheFolders();
    source.state = SonavelAudioSource::Ready;
    // Read and cleared in one step. processSelection sets it only for a run that begins without
    // stretches, so later runs leave the rooms as the user has them.
    const bool firstPass = std::exchange (source.firstPass, false);
    changed();
    diag::logIntegers (queueFinishedRecord, { source.number, firstPass ? 1 : 0 });
    if (! firstPass)
        return;
    if (const auto stem = source.stemSlot.current())
        applyDefaultRooms (source, *stem);
    notifySamplesChanged (source);
}

// Picks a room for each part that the stem source contains and sets it wherever the source can be
// heard: in the plug-in instances that show one of its regions, in the track scenes if the host
// shape calls for them, and in its modifications.
void SonavelDocumentController::applyDefaultRooms (SonavelAudioSource& source, const StemSource& stem)
{
    // Chosen once up front, so all the places get the same room and mix for a part.
    std::vector<std::pair<int, RoomChoice>> choices;
    for (int part = 0; part < StemSource::partCount; ++part)
        if (stem.present[(std::size_t) part])
            choices.emplace_back (part, chooseDefaultRoom (stem, part));

    // The kind is 0 for an owner, 1 for a track's scene and 2 for a modification's scene.
    const auto logRoom = [&] (int kind, int part, const RoomChoice& choice) {
        diag::logArgs (defaultRoomRecord, { diag::integerArg (source.number), diag::integerArg (kind), diag::integerArg (part),
                                            diag::integerArg (roomCode (choice.room)), diag::realArg (choice.mix) });
    };

    // One owner or track can hold several regions of the source; these lists keep it from being
    // set more than once.
    std::vector<AraOwner*> ownersDone;
    std::vector<const ara::RegionSequence*> tracksDone;
    for (const auto& modification : source.getAudioModifications())
        for (const auto& region : modification->getPlaybackRegions())
        {
            for (auto* owner : owners)
            {
                const auto shown = owner->editorRendererRegions();
                if (std::find (shown.begin(), shown.end(), region.get()) == shown.end())
                    continue;
                if (std::find (ownersDone.begin(), ownersDone.end(), owner) == ownersDone.end())
                {
                    ownersDone.push_back (owner);
                    for (const auto& [part, choice] : choices)
                    {
                        owner->setPartRoomFromHost (part, choice.room, choice.mix);
                        logRoom (0, part, choice);
                    }
                }
                // Only the first listed owner that shows the region is taken, even if an earlier
                // region has already served it.
                break;
            }
        }

    if (hostShape.load() == 1)
        for (const auto& modification : source.getAudioModifications())
            for (const auto& region : modification->getPlaybackRegions())
            {
                const auto* track = &region->getRegionSequence();
                if (std::find (tracksDone.begin(), tracksDone.end(), track) != tracksDone.end())
                    continue;
                tracksDone.push_back (track);
                // sceneFor makes a scene that does not exist yet, possibly from a saved one,
                // before the choices replace the rooms of these parts.
                auto& scene = *sceneFor (*track);
                for (const auto& [part, choice] : choices)
                {
                    applyRoomChoice (scene, part, choice);
                    logRoom (1, part, choice);
                }
            }

    for (const auto& modification : source.getAudioModifications())
        if (auto* ours = dynamic_cast<SonavelAudioModification*> (modification.get()))
            for (const auto& [part, choice] : choices)
            {
                applyRoomChoice (ours->scene, part, choice);
                logRoom (2, part, choice);
            }
}

std::uint32_t SonavelDocumentController::roomCode (const juce::String& roomId)
{
    // Every room from a file is logged as the same 1, so nothing of the rest of its id reaches the
    // log; other rooms are told apart by a hash.
    return roomId.startsWith ("file:") ? 1u : AnalysisJob::textHash (roomId);
}

void SonavelDocumentController::addOwner (AraOwner& owner)
{
    // An owner is listed once, however often it is added.
    if (! hasOwner (owner))
        owners.push_back (&owner);
    // The count is kept beside the list and has to be stored again after each change of it.
    ownersListed.store ((int) owners.size());
}

void SonavelDocumentController::removeOwner (AraOwner& owner)
{
    // An owner that is not listed leaves the list as it was.
    owners.erase (std::remove (owners.begin(), owners.end(), &owner), owners.end());
    ownersListed.store ((int) owners.size());
}

bool SonavelDocumentController::hasOwner (const AraOwner& owner) const
{
    return ara::contains (owners, &owner);
}

// Returns whether the owner was new. A repeated call changes nothing, logs nothing and leaves the
// timer alone.
bool SonavelDocumentController::joinOwners (AraOwner& owner)
{
    if (hasOwner (owner))
        return false;
    addOwner (owner);
    diag::logIntegers (ownerJoinedRecord, { ownerCount() });
    startTimerUnlessRunning();
    changed();
    return true;
}

namespace
{
    /** The plug-in's sources among `sources`, each once, in order. */
    std::vector<SonavelAudioSource*> ownSources (const std::vector<ara::AudioSource*>& sources)
    {
        std::vector<SonavelAudioSource*> result;
        for (auto* source : sources)
            if (auto* ours = dynamic_cast<SonavelAudioSource*> (source))
                if (std::find (result.begin(), result.end(), ours) == result.end())
                    result.push_back (ours);
        return result;
    }
} // namespace

// Removes an owner and resets the processed sources that no remaining owner reports. If the
// leaving owner reports A and B and another still reports B, only A is reset.
void SonavelDocumentController::leaveOwners (AraOwner& owner)
{
    if (! hasOwner (owner))
        return;
    const auto reported = ownSources (owner.editorRendererSources());
    removeOwner (owner);

    // Built after the removal, so it holds the sources of the remaining owners only.
    std::set<const SonavelAudioSource*> stillReported;
    for (auto* other : owners)
        for (auto* source : ownSources (other->editorRendererSources()))
            stillReported.insert (source);

    int reset = 0;
    // A source with no stretches that is merely being read is not reset, so its copy runs on.
    for (auto* source : reported)
        if (stillReported.count (source) == 0
            && (! source->stretches.empty() || source->state.load() == SonavelAudioSource::Processing))
        {
            resetSource (source);
            ++reset;
        }
    diag::logIntegers (ownerLeftRecord, { reset, ownerCount() });
    changed();
}

// Selections ----------------------------------------------------------------------------------------

bool SonavelDocumentController::sameOptions (const ProcessOptions& a, const ProcessOptions& b)
{
    // Fields that the mode doesn't use are left out of the comparison: stem matters only for a
    // single stem, parts only for a mix.
    if (a.single != b.single || a.strength != b.strength)
        return false;
    // Only the low six bits count, one per part, so 69 and 5 compare as equal.
    return a.single ? a.stem == b.stem : (a.parts & 63) == (b.parts & 63);
}

ProcessOptions SonavelDocumentController::currentOptions() const
{
    // The copy is made under the lock, so a reader never gets options that storeOptions has half
    // written.
    const juce::SpinLock::ScopedLockType held (optionsLock);
    return options;
}

void SonavelDocumentController::storeOptions (const ProcessOptions& next)
{
    {
        // The inner block ends the lock before changed() runs; a listener that asks for
        // currentOptions would otherwise spin on a lock its own thread holds.
        const juce::SpinLock::ScopedLockType held (optionsLock);
        options = next;
    }
    changed();
}

// Turns a selection into normalised sample ranges. Without a selection of any length the parts
// that the source's regions play are taken, and without regions the whole clip.
std::vector<SampleRange> SonavelDocumentController::requestedRanges (const SonavelAudioSource& source,
                                                                     const std::vector<TimeRange>& selection) const
{
    const double rate = source.getSampleRate();
    const auto count = source.getSampleCount();
    const auto toSamples = [&] (double startSeconds, double endSeconds) {
        // Rounded outwards so that no selected sample is lost, then held inside the clip: 0.00001
        // s to 1.00001 s at 48000 Hz becomes 0 to 48001.
        const auto start = std::clamp ((std::int64_t) std::floor (startSeconds * rate), (std::int64_t) 0, count);
        const auto end = std::clamp ((std::int64_t) std::ceil (endSeconds * rate), (std::int64_t) 0, count);
        return SampleRange { start, std::max (start, end) };
    };

    std::vector<SampleRange> ranges;
    for (const auto& range : selection)
        if (range.start != range.end)
            ranges.push_back (toSamples (range.start, range.end));
    if (ranges.empty())
        for (const auto& modification : source.getAudioModifications())
            for (const auto& region : modification->getPlaybackRegions())
                ranges.push_back (toSamples (region->getStartInModification(),
                                             region->getStartInModification() + region->getDurationInModification()));
    if (ranges.empty())
        ranges.push_back ({ 0, count });
    return normalizeSampleRanges (std::move (ranges));
}

// Works out which ranges still need processing, makes them the source's queue and gets it going.
// The answer is alreadyProcessedText when nothing is left to do, else an empty text, which a null
// source or one without audio gets too.
juce::String SonavelDocumentController::processSelection (SonavelAudioSource* source, const ProcessOptions& next,
                                                          const std::vector<TimeRange>& selection, bool force)
{
    if (source == nullptr)
        return {};
    // Stored before the checks below, so the chosen options hold for the document even when
    // nothing is processed now.
    storeOptions (next);
    if (source->getSampleRate() <= 0.0 || source->getSampleCount() < 1)
        return {};

    const auto requested = requestedRanges (*source, selection);
    const auto processed = stretchRanges (source->stretches);
    std::vector<SampleRange> toDo;
    // With the same options the existing stretches stay valid, so only the gaps in them are
    // queued.
    if (source->stretches.empty() || sameOptions (source->options, next))
    {
        const double shortest = shortestPieceSeconds * source->getSampleRate();
        // Very short gaps are skipped: were the limit 0.5 s, at 48000 Hz a gap of 23999 frames
        // would be left out and one of 24000 processed.
        for (const auto& piece : subtractSampleRanges (requested, processed))
            if ((double) (piece.end - piece.start) >= shortest)
                toDo.push_back (piece);
        // force repeats the whole request only when no gap is left; otherwise the gaps alone are
        // done.
        if (toDo.empty() && force)
            toDo = requested;
    }
    else
    {
        // Other options outdate the old stretches, so these are queued along with the request.
        // Each one plays on until mergeStretch replaces it.
        auto everything = requested;
        everything.insert (everything.end(), processed.begin(), processed.end());
        toDo = normalizeSampleRanges (std::move (everything));
    }
    if (toDo.empty())
        return alreadyProcessedText;

    // Taken before cancelSource, which turns Processing into Ready or Idle; the branches below go
    // by what the source was doing.
    const int state = source->state.load();
    diag::logIntegers (selectionRecord, { source->number, (std::int64_t) toDo.size(), force ? 1 : 0, state });
    // A running read is left alone, because it copies the whole clip whatever is selected.
    if (state != SonavelAudioSource::Reading)
        cancelSource (source);

    source->options = next;
    source->errorText = {};
    // Decides whether finishQueue will set default rooms at the end of this run.
    source->firstPass = source->stretches.empty();
    source->queuedCount = (int) toDo.size();
    source->pending = std::move (toDo);
    source->doneCount = 0;
    changed();

    if (state == SonavelAudioSource::Reading)
        return {}; // the running read continues with the queue when it completes
    // Cached audio makes a new read unnecessary. A source that was Idle or had failed goes the
    // other way, through a fresh read.
    if ((state == SonavelAudioSource::Ready || state == SonavelAudioSource::Processing) && holdsCachedAudio (source->cacheFolder))
    {
        runNext (*source);
        return {};
    }
    // startOneRead looks only at Idle sources, so the state has to be set before the call. The
    // queue then starts from readFinished.
    source->state = SonavelAudioSource::Idle;
    startOneRead();
    return {};
}

// Starts a read for one idle source with sample access, or does nothing while another source of
// the document is being read.
void SonavelDocumentController::startOneRead()
{
    std::vector<SonavelAudioSource*> idle;
    for (const auto& each : getDocument().getAudioSources())
        if (auto* ours = dynamic_cast<SonavelAudioSource*> (each.get()))
        {
            if (ours->state.load() == SonavelAudioSource::Reading)
                return; // one read per document at a time
            if (ours->state.load() == SonavelAudioSource::Idle && ours->isSampleAccessEnabled())
                idle.push_back (ours);
        }
    if (idle.empty())
        return;
    // A source with ranges waiting goes first; with none, the first idle source in the document's
    // order is read ahead of need.
    const auto queued = std::find_if (idle.begin(), idle.end(), [] (const auto* each) { return ! each->pending.empty(); });
    readHostAudio (queued != idle.end() ? **queued : *idle.front());
}

// Stores the options and, if they differ from those the source was processed with, processes its
// existing stretches again. A source without stretches has nothing to redo.
void SonavelDocumentController::applyOptions (SonavelAudioSource* source, const ProcessOptions& next)
{
    storeOptions (next);
    if (source == nullptr || source->stretches.empty() || sameOptions (source->options, next))
        return;
    // Comes before the queue is filled, because it empties the pending list.
    cancelSource (source);
    source->options = next;
    source->errorText = {};
    source->firstPass = false;
    // Touching stretches are redone as one: 0–100 and 100–200 are queued as 0–200. The old results
    // stay in the list until the new ones replace them.
    source->pending = stretchRanges (source->stretches);
    source->queuedCount = (int) source->pending.size();
    source->doneCount = 0;
    runNext (*source);
}

// Takes a source back to its unprocessed audio and default options. The cached copy is kept, so a
// later selection can start without another read.
void SonavelDocumentController::resetSource (SonavelAudioSource* source)
{
    if (source == nullptr)
        return;
    cancelSource (source);
    source->stretches.clear();
    source->options = ProcessOptions {}; // a mix of all six parts at strength high
    source->errorText = {};
    // An empty mask: no range of the source counts as processed any more.
    source->maskSlot.publish (std::make_shared<ScopeMask>());

    std::shared_ptr<StemSource> plain;
    if (holdsCachedAudio (source->cacheFolder))
    {
        juce::String error;
        plain = StemSource::openSource (source->cacheFolder.getChildFile (cacheFileName()), error);
    }
    // Publishes null when there is no cached audio to fall back on.
    source->stemSlot.publish (std::move (plain));
    // Only now, since the folders of the published audio are held as well: called before the
    // publish, it would keep the old stretches' folders locked.
    source->holdCacheFolders();
    source->state = holdsCachedAudio (source->cacheFolder) ? SonavelAudioSource::Ready : SonavelAudioSource::Idle;
    changed();
    notifySamplesChanged (*source);
}

// Takes a source out of Failed. With cached audio and a published source it becomes Ready,
// otherwise Idle, so that startOneRead can read it again. Other states are left as they are.
void SonavelDocumentController::recheckSource (SonavelAudioSource* source)
{
    if (source == nullptr || source->state.load() != SonavelAudioSource::Failed)
        return;
    source->errorText = {};
    const bool usable = holdsCachedAudio (source->cacheFolder) && source->stemSlot.current() != nullptr;
    source->state = usable ? SonavelAudioSource::Ready : SonavelAudioSource::Idle;
    changed();
}

// Track scenes ---------------------------------------------------------------------------------------

SourceScene* SonavelDocumentController::sceneFor (const ara::RegionSequence& track)
{
    // The pointer is good only while the track's entry stays in the map, which ends in
    // willDestroyRegionSequence; sharedSceneFor serves callers that need it longer.
    return &trackSceneFor (track)->scene;
}

std::shared_ptr<SourceScene> SonavelDocumentController::sharedSceneFor (const ara::RegionSequence& track)
{
    auto pair = trackSceneFor (track);
    // Points at the scene but shares ownership of the whole pair, so the scene outlives the
    // removal of its track for as long as the caller holds this.
    return { pair, &pair->scene };
}

UndoHistory& SonavelDocumentController::undoHistoryFor (const ara::RegionSequence& track)
{
    return trackSceneFor (track)->undoHistory;
}

void SonavelDocumentController::willDestroyRegionSequence (ara::RegionSequence& track)
{
    const std::lock_guard<std::mutex> held (mutex);
    // The keys are track addresses, so the entry goes with the track; a later track at the same
    // address would otherwise get its scene.
    scenes.erase (&track);
}

std::vector<SavedTrackScene> SonavelDocumentController::pendingSavedScenes() const
{
    const std::lock_guard<std::mutex> held (mutex);
    // The list is copied, but a ValueTree is a shared handle: editing a scene tree in the copy
    // would change the waiting entry too.
    return savedScenes;
}

// Finds the track's scene or makes it on first demand. The mutex is held throughout, so two
// threads can't make two scenes for one track; the two helpers below rely on that lock and must
// not take it again.
std::shared_ptr<SonavelDocumentController::TrackScene>
SonavelDocumentController::trackSceneFor (const ara::RegionSequence& track)
{
    const std::lock_guard<std::mutex> held (mutex);
    if (const auto found = scenes.find (&track); found != scenes.end())
        return found->second;

    auto made = scenes[&track] = std::make_shared<TrackScene>();
    made->scene.init();
    // Gives the track a default room to begin with, in case neither a saved scene nor a track with
    // the same clip is found.
    made->scene.resetAll (SourceScene::WithDefaultRoom::yes);
    if (! restoreSavedScene (track, *made))
        copySceneOfSameClips (track, *made);
    return made;
}

// Looks for the saved entry that fits the track in three steps: most shared modification ids, then
// a name that only one entry has, then the first entry with the same order index. Returns false
// when none fits. The caller holds the mutex.
bool SonavelDocumentController::restoreSavedScene (const ara::RegionSequence& track, TrackScene& made)
{
    if (savedScenes.empty())
        return false;
    const auto ids = modificationIdsOf (track);
    auto winner = savedScenes.end();
    int bestScore = 0;
    for (auto entry = savedScenes.begin(); entry != savedScenes.end(); ++entry)
    {
        int score = 0;
        for (const auto& id : ids)
            score += entry->modificationIds.contains (id) ? 1 : 0;
        // Strictly greater, so a tie goes to the earlier entry: scores of 1, 2 and 2 pick the
        // second. An entry sharing no id scores 0 and can't win here.
        if (score > bestScore)
        {
            bestScore = score;
            winner = entry;
        }
    }
    if (winner == savedScenes.end() && track.getName().isNotEmpty())
    {
        const auto named = [&] (const SavedTrackScene& entry) { return entry.name == track.getName(); };
        // When several entries bear the name it can't tell them apart, and the order index decides
        // instead.
        if (std::count_if (savedScenes.begin(), savedScenes.end(), named) == 1)
            winner = std::find_if (savedScenes.begin(), savedScenes.end(), named);
    }
    if (winner == savedScenes.end())
        winner = std::find_if (savedScenes.begin(), savedScenes.end(),
                               [&] (const SavedTrackScene& entry) { return entry.orderIndex == track.getOrderIndex(); });
    if (winner == savedScenes.end())
        return false;

    made.scene.applyTree (winner->scene);
    // A score of 0 in the log means that the name or the order index found the entry.
    diag::logIntegers (sceneRestoredRecord, { bestScore });
    // Used up once applied, so no second track gets the same entry and writeArchive does not store
    // it twice.
    savedScenes.erase (winner);
    return true;
}

// Gives a new track the scene of the first other track, in the document's order, that already has
// one and plays one of the same modifications. The caller holds the mutex.
void SonavelDocumentController::copySceneOfSameClips (const ara::RegionSequence& track, TrackScene& made)
{
    std::set<const ara::AudioModification*> clips;
    for (const auto* region : track.getPlaybackRegions())
        clips.insert (&region->getAudioModification());
    if (clips.empty())
        return;
    for (const auto& other : getDocument().getRegionSequences())
    {
        // The new track is already in the map at this point and would otherwise match itself.
        if (other.get() == &track)
            continue;
        // A plain lookup, because sceneFor would make a scene for the other track and lock the
        // held mutex a second time.
        const auto found = scenes.find (other.get());
        if (found == scenes.end())
            continue;
        const auto& regions = other->getPlaybackRegions();
        const bool sharesClip = std::any_of (regions.begin(), regions.end(), [&] (const ara::PlaybackRegion* region) {
            return clips.count (&region->getAudioModification()) > 0;
        });
        if (! sharesClip)
            continue;
        made.scene.applyTree (found->second->scene.toTree());
        // The -1 sets a copied scene apart from a restored one, whose score is 0 or more.
        diag::logIntegers (sceneRestoredRecord, { -1 });
        return;
    }
}

// Document archive -------------------------------------------------------------------------------------

bool SonavelDocumentController::writeArchive (juce::OutputStream& stream)
{
    // Stores the scenes of the tracks that have one, followed by the saved entries no track has
    // claimed, so opening and saving a document loses none of these.
    juce::ValueTree archive (archiveType);
    archive.setProperty (versionKey, archiveVersion, nullptr);
    {
        // Held across both loops: a scene restored between them would be missing from the first
        // and already gone from the second. The lock ends before the stream is written.
        const std::lock_guard<std::mutex> held (mutex);
        for (const auto& track : getDocument().getRegionSequences())
            if (const auto found = scenes.find (track.get()); found != scenes.end())
                archive.appendChild (savedTrackTree ({ track->getName(), track->getOrderIndex(), modificationIdsOf (*track),
                                                       found->second->scene.toTree() }),
                                     nullptr);
        // Tracks the host has not asked about since the document was opened keep what they had.
        for (const auto& saved : savedScenes)
            archive.appendChild (savedTrackTree (saved), nullptr);
    }
    archive.writeToStream (stream);
    stream.flush();
    return true;
}

bool SonavelDocumentController::readArchive (juce::InputStream& stream)
{
    // Puts the archive's scenes on the waiting list; trackSceneFor hands them out when a track is
    // first asked for. Scenes already made are not changed.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    // Bytes that the reader refuses come back as an invalid tree, which the type check below turns
    // away.
    const auto archive = BoundedTreeReader::read (bytes.getData(), bytes.getSize(), archiveDepthLimit);
    const auto version = OutsideNumber::toInt (archive[versionKey], 0);
    // Versions from 1 up to archiveVersion are accepted; an archive with a higher one is refused
    // whole, not read in part.
    if (! archive.hasType (archiveType) || version < 1 || version > archiveVersion)
        return false;
    std::vector<SavedTrackScene> restored;
    for (const auto& child : archive)
        if (child.hasType (trackType))
            restored.push_back (savedTrackOf (child));
    // Nothing has changed before this point, so a refused archive leaves the waiting scenes alone.
    // An accepted one replaces them all, and the lock covers only that exchange.
    const std::lock_guard<std::mutex> held (mutex);
    savedScenes = std::move (restored);
    return true;
}

} // namespace rev
