/*
 * Presents the plug-in's ARA side to the editor as one model. Calls go to the processor in
 * renderer mode, to the scene and clips of a whole track in track mode, and otherwise to the
 * single clip being followed. The host may destroy its regions and modifications at any time, so
 * the bare pointers kept here are looked up in the document again before they are used. The timer
 * callback follows a region, keeps the preview's copy of the scene current and, in track scope,
 * gathers the clips. When these have changed, a background job assembles one source for the track,
 * which the message thread takes if no newer refresh has begun.
 */
#include "ui/AraModel.h"

#include "app/OwnedJob.h"
#include "ara/SonavelAudioModification.h"
#include "ara/SonavelAudioSource.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"
#include "live/RtModelFiles.h"
#include "processor/SonavelProcessor.h"
#include "roomengine/RoomEngine.h"
#include "scene/PartParam.h"
#include "ui/ViewClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace rev::ui
{
namespace
{
// The two factors weight the counters that getChangeStamp folds into one number.
constexpr std::uint32_t followStampFactor = 7919;
constexpr std::uint32_t controllerStampFactor = 31;
constexpr int previewBlockSize = 512;
constexpr double previewRate = 48000.0;
constexpr double defaultRate = 44100.0;
constexpr int maxStrength = 3;
constexpr int maxPart = kStemCount - 1;
constexpr int allParts = 63;
constexpr int preDelayRow = 5;
// Reading fills the first 5 % of a source's progress and processing the other 95 %. The two must
// add up to 1, or the bar would end short of full or beyond it.
constexpr float readShare = 0.05f;
constexpr float stretchShare = 0.95f;

/** Between the parts of a track label: a middle dot with two blanks on each side. */
juce::String separator()
{
    // juce::String reads a plain char literal as ASCII, so the two-byte dot has to be marked as
    // UTF-8.
    return juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
}

// The host decides which ARA roles an instance gets, so each is asked in turn. The result is null
// when the instance has none of them.
ara::DocumentController* documentControllerOf (SonavelProcessor& processor)
{
    if (auto* view = processor.getEditorView())
        return &view->getDocumentController();
    if (auto* renderer = processor.getPlaybackRenderer())
        return &renderer->getDocumentController();
    if (auto* renderer = processor.getEditorRenderer())
        return &renderer->getDocumentController();
    return nullptr;
}

/** The region that starts first on the host's timeline; the earlier listed on equal starts. */
ara::PlaybackRegion* earliest (const std::vector<ara::PlaybackRegion*>& regions)
{
    const auto found = std::min_element (regions.begin(), regions.end(), [] (const auto* a, const auto* b)
    {
        return a->getStartInPlayback() < b->getStartInPlayback();
    });
    // An empty list gives the end iterator, which must not be dereferenced.
    return found != regions.end() ? *found : nullptr;
}

/** The first region of the first track that has any. */
template <typename Tracks>
ara::PlaybackRegion* firstRegionOf (const Tracks& tracks)
{
    for (const auto& track : tracks)
        if (! track->getPlaybackRegions().empty())
            return track->getPlaybackRegions().front();
    return nullptr;
}

// Reads through the region, so the caller must know that it still exists. Null when the source is
// not a SonavelAudioSource.
SonavelAudioSource* sourceOf (const ara::PlaybackRegion& region)
{
    return dynamic_cast<SonavelAudioSource*> (&region.getAudioModification().getAudioSource());
}

bool isFresh (std::uint32_t stampMs)
{
    // A stamp of 0 means that nothing has been reported yet, whatever the counter says.
    return stampMs != 0 && ViewClock::counterMs() - stampMs < AraModel::reportFreshMs;
}

float readProgressOf (const SonavelAudioSource& source)
{
    const auto task = SonavelDocumentController::taskOf (source);
    return task != nullptr ? task->progress.load() : 0.0f;
}

float sourceProgressOf (SonavelAudioSource& source)
{
    // Without a job the current stretch counts as not begun, so the progress stays at what the
    // finished stretches give.
    auto* job = source.analysisJob.get();
    return AraModel::sourceProgress (source.state.load(), source.doneCount, source.queuedCount,
                                     job != nullptr ? job->smoothedProgress() : 0.0f, readProgressOf (source));
}

bool needsReading (const SonavelAudioSource& source)
{
    // Relies on the order of the state values: those below Ready have not been read. A source with
    // nothing pending is left out, so one that nobody asked to process does not make the track
    // look busy.
    return source.state.load() < SonavelAudioSource::Ready && ! source.pending.empty();
}

bool hasProcessedStretches (const SonavelAudioSource* source)
{
    return source != nullptr && ! source->stretches.empty();
}

double elapsedSecondsOf (const AnalysisJob& job)
{
    // A startMs of 0 means the job has not set its start time; subtracting it would give the
    // counter's whole value.
    return job.startMs != 0 ? static_cast<double> (ViewClock::counterMs() - job.startMs) / 1000.0 : 0.0;
}

std::int64_t roundedFrames (double seconds, double rate)
{
    return static_cast<std::int64_t> (std::llround (seconds * rate)); // halves away from zero
}

Model::Ranges rangesOf (const std::shared_ptr<const ScopeMask>& mask)
{
    Model::Ranges ranges;
    if (mask != nullptr)
        for (const auto& range : mask->ranges)
            ranges.emplace_back (range.start, range.end);
    return ranges;
}
} // namespace

/** What the refresh job assembles: copies of the clips' published sources, placed on the track. */
struct AraModel::RefreshInput
{
    // Positions in both lists are frames from the start of the track at the rate below, not frames
    // of the sources.
    std::vector<StemSource::Stretch> clipPieces;
    std::vector<StemSource::Stretch> stretchPieces;
    double rate = defaultRate;
    std::int64_t length = 0;
    juce::File folder;   // the first clip's source's, which names the track source
};

AraModel::AraModel (SonavelProcessor& p)
    : aliveToken (std::make_shared<std::atomic<bool>> (true)), processor (p), processorEdits (p), processorModel (p)
{
    view = processor.getEditorView();
    if (view != nullptr)
        view->addListener (*this);
    // Both pointers are kept: lookups in the document work with whatever controller the host has,
    // while scenes, settings and processing need the plug-in's own class and are skipped when the
    // cast gives null. They must be set before followInitialRegion, which uses them.
    hostController = documentControllerOf (processor);
    controller = dynamic_cast<SonavelDocumentController*> (hostController);
    followInitialRegion();
}

AraModel::~AraModel()
{
    // A finished refresh may still be waiting in the message queue. Clearing the flag first makes
    // that call return without touching this object.
    aliveToken->store (false);
    // The job's function holds this, so the job is ended while the members still exist.
    if (refreshJob != nullptr)
        refreshJob->stop();
    refreshJob.reset();
    if (view != nullptr)
        view->removeListener (*this);
    // The engine has a bare pointer to previewScene and must go before it.
    previewEngine.reset();
    previewScene.reset();
    aliveToken.reset();
    trackSource.reset();
    clipSignature = {};
    clips.clear();
    stopTimer();
}

//==============================================================================
bool AraModel::rendererMode() const
{
    // While this holds, the scene, the undo history and the output settings come from the
    // processor instead of the document.
    return processor.controllerRef.get() != nullptr;
}

bool AraModel::trackMode() const
{
    // The followed region must still exist, since the track is reached through it. getScene and
    // getUndoHistory depend on this and use presentRegion() without a null check once trackMode()
    // is true.
    return ! rendererMode() && controller != nullptr && controller->hostShape.load() == SonavelProcessor::rendererShape
           && presentRegion() != nullptr;
}

bool AraModel::standalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

bool AraModel::liveAllowed() const
{
    return rendererMode() && processor.hostAllowsLive();
}

// Searches for the address among the regions the document lists and does not read the region
// itself, so the pointer of a destroyed region may be passed.
bool AraModel::inDocument (const ara::PlaybackRegion* region) const
{
    if (region == nullptr || hostController == nullptr)
        return false;
    for (const auto& track : hostController->getDocument().getRegionSequences())
        if (ara::contains (track->getPlaybackRegions(), region))
            return true;
    return false;
}

ara::PlaybackRegion* AraModel::presentRegion() const
{
    // The host may have destroyed the region since it was followed: only a region still listed on a
    // track of the document may be touched.
    if (! inDocument (followedRegion))
        return nullptr;
    // A new region can sit at the address of a destroyed one. A different modification gives that
    // away, and the followed region then counts as gone.
    return &followedRegion->getAudioModification() == followedModification ? followedRegion : nullptr;
}

// Searched for on its own rather than through the region, so a clip's scene can still be reached
// when just its region has been removed. The cast comes after the match because it reads the
// object.
SonavelAudioModification* AraModel::presentModification() const
{
    if (followedModification == nullptr || hostController == nullptr)
        return nullptr;
    for (const auto& source : hostController->getDocument().getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            if (modification.get() == followedModification)
                return dynamic_cast<SonavelAudioModification*> (followedModification);
    return nullptr;
}

SonavelAudioSource* AraModel::followedSource() const
{
    auto* region = presentRegion();
    return region != nullptr ? sourceOf (*region) : nullptr;
}

std::vector<ara::PlaybackRegion*> AraModel::trackRegions() const
{
    // Renderer mode takes the regions the editor renderer shows, the other case those on the
    // followed region's track. Regions no longer in the document are dropped, so callers may read
    // what is returned.
    std::vector<ara::PlaybackRegion*> regions;
    if (rendererMode())
        regions = processor.editorRendererRegions();
    else if (auto* region = presentRegion())
        regions = region->getRegionSequence().getPlaybackRegions();
    regions.erase (std::remove_if (regions.begin(), regions.end(), [this] (auto* each) { return ! inDocument (each); }),
                   regions.end());
    return regions;
}

std::vector<AraModel::Clip> AraModel::liveClips() const
{
    // A region the host destroyed and made again between two refreshes may come back at the same
    // address with another source: the recorded source may be gone, so a clip counts only while its
    // region still plays that source.
    std::vector<Clip> present;
    // The order of the two tests matters: sourceOf reads the region, which is allowed once
    // inDocument has found it.
    for (const auto& clip : clips)
        if (inDocument (clip.region) && sourceOf (*clip.region) == clip.source)
            present.push_back (clip);
    return present;
}

// Clips can share a source. Listing it once, in the order of first use, keeps it from being
// processed, reset or counted twice.
std::vector<SonavelAudioSource*> AraModel::distinctSources (const std::vector<Clip>& list)
{
    std::vector<SonavelAudioSource*> sources;
    for (const auto& clip : list)
        if (std::find (sources.begin(), sources.end(), clip.source) == sources.end())
            sources.push_back (clip.source);
    return sources;
}

std::vector<SonavelAudioSource*> AraModel::scopeSources() const
{
    if (trackScope())
        return distinctSources (liveClips());
    if (auto* source = followedSource())
        return { source };
    return {};
}

//==============================================================================
SourceScene* AraModel::getScene()
{
    if (rendererMode())
        return processorEdits.getScene();
    if (trackMode())
        return controller->sceneFor (presentRegion()->getRegionSequence());
    auto* modification = presentModification();
    return modification != nullptr ? &modification->scene : nullptr;
}

// Makes the same choice as getScene, so an undo step is recorded in the history that belongs to
// the edited scene.
UndoHistory* AraModel::getUndoHistory()
{
    if (rendererMode())
        return processorEdits.getUndoHistory();
    if (trackMode())
        return &controller->undoHistoryFor (presentRegion()->getRegionSequence());
    auto* modification = presentModification();
    return modification != nullptr ? &modification->undoHistory : nullptr;
}

std::shared_ptr<const ShapedIr> AraModel::getRoomIr (int part)
{
    if (previewEngine == nullptr || part < 0 || part > maxPart)
        return nullptr;
    // Picks up edits made since the last tick, so that the engine is asked about the current
    // settings.
    syncPreviewScene();
    return previewEngine->roomIr (part);
}

bool AraModel::isLiveBehind() { return liveAllowed() && processorModel.isLiveBehind(); }
bool AraModel::isLiveTuning() { return liveAllowed() && processorModel.isLiveTuning(); }

void AraModel::cancel()
{
    if (controller != nullptr)
        for (auto* source : scopeSources())
            controller->cancelSource (source);
}

void AraModel::resetAnalysis()
{
    if (controller != nullptr)
        for (auto* source : scopeSources())
            controller->recheckSource (source);
}

// Shows the options that existing results were made with, taken from the first source in scope
// that has any. With no results it shows the controller's current options. Both ways single is
// switched on.
ProcessOptions AraModel::getProcessOptions()
{
    ProcessOptions base;
    if (controller != nullptr)
        base = controller->currentOptions();
    base.single = true;

    const SonavelAudioSource* processed = nullptr;
    if (trackScope())
    {
        const auto sources = distinctSources (liveClips());
        const auto found = std::find_if (sources.begin(), sources.end(), hasProcessedStretches);
        processed = found != sources.end() ? *found : nullptr;
    }
    else if (auto* source = followedSource(); hasProcessedStretches (source))
    {
        processed = source;
    }
    if (processed == nullptr)
        return base;
    auto options = processed->options;
    options.single = true;
    return options;
}

void AraModel::process (const ProcessOptions& options)
{
    if (controller == nullptr)
        return;
    if (trackScope())
        processSelection (options);
    else
        controller->processSelection (followedSource(), options, {}, false);
}

juce::String AraModel::processSelection (const ProcessOptions& options)
{
    const auto present = liveClips();
    if (controller == nullptr || present.empty())
        return "Add a clip to this track to process it.";

    // Ranges are grouped by source, so the controller gets one call per source even when several
    // clips play parts of it.
    std::vector<std::pair<SonavelAudioSource*, std::vector<TimeRange>>> bySource;
    for (auto* source : distinctSources (present))
        bySource.push_back ({ source, {} });
    for (const auto& clip : present)
    {
        // The loop above made an entry for each clip's source, so the search finds one. A clip of
        // 4 s that starts 10 s into its source adds the range 10 to 14; a negative duration counts
        // as 0.
        auto& entry = *std::find_if (bySource.begin(), bySource.end(), [&] (const auto& each) { return each.first == clip.source; });
        entry.second.push_back ({ clip.sourceOffset, clip.sourceOffset + std::max (clip.duration, 0.0) });
    }

    // An empty message counts as a start. One started source is enough for the whole call to
    // succeed.
    int started = 0;
    for (const auto& [source, ranges] : bySource)
        if (controller->processSelection (source, options, ranges, false).isEmpty())
            ++started;
    return started > 0 ? juce::String()
                       : juce::String ("Everything on this track is processed already. Select part of the waveform to process it again.");
}

juce::String AraModel::processAgain (double startSeconds, double endSeconds)
{
    if (controller == nullptr)
        return {};
    const auto options = getProcessAllOptions();
    if (! trackScope())
    {
        // Equal start and end mean that nothing is selected, and the clip is then passed on
        // without ranges.
        const bool selected = startSeconds != endSeconds;
        std::vector<TimeRange> ranges;
        if (selected)
            ranges.push_back ({ startSeconds, endSeconds });
        return controller->processSelection (followedSource(), options, ranges, selected);
    }
    if (endSeconds - startSeconds <= 0.0)
        return processSelection (options);

    // Unlike in processSelection, a source gets an entry here when the selection cuts one of its
    // clips, so untouched sources are left alone.
    std::vector<std::pair<SonavelAudioSource*, std::vector<TimeRange>>> bySource;
    for (const auto& clip : liveClips())
    {
        // Turns track time into source time. With the track starting at 5 s, a clip at 15 s that
        // lasts 8 s and starts 2 s into its source covers 10 to 18. A selection from 12 to 30 is
        // cut to 12 to 18 and becomes 4 to 10 in the source.
        const double from = clip.start - trackStart;
        const double lo = std::max (from, startSeconds);
        // The outer max makes the range empty instead of negative when the clip lies outside the
        // selection, and the next test skips it.
        const double hi = std::max (std::min (from + std::max (clip.duration, 0.0), endSeconds), lo);
        if (hi - lo <= 0.0)
            continue;
        auto entry = std::find_if (bySource.begin(), bySource.end(), [&] (const auto& each) { return each.first == clip.source; });
        if (entry == bySource.end())
            entry = bySource.insert (bySource.end(), { clip.source, {} });
        entry->second.push_back ({ lo - from + clip.sourceOffset, hi - from + clip.sourceOffset });
    }
    if (bySource.empty())
        return "Select part of a clip on this track to process it.";

    // Success needs one started source; if all refuse, the last reason is shown.
    int started = 0;
    juce::String lastMessage;
    for (const auto& [source, ranges] : bySource)
    {
        const auto message = controller->processSelection (source, options, ranges, true);
        if (message.isEmpty())
            ++started;
        else
            lastMessage = message;
    }
    return started > 0 ? juce::String() : lastMessage;
}

double AraModel::getDurationSeconds()
{
    if (trackScope())
        return trackEnd - trackStart;
    const auto* source = followedSource();
    // A rate of 0 would make the division below meaningless, so such a source has no duration.
    if (source == nullptr || source->getSampleRate() <= 0.0)
        return 0.0;
    return static_cast<double> (source->getSampleCount()) / source->getSampleRate();
}

double AraModel::getSampleRate()
{
    if (trackScope())
        return trackRate;
    const auto* source = followedSource();
    return source != nullptr ? source->getSampleRate() : defaultRate;
}

ProcessOptions AraModel::getProcessAllOptions()
{
    return getMode() == modeStudio ? Model::getProcessAllOptions() : processorModel.getProcessAllOptions();
}

// In studio mode a choice is a field of the process options, in a live mode a value of the
// processor's model. The member pointers let strength and track kind share this decision.
int AraModel::processChoice (std::int32_t ProcessOptions::*field, int (ProcessorModel::*live)())
{
    return getMode() == modeStudio ? getProcessOptions().*field : (processorModel.*live)();
}

void AraModel::setProcessChoice (std::int32_t ProcessOptions::*field, int value, void (ProcessorModel::*live) (int))
{
    if (getMode() != modeStudio)
    {
        (processorModel.*live) (value);
        return;
    }
    // Starts from the options in force, so that the fields not being set keep their values.
    auto options = getProcessAllOptions();
    options.*field = value;
    applyOptions (options);
}

int AraModel::getStrength() { return processChoice (&ProcessOptions::strength, &ProcessorModel::getStrength); }
int AraModel::getTrackKind() { return processChoice (&ProcessOptions::stem, &ProcessorModel::getTrackKind); }

void AraModel::setStrength (int strength)
{
    setProcessChoice (&ProcessOptions::strength, std::clamp (strength, 0, maxStrength), &ProcessorModel::setStrength);
}

void AraModel::setTrackKind (int kind)
{
    setProcessChoice (&ProcessOptions::stem, std::clamp (kind, 0, maxPart), &ProcessorModel::setTrackKind);
}

void AraModel::applyOptions (const ProcessOptions& options)
{
    if (controller == nullptr)
        return;
    if (trackScope())
    {
        // Tells whether a source with results took the options. If one did, the call with null at
        // the end is skipped.
        bool stepped = false;
        for (auto* source : distinctSources (liveClips()))
            if (hasProcessedStretches (source))
            {
                controller->applyOptions (source, options);
                stepped = true;
            }
        if (stepped)
            return;
    }
    else if (auto* source = followedSource(); hasProcessedStretches (source))
    {
        controller->applyOptions (source, options);
        return;
    }
    controller->applyOptions (nullptr, options); // stores them and counts the change
}

int AraModel::getMode()
{
    // The session's quality serves as the mode number. Where live is not allowed the answer is
    // studio, and setMode does nothing.
    if (liveAllowed())
        return static_cast<int> (processor.session.quality);
    return modeStudio;
}

void AraModel::setMode (int mode)
{
    if (liveAllowed())
        processorModel.setMode (mode);
}

bool AraModel::isLiveAvailable()
{
    if (! isRtModelInstalled() || ! rendererMode() || standalone())
        return false;
    // An instance bound to ARA also needs a host that streams audio; an unbound one has no such
    // condition.
    return processor.isBoundToARA() ? processor.hostStreams : true;
}

bool AraModel::isLiveXHighAvailable()
{
    return liveAllowed() && processorModel.isLiveXHighAvailable();
}

Model::Ranges AraModel::getProcessedRanges()
{
    if (! trackScope())
    {
        auto* source = followedSource();
        return source != nullptr ? rangesOf (source->maskSlot.current()) : Ranges {};
    }
    // A source's mask covers more than its clip may play, so it is cut to each clip's part and
    // moved to track time. With the track starting at 5 s, a clip at 15 s playing 10 to 14 of its
    // source and a mask of 12 to 20 give 12 to 14. Clips that share a source each get their own
    // ranges.
    Ranges ranges;
    for (const auto& clip : liveClips())
    {
        const double from = clip.sourceOffset;
        const double to = clip.sourceOffset + std::max (clip.duration, 0.0);
        for (const auto& [start, end] : rangesOf (clip.source->maskSlot.current()))
        {
            const double lo = std::max (start, from);
            const double hi = std::min (end, to);
            if (hi > lo)
                ranges.emplace_back (clip.start + (lo - from) - trackStart, clip.start + (hi - from) - trackStart);
        }
    }
    return ranges;
}

bool AraModel::canSeek()
{
    if (controller == nullptr || controller->playbackController() == nullptr)
        return false;
    return trackScope() ? ! liveClips().empty() : presentRegion() != nullptr;
}

void AraModel::seek (double seconds)
{
    auto* transport = controller != nullptr ? controller->playbackController() : nullptr;
    if (transport == nullptr)
        return;
    // In track scope the seconds count from the start of the first clip.
    double target = seconds + trackStart;
    if (! trackScope())
    {
        auto* region = presentRegion();
        if (region == nullptr)
            return;
        // The inverse of getPlayheadSeconds: a region that starts at 3 s in its modification and
        // 20 s on the timeline turns 5 s into 22 s.
        target = seconds - region->getStartInModification() + region->getStartInPlayback();
    }
    // Keeps the host from being sent to a place before the start of its timeline.
    const double position = std::max (target, 0.0);
    // During playback the move is made between a stop and a start request. With the transport at
    // rest just the position is set, so seeking does not start playback.
    if (hostPlayhead().first)
    {
        transport->requestStopPlayback();
        transport->requestSetPlaybackPosition (position);
        transport->requestStartPlayback();
    }
    else
    {
        transport->requestSetPlaybackPosition (position);
    }
}

juce::StringArray AraModel::getOwnCacheFolders()
{
    juce::StringArray folders;
    for (auto* source : distinctSources (liveClips()))
    {
        for (const auto& stretch : source->stretches)
            folders.add (stretch.folder);
        // A job's folder is not among the stretches while it runs, so it is added separately, and
        // just while the source is processing.
        if (source->state.load() == SonavelAudioSource::Processing && source->jobFolder.isNotEmpty())
            folders.add (source->jobFolder);
    }
    return folders;
}

juce::StringArray AraModel::releaseCacheFolders()
{
    // Listed before the resets, so that the answer names the folders the sources held when the
    // call was made.
    const auto folders = getOwnCacheFolders();
    if (controller != nullptr)
        for (auto* source : distinctSources (liveClips()))
            controller->resetSource (source);
    return folders;
}

// Takes the first fresh report: the processor's own, then the controller's playback position, then
// its editor position. When all are stale, track mode answers stopped at the last known place, and
// the other modes fall back on the processor's last values.
std::pair<bool, double> AraModel::hostPlayhead()
{
    if (isFresh (processor.hostReportMs.load()))
        return { processor.isPlaying.load(), processor.hostSeconds.load() };
    if (controller != nullptr)
        for (const auto* report : { &controller->playbackPosition, &controller->editorPosition })
            if (isFresh (report->stampMs.load()))
                return { report->playing.load(), report->seconds.load() };
    if (trackMode())
        return { false, lastPlayhead };
    return { processor.isPlaying.load(), processor.hostSeconds.load() };
}

double AraModel::getPlayheadSeconds()
{
    const double position = hostPlayhead().second;
    // Kept for hostPlayhead, which returns it in track mode once the reports have gone stale.
    lastPlayhead = position;
    // -1 stands for no playhead, here because there is no clip to show it on.
    if (trackScope())
        return liveClips().empty() ? -1.0 : position - trackStart;
    auto* region = presentRegion();
    if (region == nullptr)
        return -1.0;
    return position - region->getStartInPlayback() + region->getStartInModification();
}

bool AraModel::isPlaying()
{
    return hostPlayhead().first;
}

double AraModel::getSourceStartSeconds()
{
    return trackScope() ? trackStart : 0.0;
}

Model::Ranges AraModel::getClipRanges()
{
    Ranges ranges;
    if (! trackScope())
        return ranges;
    for (const auto& clip : liveClips())
    {
        const double start = clip.start - trackStart;
        // A clip with a negative duration becomes an empty range at its start.
        ranges.emplace_back (start, std::max (clip.start + clip.duration - trackStart, start));
    }
    return ranges;
}

Model::Range AraModel::getSelectionRange()
{
    if (trackScope())
        return { 0.0, std::max (trackEnd - trackStart, 0.0) };
    // For a single clip this is the part of the modification that the region plays, in the
    // modification's time, which getPlayheadSeconds uses too.
    if (auto* region = presentRegion())
    {
        const double start = region->getStartInModification();
        return { start, std::max (start + region->getDurationInPlayback(), start) };
    }
    return { 0.0, 0.0 };
}

juce::String AraModel::getTrackLabel()
{
    if (trackScope())
    {
        const auto present = liveClips();
        if (present.empty())
            return {};
        // The label grows outwards from the clip count: the status is appended, then the track's
        // name is put in front, as in "Drums · 3 clips · Reading the track's audio, 1 of 3 clips".
        // A part that is empty brings no separator.
        const auto count = static_cast<int> (present.size());
        auto label = juce::String (count) + (count == 1 ? " clip" : " clips");
        if (const auto status = trackStatusText (present); status.isNotEmpty())
            label += separator() + status;
        if (const auto& name = present.front().region->getRegionSequence().getName(); name.isNotEmpty())
            label = name + separator() + label;
        return label;
    }
    auto* region = presentRegion();
    if (region == nullptr)
        return {};
    juce::String label ("Clip"); // the host names its regions to nobody but itself
    if (const auto& track = region->getRegionSequence().getName(); track.isNotEmpty())
        label += " on " + track;
    return label;
}

//==============================================================================
// The output settings: the processor's parameters in renderer mode, else the document's own.

void AraModel::bumpControllerCount()
{
    // getChangeStamp includes this count, so a changed setting shows up for whoever compares
    // stamps.
    if (controller != nullptr)
        controller->changeCount.fetch_add (1);
}

// The fallback is what a model without a controller shows, such as 0 dB of gain or a limiter that
// is on.
template <typename T>
T AraModel::outputSetting (std::atomic<T> SonavelDocumentController::*field, T (ProcessorModel::*get)(), T fallback)
{
    if (rendererMode())
        return (processorModel.*get)();
    return controller != nullptr ? (controller->*field).load() : fallback;
}

template <typename T>
void AraModel::setOutputSetting (std::atomic<T> SonavelDocumentController::*field, void (ProcessorModel::*set)(T), T value)
{
    if (rendererMode())
        (processorModel.*set) (value);
    else if (controller != nullptr)
        (controller->*field).store (value);
    // Counted in both modes, since the stamp reads the controller's count whichever side holds the
    // setting.
    bumpControllerCount();
}

bool AraModel::getCompare() { return outputSetting (&SonavelDocumentController::compare, &ProcessorModel::getCompare, false); }
void AraModel::setCompare (bool on) { setOutputSetting (&SonavelDocumentController::compare, &ProcessorModel::setCompare, on); }

float AraModel::getOutputGain()
{
    return outputSetting (&SonavelDocumentController::outputGainDb, &ProcessorModel::getOutputGain, 0.0f);
}

void AraModel::setOutputGain (float gainDb)
{
    setOutputSetting (&SonavelDocumentController::outputGainDb, &ProcessorModel::setOutputGain, gainDb);
}

float AraModel::getOriginalTrim()
{
    return outputSetting (&SonavelDocumentController::originalTrimDb, &ProcessorModel::getOriginalTrim, 0.0f);
}

void AraModel::setOriginalTrim (float trimDb)
{
    setOutputSetting (&SonavelDocumentController::originalTrimDb, &ProcessorModel::setOriginalTrim, trimDb);
}

bool AraModel::getLimiterOn() { return outputSetting (&SonavelDocumentController::limiterOn, &ProcessorModel::getLimiterOn, true); }
void AraModel::setLimiterOn (bool on) { setOutputSetting (&SonavelDocumentController::limiterOn, &ProcessorModel::setLimiterOn, on); }

float AraModel::takeLimiterGain()
{
    if (rendererMode())
        return processorModel.takeLimiterGain();
    // Taking the value leaves 2 in its place, which is also the answer without a controller. Each
    // call thus covers what was stored since the one before.
    return controller != nullptr ? controller->limiterGain.exchange (2.0f) : 2.0f;
}

//==============================================================================
void AraModel::markEdited()
{
    // The host is not told here. timerCallback does that notifyTick ticks after the first edit, so
    // the many small steps of a drag become a few notifications.
    editFlag = true;
}

void AraModel::beginPartParamGesture (int part, int row)
{
    if (rendererMode())
        processorEdits.beginPartParamGesture (part, row);
}

void AraModel::setPartParam (int part, int row, float value)
{
    // The clamped row keeps the table lookup below in bounds; processorEdits gets the row as it
    // came.
    const int clampedRow = juce::jlimit (0, kPartParamCount - 1, row);
    if (rendererMode())
        processorEdits.setPartParam (part, row, value);
    else if (auto* scene = getScene())
        scene->setValue (part, clampedRow, value);
    // While a control is moved, just the pre-delay and the rows marked reshape count as edits. The
    // others are marked when the gesture ends.
    if (clampedRow == preDelayRow || kPartParams[static_cast<std::size_t> (clampedRow)].reshape)
        markEdited();
}

void AraModel::endPartParamGesture (int part, int row)
{
    if (rendererMode())
        processorEdits.endPartParamGesture (part, row);
    markEdited();
}

void AraModel::setPartRoom (int part, const juce::String& roomId)
{
    auto* scene = getScene();
    if (scene == nullptr)
        return;
    scene->setRoomId (part, roomId);
    markEdited();
    notifyHost();
}

void AraModel::setPartEq (int part, const Eq& bands, WhichEq which)
{
    auto* scene = getScene();
    if (scene == nullptr)
        return;
    if (which == WhichEq::room)
        scene->setRoomEq (part, bands);
    else
        scene->setPartEq (part, bands);
    markEdited();
    notifyHost();
}

void AraModel::setPartPresetName (int part, const juce::String& name)
{
    auto* scene = getScene();
    if (scene == nullptr)
        return;
    // A name alone does not alter the sound, so no edit is marked and the clips' content is not
    // reported as changed.
    scene->setPresetName (part, name);
    notifyHost();
}

void AraModel::notifyHost()
{
    if (rendererMode())
        processorModel.notifyHost();
}

std::int32_t AraModel::getChangeStamp()
{
    // Folds three counters into one number to compare: counts of 2, 5 and 1 give 62 + 5 + 7919 =
    // 7986. The factors make it unlikely that changes cancel out, as when the newly followed
    // clip's scene has a lower count. The sum is unsigned because it may wrap.
    const auto* scene = getScene();
    const auto stamp = static_cast<std::uint32_t> (controller != nullptr ? controller->changeCount.load() : 0) * controllerStampFactor
                       + static_cast<std::uint32_t> (scene != nullptr ? scene->changeCount.load() : 0)
                       + static_cast<std::uint32_t> (followCount) * followStampFactor;
    return static_cast<int> (stamp);
}

//==============================================================================
ara::PlaybackRegion* AraModel::pickFromSelection (const std::vector<ara::PlaybackRegion*>& regions)
{
    // In renderer mode a selected region must also be among those the editor renderer shows.
    // Otherwise being in the document is enough.
    const bool onlyShown = rendererMode();
    const auto shown = onlyShown ? processor.editorRendererRegions() : std::vector<ara::PlaybackRegion*> {};
    // The view keeps the last selection it was told, which may name regions removed since.
    for (auto* region : regions)
        if (inDocument (region) && (! onlyShown || ara::contains (shown, region)))
            return region;
    return nullptr;
}

void AraModel::onNewSelection (const ara::ViewSelection& selection)
{
    // A selection without a usable region leaves the followed one in place.
    if (auto* region = pickFromSelection (selection.playbackRegions))
        followRegion (region);
}

void AraModel::followInitialRegion()
{
    // Goes from the closest hint to the widest: the regions this instance renders, then the
    // editor's selected regions or tracks, then the document's first region. Each step runs if the
    // ones before found nothing. It may still end empty-handed, and timerCallback then tries
    // again.
    auto* region = rendererMode() ? earliest (processor.editorRendererRegions()) : nullptr;
    if (region == nullptr)
        if (auto* playback = processor.getPlaybackRenderer(); playback != nullptr && ! playback->getPlaybackRegions().empty())
            region = playback->getPlaybackRegions().front();
    if (region == nullptr)
        if (auto* editor = processor.getEditorRenderer())
            region = ! editor->getSelectedPlaybackRegions().empty() ? editor->getSelectedPlaybackRegions().front()
                                                                    : firstRegionOf (editor->getSelectedRegionSequences());
    if (region == nullptr && hostController != nullptr)
        region = firstRegionOf (hostController->getDocument().getRegionSequences());
    if (region != nullptr)
        followRegion (region);
}

void AraModel::followRegion (ara::PlaybackRegion* region)
{
    // A region at the address of one the host destroyed is another region.
    if (region == followedRegion && (region == nullptr || presentRegion() == region))
        return;
    // A region the document does not list is refused, and the one followed so far stays.
    if (region != nullptr && ! inDocument (region))
        return;
    // A step the user left open belongs to the clip being left; once another clip is followed
    // nothing would close it.
    if (auto* previous = presentModification(); previous != nullptr && previous->undoHistory.isStepOpen())
        previous->undoHistory.closeOpenStep (previous->scene);
    // From here on presentModification() means the new clip, which is why the open step was closed
    // above. The preview comes after the assignment because it takes its scene from getScene, and
    // the raised count makes the change stamp differ.
    followedRegion = region;
    followedModification = region != nullptr ? &region->getAudioModification() : nullptr;
    rebuildPreviewEngine();
    ++followCount;
}

void AraModel::rebuildPreviewEngine()
{
    // The engine points to the scene, so it is let go first.
    previewEngine.reset();
    previewScene.reset();
    if (getScene() == nullptr)
        return;
    // The engine shapes a copy: the render thread must never read a clip's or a track's scene that
    // the host destroys before the next tick drops it.
    previewScene = std::make_unique<SourceScene>();
    // Forces the copy in the next line even if the new scene's count equals the last one seen. The
    // engine is made after it and so starts on a filled scene.
    previewSeen = -1;
    syncPreviewScene();
    previewEngine = std::make_unique<RoomEngine> (previewScene.get());
    previewEngine->prepare (previewBlockSize, previewRate);
}

void AraModel::syncPreviewScene()
{
    const auto* scene = getScene();
    if (previewScene == nullptr || scene == nullptr)
        return;
    // Read before the copy is made: an edit that arrives during the copy leaves a higher count,
    // and the next call copies again.
    const auto count = scene->changeCount.load();
    if (count == previewSeen)
        return;
    previewSeen = count;
    previewScene->applyTree (scene->toTree());
}

//==============================================================================
void AraModel::timerCallback()
{
    // Letting go of a vanished region first allows the next test to find another one in the same
    // tick.
    if (followedRegion != nullptr && presentRegion() == nullptr)
        followRegion (nullptr);
    if (followedRegion == nullptr)
        followInitialRegion();
    syncPreviewScene();

    if (trackScope())
    {
        refreshTrack();
        if (editFlag && ++editTicks >= notifyTick)
        {
            editFlag = false;
            editTicks = 0;
            // Each live clip of the track is reported, because an edit in this scope is not tied
            // to the followed clip.
            for (const auto& clip : liveClips())
                clip.region->notifyContentChanged (ara::ContentUpdateScopes::samplesOnly(), true);
        }
        return;
    }

    // Tried again on each tick until the source leaves Idle. It waits for the transport to stop
    // and for the host to allow access to the samples.
    auto* source = followedSource();
    if (controller != nullptr && source != nullptr && ! hostPlayhead().first
        && source->state.load() == SonavelAudioSource::Idle && source->isSampleAccessEnabled())
        controller->readHostAudio (*source);

    if (editFlag && ++editTicks >= notifyTick)
    {
        editFlag = false;
        editTicks = 0;
        // A modification can be played by several regions, which share its scene, so all of them
        // are reported.
        if (auto* modification = presentModification())
            for (const auto& region : modification->getPlaybackRegions())
                region->notifyContentChanged (ara::ContentUpdateScopes::samplesOnly(), true);
    }
}

void AraModel::refreshTrack()
{
    std::vector<Clip> made;
    for (auto* region : trackRegions())
        if (auto* source = sourceOf (*region))
            made.push_back ({ region, source, region->getStartInPlayback(), region->getDurationInPlayback(),
                              region->getStartInModification() });
    std::sort (made.begin(), made.end(), [] (const Clip& a, const Clip& b) { return a.start < b.start; });

    // A text fingerprint of what the assembled track depends on: each region's address and
    // placement, and its source's change count and state. While it stays the same no job is
    // started; otherwise each tick would assemble the track anew.
    juce::String signature;
    for (const auto& clip : made)
        signature << juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<std::uintptr_t> (clip.region)))
                  << ":" << juce::String (clip.start) << ":" << juce::String (clip.duration) << ":"
                  << juce::String (clip.sourceOffset) << ":" << juce::String (clip.source->stemSlot.changeCount()) << ":"
                  << juce::String (clip.source->state.load()) << ";";

    // The clips and the track's bounds are replaced on each tick, even when the signature has not
    // changed.
    clips = std::move (made);
    trackStart = clips.empty() ? 0.0 : clips.front().start;
    trackEnd = 0.0;
    // The clips are sorted by start, but the last to start need not be the last to end: clips at 0
    // to 10 and 2 to 5 end at 10.
    for (const auto& clip : clips)
        trackEnd = std::max (trackEnd, clip.start + clip.duration);
    // The first clip sets the track's rate; startRefresh leaves out clips whose source has another
    // one.
    trackRate = clips.empty() ? defaultRate : clips.front().source->getSampleRate();

    if (signature == clipSignature)
        return;
    clipSignature = signature;
    // Raised before the job starts, so that results of earlier jobs no longer match and
    // takeRefresh drops them.
    ++refreshGeneration;
    startRefresh();
}

