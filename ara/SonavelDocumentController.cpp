#include "ara/SonavelDocumentController.h"

#include "analysis/AnalysisCache.h"
#include "app/DiagnosticLog.h"
#include "ara/host/Document.h"
#include "telemetry/ErrorCode.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>

namespace rev
{
namespace
{
    const char* const cacheFileName = "source.wav";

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
        return folder.getFullPathName().isNotEmpty() && folder.getChildFile (cacheFileName).existsAsFile();
    }

    /** Where the copy is written until it is complete: beside "source.wav", so the rename stays on
        one file system. */
    juce::File sideFileOf (const juce::File& target)
    {
        return juce::File (target.getFullPathName() + ".part.wav");
    }

    void logFailure (int number, int stage, int code)
    {
        diag::Record record;
        record.count = 3;
        record.args[0].integer = number;
        record.args[1].integer = stage;
        record.args[2].integer = code;
        diag::logRecord (SonavelDocumentController::failureRecord, record);
    }
} // namespace

/** What one read's worker works with; everything it touches off the message thread. */
struct SonavelDocumentController::ReadJob
{
    SonavelDocumentController* controller;   // reached only on the message thread, while alive
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<ReadTask> task;
    std::shared_ptr<ara::HostAudioReader> reader;
    juce::File target;
    double sampleRate;
    std::int64_t sampleCount;
    int channelCount;
    SonavelAudioSource* source;              // reached only on the message thread, while the task stands
};

SonavelDocumentController::SonavelDocumentController (ara::HostInterface& host, const juce::String& documentName)
    : ara::DocumentController (host, documentName)
{
}

SonavelDocumentController::~SonavelDocumentController()
{
    alive->store (false);
    for (const auto& source : getDocument().getAudioSources())
        cancelSource (dynamic_cast<SonavelAudioSource*> (source.get()));
}

const ara::Factory& SonavelDocumentController::araFactory()
{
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
    return std::make_unique<SonavelAudioSource> (document, hostRef, properties, ++sourcesMade);
}

void SonavelDocumentController::willDestroyAudioSource (ara::AudioSource& source)
{
    if (auto* ours = dynamic_cast<SonavelAudioSource*> (&source))
    {
        cancelSource (ours);
        forgetTask (*ours);
    }
}

std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>>& SonavelDocumentController::taskMap()
{
    static std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>> tasks;
    return tasks;
}

void SonavelDocumentController::forgetTask (const SonavelAudioSource& source)
{
    taskMap().erase (&source);
}

std::shared_ptr<ReadTask> SonavelDocumentController::taskOf (const SonavelAudioSource& source)
{
    const auto found = taskMap().find (&source);
    return found != taskMap().end() ? found->second : nullptr;
}

void SonavelDocumentController::readHostAudio (SonavelAudioSource& source)
{
    const auto pending = source.pending;
    const auto queued = source.queuedCount;
    const auto done = source.doneCount;
    cancelSource (&source);
    source.pending = pending;
    source.queuedCount = queued;
    source.doneCount = done;

    if (! source.isSampleAccessEnabled())
    {
        source.state = SonavelAudioSource::Idle;
        changed();
        return;
    }

    source.cacheFolder = AnalysisCache::sourceFolder (source.getName().value_or ("Clip"));
    source.state = SonavelAudioSource::Reading;
    source.busy = true;
    changed();

    auto task = std::make_shared<ReadTask>();
    taskMap()[&source] = task;
    source.reader = std::make_shared<ara::HostAudioReader> (source);

    ReadJob work { this, alive, task, source.reader, source.cacheFolder.getChildFile (cacheFileName),
                   source.getSampleRate(), source.getSampleCount(), source.getChannelCount(), &source };
    source.job = std::make_unique<OwnedJob> ("Sonavel ARA read", [work] (const std::atomic<bool>& cancel) {
        runRead (work, cancel);
    });
}

struct SonavelDocumentController::ReadOutcome
{
    bool succeeded = false;
    juce::String message;
};

void SonavelDocumentController::runRead (const ReadJob& work, const std::atomic<bool>& cancel)
{
    const auto stopped = [&] { return cancel.load() || work.task->cancelled.load() || ! work.alive->load(); };
    const auto side = sideFileOf (work.target);
    ReadOutcome outcome { false, cacheUnwritableMessage() };
    try
    {
        auto stream = std::make_unique<juce::FileOutputStream> (side, readStreamBufferBytes);
        if (! stream->openedOk())
            stream.reset();
        auto* const streamUsed = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream != nullptr)
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), work.sampleRate, 2, 32, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            juce::AudioBuffer<float> block (std::max (2, work.channelCount), readBlockFrames);
            bool wrote = true;
            for (std::int64_t position = 0; position < work.sampleCount && wrote; position += readBlockFrames)
            {
                if (stopped())
                {
                    wrote = false;
                    outcome.message = {};
                    break;
                }
                const int frames = (int) std::min<std::int64_t> (work.sampleCount - position, readBlockFrames);
                block.clear();
                if (! work.reader->readSamples (position, frames, block.getArrayOfWritePointers()))
                {
                    wrote = false;
                    outcome.message = accessLostMessage();
                    break;
                }
                if (work.channelCount == 1)
                    block.copyFrom (1, 0, block, 0, 0, frames);
                wrote = writer->writeFromFloatArrays (block.getArrayOfReadPointers(), 2, frames);
                work.task->progress = (float) ((double) position / (double) std::max<std::int64_t> (work.sampleCount, 1));
            }
            // A write that did not reach the disk is a cache that can't be written.
            outcome.succeeded = wrote && writer->flush() && (streamUsed->flush(), streamUsed->getStatus().wasOk());
        }
        writer.reset();
        stream.reset();
    }
    catch (...)
    {
        outcome = { false, cacheUnwritableMessage() };
    }

    // "source.wav" appears only complete: a failed or cancelled copy leaves nothing under its name.
    if (outcome.succeeded && ! stopped())
        outcome.succeeded = side.moveFileTo (work.target);
    else
    {
        side.deleteFile();
        outcome.succeeded = false;
    }

    if (cancel.load())
        return;
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
        return;
    juce::MessageManager::callAsync ([work, outcome] {
        if (! work.alive->load() || work.task->cancelled.load())
            return;
        work.controller->readFinished (*work.source, outcome.succeeded, outcome.message);
    });
}

void SonavelDocumentController::readFinished (SonavelAudioSource& source, bool succeeded, const juce::String& message)
{
    source.stopJob();
    forgetTask (source);
    source.busy = false;
    if (succeeded)
    {
        if (source.stretches.empty())
        {
            juce::String error;
            if (auto opened = StemSource::openSource (source.cacheFolder.getChildFile (cacheFileName), error))
                source.stemSlot.publish (std::move (opened));
        }
        source.state = SonavelAudioSource::Ready;
        changed();
        return;
    }
    logFailure (source.number, 0, errorCodeOf (message));
    source.errorText = message;
    source.pending.clear();
    source.state = SonavelAudioSource::Failed;
    changed();
}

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

    const int state = source->state.load();
    if (state == SonavelAudioSource::Reading || state == SonavelAudioSource::Processing)
    {
        const bool usable = holdsCachedAudio (source->cacheFolder) && source->stemSlot.current() != nullptr;
        source->state = usable ? SonavelAudioSource::Ready : SonavelAudioSource::Idle;
    }
    source->busy = false;
    changed();
}

} // namespace rev
