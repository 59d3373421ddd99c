/*
 * Connects the view to the processor: getters read its current state, and setters store a value
 * and in most cases tell the host through notifyHost. Changes to the session's options also raise
 * the session counter, which getChangeStamp combines with the scene's counter, so that a view can
 * detect a change by comparing stamps. Part edits pass through the edits member. The calls that
 * take a meter value or a flag also reset it, so a second reader would miss what the first one
 * took.
 */
#include "ui/ProcessorModel.h"

#include "analysis/AnalysisCache.h"
#include "live/RtModelFiles.h"
#include "processor/SonavelProcessor.h"
#include "scene/SourceScene.h"
#include "ui/ViewClock.h"
#include "ui/views/panels/CacheItems.h"

#include <algorithm>

namespace rev::ui
{

namespace
{
// Weighs a session change like 7919 scene changes, so that a few changes of one kind do not give
// the same stamp as a few of the other.
constexpr std::int32_t stampFactor = 7919;
constexpr int maxStrength = 3;
constexpr int maxPart = kStemCount - 1;
constexpr int meterKinds = 3;
constexpr float maxRoomsMixPercent = 200.0f;
constexpr float onValue = 1.0f;
constexpr float offValue = 0.0f;

juce::String stateText (const Session& session, bool fileMode)
{
    switch (session.status.load())
    {
        case Model::idle:
            return fileMode ? "Drop a song or a stem here" : "Press record, then play the track in your DAW";
        case Model::reading: return "Reading " + session.importing.file.getFileNameWithoutExtension();
        case Model::readyToRecord: return "Ready to record. Start playback in your DAW";
        case Model::recording: return "Recording the track";
        case Model::processing:
        {
            // The session may be processing without holding a job; the plain word then stands for
            // the stage. With currentTake 1 of 3 takes, " (take 2 of 3)" follows.
            const auto* job = session.job.get();
            const auto label = job != nullptr ? AnalysisJob::stageLabel (job->stage()) : juce::String ("Processing");
            return label + takeNote (session.currentTake, session.takes.size());
        }
        case Model::processed: return session.name;
        case Model::readyToProcess: return "Ready to process";
        case Model::failed: return session.errorText;
        default: return {};
    }
}

float stateProgress (Session& session)
{
    switch (session.status.load())
    {
        case Model::processed: return 1.0f;
        case Model::processing:
        {
            const float job = session.job != nullptr ? session.job->smoothedProgress() : 0.0f;
            return takeProgress (job, session.currentTake, session.takes.size());
        }
        case Model::reading: return session.importProgress->load();
        default: return 0.0f;
    }
}

void addJobTimes (Model::Status& status, AnalysisJob& job)
{
    // A start of 0 is read as not started and gives 0 seconds instead of the clock's whole count.
    // A remaining time of -1 says that the job's thread is not running, which 0 would confuse with
    // being done.
    status.elapsedSeconds = job.startMs != 0 ? static_cast<double> (ViewClock::counterMs() - job.startMs) / 1000.0 : 0.0;
    status.estimatedSeconds = job.estimateSeconds;
    status.remainingSeconds = job.isThreadRunning() ? job.estimateRemaining() : -1.0;
}

/** True when the two paths name the same folder (paths compare ignoring case). */
bool samePath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// The parent itself counts as inside, and so does a folder at any depth below it.
// releaseCacheFolders relies on this to keep a track folder in which another session still has
// something.
bool anyInside (const juce::StringArray& folders, const juce::File& parent)
{
    for (const auto& folder : folders)
    {
        const juce::File file (folder);
        if (samePath (file, parent) || file.isAChildOf (parent))
            return true;
    }
    return false;
}
} // namespace

juce::String takeNote (int index, int count)
{
    if (count < 2)
        return {};
    return " (take " + juce::String (std::min (count, index + 1)) + " of " + juce::String (count) + ")";
}

float takeProgress (float jobProgress, int index, int count)
{
    if (count < 2)
        return jobProgress;
    // The early return leaves a count of at least 2, so the clamp has a valid range and the
    // division is by more than zero. Half of the second of 4 takes gives (0.5 + 1) / 4 = 0.375.
    return (jobProgress + static_cast<float> (std::clamp (index, 0, count - 1))) / static_cast<float> (count);
}

ProcessorModel::ProcessorModel (SonavelProcessor& p) : processor (p), edits (p)
{
}

//==============================================================================
SourceScene* ProcessorModel::getScene() { return edits.getScene(); }
UndoHistory* ProcessorModel::getUndoHistory() { return edits.getUndoHistory(); }

bool ProcessorModel::isStandalone()
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

bool ProcessorModel::canRecord() { return ! isStandalone(); }
bool ProcessorModel::isInDaw() { return ! isStandalone(); }
bool ProcessorModel::hasOwnTransport() { return isStandalone(); }
bool ProcessorModel::wantsProcessPanel() { return isStandalone(); }
bool ProcessorModel::canMixParts() { return isStandalone(); }

bool ProcessorModel::fileMode() const
{
    // The first test makes the standalone application count even before a song is loaded; the
    // second covers a plug-in, where a default File means that nothing was imported.
    return processor.session.standalone || processor.session.original != juce::File();
}

void ProcessorModel::bumpSessionCounter()
{
    // Needed after every change of the session's options made here: without it getChangeStamp
    // stays the same and a view that compares stamps does not see the change.
    processor.session.changeCounter.fetch_add (1);
}

//==============================================================================
Model::Status ProcessorModel::getStatus()
{
    auto& session = processor.session;
    Status status;
    const auto state = session.status.load();
    // A value outside the known states leaves the record's default state in place; stateText and
    // stateProgress then answer with an empty text and 0.
    if (state >= idle && state <= failed)
        status.state = state;
    status.sourceName = session.name;
    status.statusText = stateText (session, fileMode());
    status.errorText = session.errorText;
    status.progress = stateProgress (session);
    if (session.job != nullptr)
        addJobTimes (status, *session.job);
    status.source = session.source.current();
    // The lower bound of 1 prevents a division by zero while no capture rate is set. 96000 samples
    // at 48000 Hz give 2 seconds.
    status.recordedSeconds = static_cast<double> (session.samplesWritten.load()) / std::max (session.captureRate, 1.0);
    return status;
}

void ProcessorModel::importFile (const juce::File& file) { processor.session.importFile (file); }
void ProcessorModel::resetSession() { processor.session.clear(); }
void ProcessorModel::setRecording (bool start) { processor.session.recordTake (start); }

void ProcessorModel::cancel()
{
    auto& session = processor.session;
    // An import still reading is all a cancel stops then: the song it was to replace stays as it is.
    if (session.cancelImport())
        return;
    session.cancel();
    // Outside file mode no clear follows, so cancelling the analysis of a recording does not go on
    // to discard the session.
    if (fileMode())
        session.clear();
}

ProcessOptions ProcessorModel::getProcessOptions() { return processor.session.options; }

void ProcessorModel::process (const ProcessOptions& options)
{
    processor.session.process (options);
    notifyHost();
}

// Reading and clearing are one atomic step, so an import that finishes in between is not lost.
// Only the first call after it gets true.
bool ProcessorModel::takeSourceReady() { return processor.session.sourceReady.exchange (false); }

int ProcessorModel::getStrength() { return processor.session.options.strength; }

void ProcessorModel::setStrength (int strength)
{
    auto& session = processor.session;
    const int value = std::clamp (strength, 0, maxStrength);
    // Setting the same strength again, also after clamping (5 when 3 is stored), must not start a
    // new analysis; it only notifies the host.
    if (value != session.options.strength)
    {
        session.options.strength = value;
        bumpSessionCounter();
        const bool studioTakes = ! fileMode() && session.quality == modeStudio;
        // Takes that were never analysed do not start an analysis just because the strength moved;
        // one take with a result is enough to run it.
        const bool anyResult = std::any_of (session.takes.begin(), session.takes.end(),
                                            [] (const Session::Take& take) { return ! take.results.empty(); });
        if (studioTakes && anyResult)
            session.process (getProcessAllOptions());
    }
    notifyHost();
}

Model::Ranges ProcessorModel::getProcessedRanges()
{
    if (fileMode())
        return {};
    // The mask is fetched once, so the null test and the loop see the same one even if another is
    // published meanwhile. No mask gives an empty list.
    const auto mask = processor.session.scopeMask.current();
    Ranges ranges;
    if (mask != nullptr)
        for (const auto& range : mask->ranges)
            ranges.emplace_back (range.start, range.end);
    return ranges;
}

juce::StringArray ProcessorModel::getOwnCacheFolders()
{
    return isStandalone() ? juce::StringArray() : processor.session.cacheFolders();
}

juce::StringArray ProcessorModel::releaseCacheFolders()
{
    if (isStandalone())
        return {};
    auto& session = processor.session;
    // The folders are collected before the reset, because afterwards the session can no longer be
    // relied on to name them.
    const auto mine = session.cacheFolders();
    session.reset();

    juce::StringArray others;
    {
        auto& registry = Session::liveSessions();
        // The lock covers the walk over the other sessions and ends with this block, so the path
        // checks below do not hold up the registry.
        const std::lock_guard<std::mutex> held (registry.mutex);
        for (const auto* other : registry.sessions)
            if (other != &session)
                others.addArray (other->cacheFolders());
    }

    // Only a take folder directly inside a cache root's own tracks folder has a track folder that can
    // go whole: a restored take may lie anywhere, under a parent that merely has the same name.
    const auto cacheRoots = AnalysisCache::knownRoots();
    juce::StringArray offered;
    for (const auto& path : mine)
    {
        if (others.contains (path))
            continue;
        const juce::File folder (path);
        const auto parent = folder.getParentDirectory();
        // Two own takes in Tracks/A are offered as the one folder Tracks/A. If another session
        // uses a third take there, the two are offered singly and the track folder stays.
        const bool wholeTrack = isTrackFolderOfAny (cacheRoots, parent) && ! anyInside (others, parent);
        offered.addIfNotAlreadyThere (wholeTrack ? parent.getFullPathName() : path);
    }
    notifyHost();
    return offered;
}

int ProcessorModel::getTrackKind() { return processor.session.options.stem; }

void ProcessorModel::setTrackKind (int kind)
{
    auto& options = processor.session.options;
    const int part = std::clamp (kind, 0, maxPart);
    if (! options.single || options.stem != part)
    {
        options.single = true;
        options.stem = part;
        bumpSessionCounter();
    }
    // Runs even when the kind is unchanged, so choosing the same kind again applies its room
    // again, without counting as a session change.
    processor.applyRoom (part);
    notifyHost();
}

int ProcessorModel::getMode()
{
    return isStandalone() ? modeStudio : static_cast<int> (processor.session.quality);
}

void ProcessorModel::setMode (int mode)
{
    if (isStandalone())
        return;
    const int wanted = mode > 0 || fileMode() ? modeStudio : modeLive;
    if (wanted != processor.session.quality)
    {
        processor.session.quality = wanted;
        bumpSessionCounter();
    }
    // Comes after the new quality is stored, so that the processor does not update itself from the
    // old one.
    processor.updateLiveDereverb();
    notifyHost();
}

bool ProcessorModel::isLiveAvailable()
{
    if (! isRtModelInstalled() || isStandalone())
        return false;
    // When bound to ARA, Live depends on hostStreams; an unbound plug-in has it whenever the model
    // is installed.
    return processor.isBoundToARA() ? processor.hostStreams : true;
}

bool ProcessorModel::isLiveXHighAvailable()
{
    return processor.liveDereverb.modelReady.load() && processor.liveDereverb.xhighAvailable.load();
}

bool ProcessorModel::isLiveBehind() { return processor.liveSlowShared.load(); }
bool ProcessorModel::isLiveTuning() { return processor.liveDereverb.tuning.load(); }

//==============================================================================
double ProcessorModel::getPlayheadSeconds()
{
    const double seconds = processor.playheadSeconds.load();
    if (! isStandalone())
        return seconds;
    // The position the audio path last published may still be the last song's.
    const auto source = processor.session.source.current();
    // No song, or one without a rate, counts as length 0, which puts the playhead at 0 and avoids
    // a division by zero. A position of 200 s left from the last song shows as 160 s when the new
    // one is that long.
    const double length = source != nullptr && source->sampleRate > 0.0 ? (double) source->length / source->sampleRate : 0.0;
    return std::clamp (seconds, 0.0, length);
}

bool ProcessorModel::isPlaying()
{
    // A plug-in reports a different flag from the one setPlaying stores, so a request to play does
    // not change this answer by itself.
    return isStandalone() ? processor.playRequested.load() : processor.isPlaying.load();
}

void ProcessorModel::setPlaying (bool playing)
{
    // With no song the standalone's transport has nothing to play.
    processor.playRequested.store (playing && (! isStandalone() || processor.session.source.current() != nullptr));
}

void ProcessorModel::setPlayheadSeconds (double seconds)
{
    const double position = std::max (0.0, seconds);
    processor.seekRequestSeconds.store (position);
    // Stored along with the request so that the view shows the new position at once, not the old
    // one until the seek has been carried out.
    processor.playheadSeconds.store (position);
}

Model::Range ProcessorModel::getLoopRange()
{
    const double start = processor.loopStartSeconds.load();
    return { start, std::max (processor.loopEndSeconds.load(), start) };
}

void ProcessorModel::setLoopRange (double startSeconds, double endSeconds)
{
    // Stored as given, even when reversed; getLoopRange then reports 8 to 5 as the empty range 8
    // to 8.
    processor.loopStartSeconds.store (startSeconds);
    processor.loopEndSeconds.store (endSeconds);
}

double ProcessorModel::getSourceStartSeconds()
{
    return isStandalone() ? 0.0 : processor.session.sourceStart.load();
}

//==============================================================================
juce::RangedAudioParameter* ProcessorModel::global (const char* id) const
{
    // Null for an unknown id, which is why the callers test the result before they use it.
    return processor.parameters.getParameter (id);
}

float ProcessorModel::plainValue (const char* id, float fallback) const
{
    const auto* parameter = global (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : fallback;
}

void ProcessorModel::setPlain (const char* id, float value)
{
    // Parameters take values from 0 to 1, so the plain value is converted first. No gesture is
    // opened here: a caller that drags a control has to put its own around the calls.
    if (auto* parameter = global (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void ProcessorModel::setSwitchAsGesture (const char* id, bool on)
{
    auto* parameter = global (id);
    if (parameter == nullptr)
        return;
    // Begin and end frame the single change so that the host can record it as one complete move.
    // The null test stands before them, so that a gesture is never left open.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (on ? onValue : offValue));
    parameter->endChangeGesture();
}

// A switch counts as on above 0.5. When its parameter is missing, compare answers off, while the
// limiter and the rooms answer on.
bool ProcessorModel::getCompare() { return plainValue (GlobalParamId::compare, offValue) > 0.5f; }
void ProcessorModel::setCompare (bool on) { setSwitchAsGesture (GlobalParamId::compare, on); }
float ProcessorModel::getOutputGain() { return plainValue (GlobalParamId::output, 0.0f); }
void ProcessorModel::setOutputGain (float gainDb) { setPlain (GlobalParamId::output, gainDb); }
float ProcessorModel::getOriginalTrim() { return plainValue (GlobalParamId::origTrim, 0.0f); }
void ProcessorModel::setOriginalTrim (float trimDb) { setPlain (GlobalParamId::origTrim, trimDb); }
bool ProcessorModel::getLimiterOn() { return plainValue (GlobalParamId::limiter, onValue) > 0.5f; }
void ProcessorModel::setLimiterOn (bool on) { setSwitchAsGesture (GlobalParamId::limiter, on); }

float ProcessorModel::getRoomsMix()
{
    const auto* parameter = global (GlobalParamId::roomsMix);
    return parameter != nullptr ? plainValue (GlobalParamId::roomsMix, 100.0f) * 0.01f : 1.0f;
}

void ProcessorModel::setRoomsMix (float factor)
{
    // A factor of 2.5 becomes 250, is held at 200 and reads back as 2.0.
    setPlain (GlobalParamId::roomsMix, std::clamp (factor * 100.0f, 0.0f, maxRoomsMixPercent));
}

void ProcessorModel::beginRoomsMixGesture()
{
    // Must be matched by endRoomsMixGesture after the last setRoomsMix of a drag, or the host
    // keeps taking the control as held.
    if (auto* parameter = global (GlobalParamId::roomsMix))
        parameter->beginChangeGesture();
}

void ProcessorModel::endRoomsMixGesture()
{
    if (auto* parameter = global (GlobalParamId::roomsMix))
        parameter->endChangeGesture();
}

bool ProcessorModel::getRoomsOn() { return plainValue (GlobalParamId::roomsOn, onValue) > 0.5f; }
void ProcessorModel::setRoomsOn (bool on) { setSwitchAsGesture (GlobalParamId::roomsOn, on); }

// These three do not call notifyHost: the values are host parameters, and the host learns of their
// changes through the parameters themselves.
void ProcessorModel::beginPartParamGesture (int part, int row) { edits.beginPartParamGesture (part, row); }
void ProcessorModel::setPartParam (int part, int row, float value) { edits.setPartParam (part, row, value); }
void ProcessorModel::endPartParamGesture (int part, int row) { edits.endPartParamGesture (part, row); }

void ProcessorModel::notifyHost()
{
    // Tells the host that state outside the parameters has changed, so that it can mark its
    // project as needing to be saved.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
float ProcessorModel::takeInputLevel() { return processor.inputPeak.exchange (0.0f); }
// Leaves 2.0 behind, not 0, so a second call before a new gain has been stored returns 2.0.
float ProcessorModel::takeLimiterGain() { return processor.limiterGain.exchange (2.0f); }

float ProcessorModel::takePartLevel (int part, int kind)
{
    if (part < 0 || part > maxPart || kind < 0 || kind >= meterKinds)
        return 0.0f;
    return processor.roomEngine.takeMeter (part, kind);
}

std::shared_ptr<const ShapedIr> ProcessorModel::getRoomIr (int part)
{
    if (part < 0 || part > maxPart)
        return nullptr;
    return processor.roomEngine.roomIr (part);
}

int ProcessorModel::readAnalyser (int part, float* destination, int count, double& sampleRate, bool partEq)
{
    auto& engine = processor.roomEngine;
    // The tap is pointed at the part and the rate is written before any early return. A call that
    // yields 0 therefore still selects what later calls will read.
    engine.setAnalyser (part, partEq ? 1 : 0);
    sampleRate = processor.sampleRate;
    const float* ring = engine.analyserRing();
    if (sampleRate <= 0.0 || ring == nullptr)
        return 0;
    // Loaded with acquire before the ring is read, so that samples stored before a release of this
    // stamp are visible below. A stamp of 0 means that nothing has been written yet.
    const auto written = processor.analyserWriteMs.load (std::memory_order_acquire);
    if (written == 0 || ViewClock::counterMs() - written > analyserStaleMs)
        return 0;
    if (count <= 0 || destination == nullptr)
        return 0;

    // Unsigned arithmetic: the count wraps at 2^32, a multiple of the ring size, so the index stays
    // the count modulo the ring size and is never negative.
    const int n = std::min (count, RoomEngine::analyserSize);
    const std::uint32_t newest = engine.analyserWriteIndex();
    // With newest at 5 and n at 8, first wraps to 2^32 - 3 and the mask turns it into 16381, so
    // the copy runs over 16381 to 16383 and then 0 to 4. The mask works only while the ring size
    // is a power of two.
    const std::uint32_t first = newest - static_cast<std::uint32_t> (n);
    for (int i = 0; i < n; ++i)
        destination[i] = ring[(first + static_cast<std::uint32_t> (i)) & (RoomEngine::analyserSize - 1)];
    return n;
}

std::int32_t ProcessorModel::getAnalyserPosition()
{
    // The count turns negative after 2^31 samples and later wraps, so compare two positions for a
    // difference, not for which is larger.
    return static_cast<std::int32_t> (processor.roomEngine.analyserWriteIndex());
}

std::int32_t ProcessorModel::getChangeStamp()
{
    // Unsigned, so that the sum wraps instead of overflowing.
    const auto scene = static_cast<std::uint32_t> (processor.scene.changeCount.load());
    const auto session = static_cast<std::uint32_t> (processor.session.changeCounter.load());
    // Scene count 3 and session count 2 give 3 + 2 × 7919 = 15841. Because the sum wraps, only
    // whether two stamps differ has a meaning, not their order.
    return static_cast<std::int32_t> (scene + session * static_cast<std::uint32_t> (stampFactor));
}

//==============================================================================
void ProcessorModel::setPartRoom (int part, const juce::String& roomId)
{
    edits.setPartRoom (part, roomId);
    notifyHost();
}

void ProcessorModel::setPartEq (int part, const Eq& bands, WhichEq which)
{
    edits.setPartEq (part, bands, which);
    notifyHost();
}

void ProcessorModel::setPartPresetName (int part, const juce::String& name)
{
    // The base class does the storing. The call must name it, since a plain call would come back
    // to this override without end.
    Model::setPartPresetName (part, name);
    notifyHost();
}

} // namespace rev::ui