void AraModel::startRefresh()
{
    auto input = std::make_shared<RefreshInput>();
    input->rate = trackRate;
    // Rounded up so that a last partial frame still has room.
    input->length = static_cast<std::int64_t> (std::ceil ((trackEnd - trackStart) * trackRate));
    for (const auto& clip : clips)
    {
        // A source that is not published yet is left out for now. When it has been read its state
        // changes, the signature with it, and another refresh follows.
        auto published = clip.source->stemSlot.current();
        if (published == nullptr || ! StemSource::sameRate (clip.source->getSampleRate(), trackRate))
            continue;
        if (input->folder == juce::File())
            input->folder = published->folder;
        const double placed = clip.start - trackStart;
        // The track frame on which the source's frame 0 falls; it may be negative. At 44100 Hz, a
        // clip 10 s into the track that plays its source from 4 s has its origin at 264600 and its
        // start at 441000.
        const auto origin = roundedFrames (placed - clip.sourceOffset, trackRate);
        const auto start = roundedFrames (placed, trackRate);
        const auto end = roundedFrames (placed + clip.duration, trackRate);
        input->clipPieces.push_back ({ published, origin, start, end });
        // Stretches are moved by the same origin and cut to the clip. One that lies outside the
        // clip ends up with its end before its start, and assembleTrack removes it.
        for (const auto& stretch : clip.source->stretches)
            input->stretchPieces.push_back ({ stretch.results, stretch.origin + origin, std::max (stretch.start + origin, start),
                                              std::min (stretch.end + origin, end) });
    }

    // The running job works on outdated input, so it is ended before the next one starts.
    if (refreshJob != nullptr)
        refreshJob->stop();
    refreshJob.reset();

    // Copied for the job, because the message thread may change or destroy the members while it
    // runs.
    const int generation = refreshGeneration;
    const auto token = aliveToken;
    refreshJob = OwnedJob::startOrNull (refreshJobName, [this, input, generation, token] (const std::atomic<bool>& cancel) {
        auto track = assembleTrack (*input, cancel);
        if (cancel.load())
            return;
        // The result changes hands on the message thread. The token is tested before anything else
        // there, since the model may have been destroyed while the call was waiting.
        juce::MessageManager::callAsync ([this, track, generation, token] {
            if (token->load())
                takeRefresh (track, generation);
        });
    });
}

