#pragma once

#include "analysis/AnalysisJob.h"
#include "analysis/CacheFolderLocks.h"
#include "analysis/ProcessOptions.h"
#include "app/OwnedJob.h"
#include "ara/SampleRange.h"
#include "ara/host/AudioSource.h"
#include "ara/host/HostAudioReader.h"
#include "scene/PublishedSlot.h"
#include "scene/ScopeMask.h"
#include "session/StemSource.h"

#include <atomic>
#include <memory>
#include <vector>

namespace rev
{

/** The plug-in's audio source: the host's audio source with Sonavel's processing record of it, the
    cached copy of its audio, what it publishes to the audio side and the work running on it.

    Every member is written on the message thread only (by SonavelDocumentController); `state` and
    `busy` are atomic because the views read them, and the two slots hand their values to the audio
    side. The document controller makes it through the layer's factory. */
class SonavelAudioSource : public ara::AudioSource
{
public:
    SonavelAudioSource (ara::Document& document, ara::HostRef hostRef, const ara::AudioSourceProperties& properties,
                        int number);
    ~SonavelAudioSource() override;

    /** Values of `state`. */
    enum State
    {
        Idle = 0,        // no cached audio in use; a read is needed before processing
        Reading = 1,     // the host's audio is being copied into the cache
        Ready = 2,       // the cached audio is present; nothing runs
        Processing = 3,  // a stretch is being prepared or analysed
        Failed = 4       // errorText holds the last failure; the queue was dropped
    };

    /** One processed stretch of the clip. */
    struct Stretch
    {
        juce::String folder;                    // the stretch's analysis folder
        std::shared_ptr<StemSource> results;    // the opened results of that folder
        std::int64_t origin = 0;                // clip sample at which the folder's "source.wav" begins
        std::int64_t start = 0;                 // clip samples this stretch supplies, end excluded
        std::int64_t end = 0;
    };

    /** Stops and destroys the running job (waiting up to 10 s, then leaving a job that does not stop
        to finish on its own), then lets go of the host reader. A job still running keeps its own
        share of the reader, so the reader lives until that job ends. */
    void stopJob();

    /** Holds the owner locks of exactly the cache folders the source uses now (its cached audio,
        the stretch in progress, the stretches' folders and what it publishes), so that no running
        copy's clear takes them; the controller calls it after every change of those. */
    void holdCacheFolders();

    const int number;                                 // names the source in diagnostic records
    /** True until the host begins to destroy the source; every posted completion and result handler
        that reaches the source holds a copy and checks it first. */
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<int> state { Idle };
    juce::File cacheFolder;                           // holds "source.wav"
    juce::String errorText;                           // the last failure; empty when none
    PublishedSlot<const StemSource> stemSlot;         // what the audio path and the views play and draw
    PublishedSlot<const ScopeMask> maskSlot;          // the processed ranges
    std::unique_ptr<AnalysisJob> analysisJob;         // the engine run of the stretch in progress
    juce::String jobFolder;                           // folder of the stretch in progress; empty when none
    std::atomic<bool> busy { false };                 // from the start of a read to its end
    ProcessOptions options;
    std::unique_ptr<OwnedJob> job;                    // the read or a stretch preparation, never both
    std::shared_ptr<ara::HostAudioReader> reader;     // the reader of a running read
    std::vector<Stretch> stretches;                   // sorted by start
    std::vector<SampleRange> pending;                 // still to be processed, in order
    SampleRange currentRange;
    int queuedCount = 0;
    int doneCount = 0;
    bool firstPass = false;
    CacheFolderLocks ownerLocks;                      // see holdCacheFolders
};

/** The normalised sample ranges the stretches cover. */
std::vector<SampleRange> stretchRanges (const std::vector<SonavelAudioSource::Stretch>& stretches);

/** Puts `added` into the sorted stretch list: older stretches keep only what lies outside it (a copy
    keeps its folder, results and origin), and the list stays sorted by start. */
void mergeStretch (std::vector<SonavelAudioSource::Stretch>& stretches, SonavelAudioSource::Stretch added);

} // namespace rev
