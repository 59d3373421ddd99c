#pragma once

#include "analysis/AnalysisJob.h"
#include "analysis/CacheFolderLocks.h"
#include "analysis/ProcessOptions.h"
#include "app/OwnedJob.h"
#include "scene/PublishedSlot.h"
#include "scene/ScopeMask.h"
#include "session/StemSource.h"
#include "session/SourceFileWriter.h"
#include "session/TakeWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rev
{

/** One track's work inside one processor: it brings audio into the analysis cache (an imported file,
    or takes captured from the host's playback), runs its analyses, turns finished results into a
    StemSource and publishes that source (and its processed ranges) to the audio thread and the
    views.

    Two kinds, fixed at construction: a standalone session works on one source at a time in its own
    tracks folder (cache root / "Tracks" / `instance`) and deletes that folder when it goes; a
    plug-in session collects takes and keeps imported sources directly under the cache root, and
    leaves them to the project that saved them.

    Both kinds hold the owner lock (CacheFolderLocks) of every folder they use for as long as they
    use it, so that no sweep or clear of any running copy removes it. When the cache root changes
    while a session runs, what it shows stays where it is; what it makes next (an import, a new
    analysis, a take) goes under the new root, whose lock it takes before it makes anything there.
    A standalone session deletes its tracks folder under an earlier root, and lets go of its lock,
    once nothing it shows or works on lies there any more.

    Threads: every operation runs on the message thread (the constructor too: it starts a timer).
    The import runs on its own thread ("Sonavel import"), reaching the session only through one
    posted call that checks `alive` and the folder it worked on. The audio thread reads `source`,
    `scopeMask`, `sourceStart`, `livePart` and `liveStrength` without waiting, and writes the capture
    members. The views poll
    `status`, `changeCounter`, `errorText`, `importProgress` and `sourceReady`.

    Not copyable, not movable: worker callbacks hold its address. */
class Session : public juce::Timer
{
public:
    /** One finished take. */
    struct Take
    {
        juce::File recording;                          // the take's folder (holds "source.wav")
        double start = 0.0;                            // seconds on the host timeline
        double rate = 44100.0;                         // Hz
        std::int64_t length = 0;                       // frames written
        std::map<juce::String, juce::String> results;  // options text → result folder path
        std::shared_ptr<const StemSource> source;      // the loaded result, or null

        /** The longest stretch of host time that takes are joined over, in seconds (48 hours). */
        static constexpr double maxSpanSeconds = StemSource::maxTimelineSeconds;

        /** Whether the take can be placed on a timeline at all: a finite start, a rate of 1 to
            1,000,000 Hz and a length of 0 to 48 hours. A saved state may hold anything. */
        bool placeable() const noexcept;
    };

    /** Values of `status` (the views' states). */
    enum Status : std::int32_t
    {
        idle = 0,
        reading = 1,
        readyToRecord = 2,
        recording = 3,
        processing = 4,
        ready = 5,
        takeReady = 6,
        error = 7
    };

    /** Values of `captureState`. The message thread arms (idle → armed), disarms (armed → idle) and
        finishes (ended → idle); the audio path starts receiving (armed → receiving); whoever ends a
        capture (receiving → ended) writes `endReason`. Every change is a compare-and-swap. */
    enum CaptureState : std::int32_t
    {
        captureIdle = 0,
        captureArmed = 1,
        captureReceiving = 2,
        captureEnded = 3
    };

    /** Values of `endReason`: why a capture stopped receiving. */
    enum CaptureEnd : std::int32_t
    {
        hostStopped = 1,
        userStopped = 2,
        positionWentBack = 3,
        positionJumped = 4,
        partialBlock = 5,
        noAudio = 6,
        resourcesReleased = 7,
        rateChanged = 8,
        writerUnavailable = 9
    };

    /** Longest time without a captured block before the timer ends the capture. */
    static constexpr std::uint32_t captureSilenceLimitMs = 2000;

    /** The live sessions of this process; made on first use and kept until the process ends. */
    struct Registry
    {
        std::mutex mutex;
        std::vector<Session*> sessions; // guarded by mutex
    };
    static Registry& liveSessions();

    /** Builds the session on the message thread: its `instance`, for a standalone session the lock
        on its tracks folder and the deletion of every other copy's tracks folder whose owner has gone
        (under every root Sonavel has used), then the registry entry, the capture thread, an empty
        mask and the 100 ms timer. */
    explicit Session (bool standaloneSession);
    ~Session() override;

    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;
    Session (Session&&) = delete;
    Session& operator= (Session&&) = delete;

    /** Imports `file` as the session's song. Only its headers are read here: a file they show can't
        be read or holds less than half a second is refused with 201 or 202 (`status` 7), and nothing
        the session holds or runs is touched. Otherwise the import thread reads the whole file into a
        new folder's "source.wav" (`status` 1; an import still reading is dropped) while the song, its
        folders and the work running on it stay as they are. Only once that file is complete and
        opens does the song go, with its running analysis or capture (`status` 6). A file that turns
        out unreadable (201), shorter than its header claims (202) or unwritable (203) leaves the song
        as it was, with the error shown (`status` 7). Opening never waits on a FIFO or a device. */
    void importFile (const juce::File& file);

    /** Drops an import that is still reading: its folder goes, what the session holds stays, and a
        `status` still showing the import shows what the session holds again. True when there was one. */
    bool cancelImport();

    /** Stops a running analysis (its engine collected or killed) and a running capture; `status`
        then tells what is published. Nothing happens to the import job here. */
    void cancel();

    /** Starts the analysis with `chosen`: a standalone session analyses its "source.wav" in one run
        (nothing happens without one); a plug-in session cancels its work and queues all its takes
        (nothing happens without takes). */
    void process (const ProcessOptions& chosen);

    /** Standalone: one engine run over `folder`'s "source.wav" with `options`. An earlier result in
        `folder` stays intact: the run then works in a fresh folder holding a copy of "source.wav";
        when the copy can't be made (error 203, naming the file and why) nothing runs and `folder`
        stays. */
    void startAnalysis();

    /** Works through `queue`: a take whose result for `options` loads is taken as it is, a take
        whose audio is gone is skipped, and the first take left to analyse starts a run whose result
        continues the queue. When the queue is empty the takes are joined and published. */
    void runNext();
    /** true arms a capture: a new take folder under tracksFolder() with a WAV writer at `hostRate`
        (203 and `status` 7 when it cannot be made); nothing happens while an analysis runs or a
        capture is armed, receiving or ended. false disarms an armed capture (its folder deleted) or
        stops a receiving one (reason 2) and finishes it. */
    void recordTake (bool start);

    /** Finishes an ended capture (nothing happens in any other state): the writer is closed; a take
        of at least a second is appended (heard at once when nothing processed is published, and in
        Studio mode queued for analysis straight away); a shorter one is deleted with 205. */
    void finishCapture();

    /** The host prepares to play at `rate` (the host's thread, while no block runs): `hostRate`
        follows it; a change of more than 0.5 Hz ends a receiving capture (reason 8) and asks the
        timer to arm an armed one again at the new rate. */
    void hostPrepared (double rate) noexcept;

    /** Ends a receiving capture with `reason` when it is receiving; true when this call ended it.
        Any thread, the audio thread included: one compare-and-swap and one store. */
    bool endCapture (std::int32_t reason) noexcept;

    /** Audio thread, holding `writerLock`: hands `frames` frames of two channels to the take's
        writer. A full buffer is retried every millisecond, up to 2000 times, only when `offline`
        (the host then waits for the block); false when there is no writer or the buffer stayed full.
        Never allocates, logs or throws; sleeps only offline. */
    bool writeToTake (const float* const* channels, int frames, bool offline) noexcept;

    /** Audio thread: counts `frames` frames handed to the take and raises `inputLevel` to `peak`
        when that is higher. */
    void noteTakeFrames (int frames, float peak) noexcept;

    /** The millisecond counter of the capture (`lastAudioMs` and the timer's silence check): the
        framework's 32-bit counter, or the test clock while one is set. Any thread, the audio thread
        included. */
    static std::uint32_t captureMilliseconds() noexcept;

    /** Seam for tests: replaces the capture's millisecond counter (nullptr restores the framework's). */
    static void setCaptureClockForTesting (std::uint32_t (*clock)());

    /** Restores the session from the "SESSION" tree of a saved processor state: name, options,
        and either the standalone folder (its results, else its audio, else a new import of the
        original file, else error 204) or the plug-in takes with their results, joined and
        published. Runs no analysis; a tree of any other type is ignored. */
    void restoreState (const juce::ValueTree& tree);

    /** Back to `status` 0: work cancelled, takes, folder, source and mask gone. */
    void reset();

    /** Discards an unprocessed session: `reset`, then deletes its folder when it lies inside the
        cache root and holds no "meta.json". Does nothing while processed results are published. */
    void clear();

    /** Full paths of every folder the session uses, each once: each take's folder and its result
        folders, then `folder`, then the folder an import reads into. */
    juce::StringArray cacheFolders() const;

    /** cache root / "Tracks" / `instance`. */
    juce::File tracksFolder() const;

    /** Standalone only: deletes every folder in its tracks folders but `folder` and the one an import
        reads into, and its tracks folders under earlier roots that no longer hold `folder`. */
    void pruneTracksFolder();

    /** Joins the analysed takes into one published source with its processed ranges, or publishes
        the newest take's raw audio when none is analysed. */
    void rebuildSource();

    /** Publishes a new mask holding `ranges` (seconds from the published source's frame 0). */
    void publishScopeMask (std::vector<ScopeMask::Range>&& ranges);

    /** True when a source is published and holds analysis results. */
    bool publishedSourceIsProcessed() const;

    /** Holds the owner locks of exactly the folders the session uses now (cacheFolders, the published
        source's folders and, standalone, tracksFolder()); a standalone session deletes its own tracks
        folders whose locks it lets go of. Runs after every change of folders and on each timer tick. */
    void holdOwnerLocks();

    // Members in declaration order.
    std::function<void()> onResultsReady;
    juce::Array<Take> takes;
    juce::Array<std::int32_t> queue;
    std::int32_t currentTake = -1;
    std::int32_t queueTotal = 0;
    std::int32_t queueDone = 0;
    const bool standalone;
    juce::String instance;
    CacheFolderLocks ownerLocks; // cross-process owner locks of the folders in use (holdOwnerLocks)
    std::atomic<std::int32_t> status { idle };
    std::atomic<std::int32_t> changeCounter { 0 };
    juce::String errorText;
    juce::String name;
    juce::File folder;
    juce::File original;
    ProcessOptions options;
    // The part and strength of `options` as the audio thread reads them (the Live path): published
    // by the message thread wherever `options` changes.
    std::atomic<std::int32_t> livePart { 0 };
    std::atomic<std::int32_t> liveStrength { 2 };
    std::int32_t quality = 1;
    std::atomic<bool> sourceReady { false };
    std::atomic<double> sourceStart { 0.0 };
    // Changes whenever the session takes up another song (importFile, restoreState) or none (reset):
    // the standalone transport then starts again at 0. The message thread writes, the audio thread reads.
    std::atomic<std::uint32_t> songNumber { 0 };
    PublishedSlot<const StemSource> source;
    PublishedSlot<const ScopeMask> scopeMask;
    std::unique_ptr<AnalysisJob> job;
    std::unique_ptr<OwnedJob> importJob;
    /** The import that is reading: the chosen file and the new folder its "source.wav" goes into;
        both empty while none is. */
    struct Import
    {
        juce::File file;
        juce::File folder;
    };
    Import importing;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<std::atomic<float>> importProgress = std::make_shared<std::atomic<float>> (0.0f);
    // Capture of host playback.
    std::atomic<std::int32_t> captureState { 0 };
    std::atomic<std::int32_t> endReason { 0 };
    double stallLimitSeconds = 300.0;
    std::atomic<double> hostRate { 44100.0 };   // written on the host's thread, read on the message thread
    double captureRate = 44100.0;
    juce::TimeSliceThread captureThread { "Sonavel capture" };
    std::unique_ptr<SourceFileWriter> takeFile;   // the take's file until it is complete; outlives `writer`
    std::unique_ptr<TakeWriter> writer;
    juce::SpinLock writerLock;
    std::atomic<bool> restartCapture { false };
    std::atomic<std::int64_t> captureStart { 0 };
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<std::uint32_t> lastAudioMs { 0 };
    std::int64_t lastPosition = 0;
    std::int64_t nextPosition = 0;
    std::atomic<float> inputLevel { 0.0f };

private:
    /** The outcome the import thread posts to the message thread. */
    struct ImportOutcome
    {
        bool ok = false;
        bool cancelled = false;  // stopped part-way; nothing is posted
        juce::String message;    // with its error code; empty on success
        juce::File folder;
        int channels = 0;
    };

    void timerCallback() override;

    void startJob (AnalysisJob::ResultCallback onResult, double seconds, double rate);
    void analysisFinished (const AnalysisJob::Result& result);
    void takeAnalysisFinished (const AnalysisJob::Result& result, int index, const juce::String& key);
    void watchEngine();
    void captureTick();
    void queueNewTake (int index);
    std::int32_t restingStatus() const;
    void restoreStandalone (const juce::ValueTree& tree);
    void restoreTakes (const juce::ValueTree& tree);
    void restoreLegacyTake (const juce::ValueTree& tree);
    void adoptInstance (const juce::String& saved);

    void removeOwnerlessTracksFolders();
    /** Takes the lock of tracksFolder() before anything is made in it, and returns that folder. */
    juce::File claimTracksFolder();
    juce::StringArray foldersToHold() const;
    void holdOnly (const juce::StringArray& folders);
    void stopImport();
    /** Stops the import that is reading, if any, and deletes the folder it was reading into. */
    void dropImport();
    /** The chosen file can't be imported, as its headers tell: the import is logged as failed and the
        error shown over whatever the session holds; nothing that runs is stopped. */
    void refuseImport (const ImportOutcome& refused);
    void startImportJob();
    void importCompleted (const ImportOutcome& outcome);
    void takeUpImport (std::shared_ptr<const StemSource> opened);
    void importFailed (const juce::String& message);
    void showImportError (const juce::String& message);
    /** What `status` shows for the song held when nothing new happens to it: the running analysis or
        capture, else its source. */
    std::int32_t statusOfWhatIsHeld() const;
    /** ready, takeReady or idle, from what is published (standalone) or the takes (plug-in). */
    std::int32_t sourceStatus() const;
    void publishNewestRawTake();
    void publishSource (std::shared_ptr<const StemSource> next);
    void bumpChangeCounter();
    void publishLiveOptions() noexcept;

    /** The refusal of `file` by its headers (201: no format reads it; 202: they claim less than half
        a second), or none when they let it be imported. Light enough for the message thread. */
    static std::optional<ImportOutcome> refusalByHeaders (const juce::File& file);
    static ImportOutcome convert (const juce::File& file, const juce::File& destination, const std::atomic<bool>& cancel,
                                  const std::atomic<bool>& alive, std::atomic<float>& progress);
};

} // namespace rev