std::shared_ptr<StemSource> AraModel::assembleTrack (RefreshInput& input, const std::atomic<bool>& cancel)
{
    // Runs on the job's thread and works on the input alone, whose lists are moved into the result
    // at the end.
    auto& pieces = input.clipPieces;
    pieces.erase (std::remove_if (pieces.begin(), pieces.end(), [] (const auto& piece) {
        return piece.source == nullptr || piece.end <= piece.start;
    }), pieces.end());
    auto& stretches = input.stretchPieces;
    stretches.erase (std::remove_if (stretches.begin(), stretches.end(), [] (const auto& piece) {
        return piece.source == nullptr || ! piece.source->processed || piece.end <= piece.start;
    }), stretches.end());
    // Sorted by start, so that the first stretch below is the earliest on the track.
    std::sort (stretches.begin(), stretches.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    // Null stands for a track with nothing on it. A track whose clips are still unread has a
    // length and gives a source without pieces.
    if (pieces.empty() && input.length < 1)
        return nullptr;

    auto track = std::make_shared<StemSource>();
    track->isTrack = true;
    track->sampleRate = input.rate;
    track->length = input.length;
    track->folder = input.folder;
    if (! stretches.empty())
    {
        // The track can show one set of options, so the earliest stretch supplies rooms, strength
        // and single. The parts present are those found in at least one stretch.
        const auto& first = *stretches.front().source;
        track->rooms = first.rooms;
        track->strength = first.strength;
        track->single = first.single;
        for (const auto& stretch : stretches)
            for (std::size_t part = 0; part < track->present.size(); ++part)
                track->present[part] = track->present[part] || stretch.source->present[part];
        track->processed = true;
    }
    track->clips = std::move (pieces);
    track->stretches = std::move (stretches);
    // startRefresh looks at the same flag afterwards, so a cancelled track is not handed on.
    track->computeEnvelopes (&cancel);
    return track;
}

bool AraModel::isRefreshing() const
{
    return refreshJob != nullptr && refreshJob->isRunning();
}

void AraModel::takeRefresh (std::shared_ptr<StemSource> source, int generation)
{
    // A job that was already posting its result when a newer refresh began would otherwise put an
    // outdated track in place. A null source is taken too and clears the track.
    if (generation == refreshGeneration)
        trackSource = std::move (source);
}

//==============================================================================
float AraModel::sourceProgress (int state, int stretchIndex, int stretchCount, float jobProgress, float readProgress)
{
    switch (state)
    {
        case SonavelAudioSource::Processing:
            // The second of two stretches at half its job gives 1.5 * 0.95 / 2 + 0.05 = 0.7625. A
            // count of 0 is treated as 1 to avoid dividing by zero.
            return (static_cast<float> (stretchIndex) + jobProgress) * stretchShare / static_cast<float> (std::max (stretchCount, 1))
                   + readShare;
        case SonavelAudioSource::Ready: return 1.0f;
        case SonavelAudioSource::Reading: return readProgress * readShare;
        default: return 0.0f;
    }
}

juce::String AraModel::trackStatusText (const std::vector<Clip>& list) const
{
    const auto sources = distinctSources (list);
    // Comes before the count, because reading can't move on until the host allows access to the
    // samples.
    if (std::any_of (sources.begin(), sources.end(), [] (const SonavelAudioSource* source) {
            return source->state.load() == SonavelAudioSource::Idle && ! source->isSampleAccessEnabled();
        }))
        return "Press play once so your DAW shares this track's audio";
    // Counts distinct sources: with three of them and one unread the text says 2 of 3. Once all
    // are read the text is empty.
    const auto unread = std::count_if (sources.begin(), sources.end(), [] (const SonavelAudioSource* source) {
        return source->state.load() < SonavelAudioSource::Ready;
    });
    if (unread == 0)
        return {};
    const auto count = static_cast<int> (sources.size());
    return "Reading the track's audio, " + juce::String (count - static_cast<int> (unread)) + " of " + juce::String (count) + " clips";
}

Model::Status AraModel::getStatus()
{
    return trackScope() ? trackStatus() : clipStatus();
}

Model::Status AraModel::trackStatus()
{
    Status status;
    const auto present = liveClips();
    status.source = trackSource;
    const auto name = present.empty() ? juce::String() : present.front().region->getRegionSequence().getName();
    status.sourceName = name.isNotEmpty() ? name : juce::String ("This track");

    if (present.empty())
    {
        // The hint appears after the track has been empty for emptyTrackMs, so a short gap does
        // not make it flash up. 0 means not empty, hence a counter reading of 0 is stored as 1.
        const auto now = ViewClock::counterMs();
        if (firstEmptyMs == 0)
            firstEmptyMs = std::max<std::uint32_t> (now, 1);
        if (now - firstEmptyMs > emptyTrackMs)
            status.statusText = "Add a clip to this track";
        return status;
    }
    firstEmptyMs = 0;

    SonavelAudioSource* active = nullptr;
    SonavelAudioSource* failedSource = nullptr;
    bool someNeedReading = false;
    float sum = 0.0f;
    int adding = 0;
    for (auto* source : distinctSources (present))
    {
        const int state = source->state.load();
        const bool reading = needsReading (*source);
        someNeedReading = someNeedReading || reading;
        // The first busy source supplies the stage and the times, while the progress is the mean
        // over the busy ones: 0.2 and 0.6 give 0.4. Idle and finished sources are left out of it.
        if (state == SonavelAudioSource::Processing || reading)
        {
            if (active == nullptr)
                active = source;
            sum += sourceProgressOf (*source);
            ++adding;
        }
        if (state == SonavelAudioSource::Failed && failedSource == nullptr)
            failedSource = source;
    }
    // The error text is filled in even while other sources are at work, but the state becomes
    // failed only when none is active.
    if (failedSource != nullptr)
        status.errorText = failedSource->errorText;

    if (active != nullptr)
    {
        status.state = processing;
        status.progress = sum / static_cast<float> (std::max (adding, 1));
        if (auto* job = active->analysisJob.get())
        {
            status.statusText = AnalysisJob::stageLabel (job->stage());
            status.elapsedSeconds = elapsedSecondsOf (*job);
            status.estimatedSeconds = job->estimateSeconds;
            status.remainingSeconds = job->estimateRemaining();
        }
        else if (someNeedReading)
        {
            const auto text = trackStatusText (present);
            status.statusText = text.isNotEmpty() ? text : juce::String ("Reading the track's audio");
        }
        return status;
    }
    // Whether the track is processed is read from the assembled source, so the state changes when
    // the refresh has delivered, not when the last job ends.
    if (status.errorText.isNotEmpty())
        status.state = failed;
    else
        status.state = trackSource != nullptr && trackSource->processed ? processed : readyToProcess;
    return status;
}

Model::Status AraModel::clipStatus()
{
    Status status;
    auto* source = followedSource();
    if (source == nullptr)
    {
        status.statusText = "Select a clip in your DAW";
        return status;
    }
    // May be null, as the test under Ready allows for; the state is then ready to process.
    status.source = source->stemSlot.current();
    const int state = source->state.load();
    switch (state)
    {
        case SonavelAudioSource::Idle: status.state = idle; break;
        case SonavelAudioSource::Reading: status.state = reading; break;
        case SonavelAudioSource::Ready:
            status.state = status.source != nullptr && status.source->processed ? processed : readyToProcess;
            break;
        case SonavelAudioSource::Processing: status.state = processing; break;
        default: status.state = failed; break;
    }
    const auto name = source->getName().value_or (juce::String());
    status.sourceName = name.isNotEmpty() ? name : juce::String ("Clip");
    // While reading, the bar shows the reading alone, from 0 to 1: halfway is 0.5, not the 0.025
    // that sourceProgress would give it as a share of the whole.
    if (state == SonavelAudioSource::Reading)
        status.progress = readProgressOf (*source);
    else if (state == SonavelAudioSource::Processing || state == SonavelAudioSource::Ready)
        status.progress = sourceProgressOf (*source);
    status.errorText = source->errorText;

    // The texts for Idle and Reading take precedence over the stage of a job.
    auto* job = source->analysisJob.get();
    if (state == SonavelAudioSource::Idle)
        status.statusText = source->isSampleAccessEnabled() ? "Reading the clip's audio"
                                                            : "Press play once so your DAW shares this clip's audio";
    else if (state == SonavelAudioSource::Reading)
        status.statusText = "Reading the clip's audio";
    else if (job != nullptr)
        status.statusText = AnalysisJob::stageLabel (job->stage());

    if (job != nullptr)
    {
        status.elapsedSeconds = elapsedSecondsOf (*job);
        status.estimatedSeconds = job->estimateSeconds;
        // A job can still be there when the source is no longer processing. Its elapsed time is
        // shown, but the time left becomes -1.
        status.remainingSeconds = state == SonavelAudioSource::Processing ? job->estimateRemaining() : -1.0;
    }
    return status;
}

} // namespace rev::ui
