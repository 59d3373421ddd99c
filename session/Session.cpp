#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "analysis/AudioImport.h"
#include "app/DiagnosticLog.h"
#include "app/OutsideText.h"
#include "platform/OwnPaths.h"
#include "session/SessionFiles.h"
#include "session/SourceFileWriter.h"
#include "telemetry/ErrorCode.h"
#include "platform/ModulePin.h"

#include <algorithm>
#include <initializer_list>

namespace rev
{

namespace
{
    constexpr std::uint16_t importStartRecord = 513;
    constexpr std::uint16_t importEndRecord = 514;
    constexpr std::uint16_t clearRecord = 524;
    constexpr std::uint16_t importShortRecord = 0x0210;

    constexpr int tickMs = 100;
    constexpr int captureStopTimeoutMs = 3000;
    constexpr int importBlockFrames = 65536;
    constexpr double shortestImportSeconds = 0.5;

    constexpr int cannotReadCode = 201;
    constexpr int tooShortCode = 202;

    using sessionfiles::cannotWriteMessage;
    using sessionfiles::deleteInsideCacheRoot;
    using sessionfiles::sourceFileName;
    const char* const standaloneInstancePrefix = "app-";

    diag::Arg integer (std::int64_t value) { return diag::integerArg (value); }
    diag::Arg real (double value) { return diag::realArg (value); }

    juce::String cannotReadMessage (const juce::File& file)
    {
        return withErrorCode ("Sonavel can't read " + file.getFileName() + ".", cannotReadCode);
    }

    juce::String tooShortMessage (const juce::File& file)
    {
        return withErrorCode (file.getFileName() + " is too short.", tooShortCode);
    }

    bool holdsTooLittle (double sampleRate, std::int64_t frames)
    {
        // In 64 bits: a header may claim a rate of billions, whose half no int holds.
        return frames < static_cast<std::int64_t> (sampleRate * shortestImportSeconds);
    }

    void writeRecord (std::uint16_t code, std::initializer_list<diag::Arg> args = {})
    {
        diag::logArgs (code, args);
    }

    const char* const tracksFolderName = platform::ownpaths::tracksFolder.where;

    juce::File tracksRoot()
    {
        return AnalysisCache::root().getChildFile (tracksFolderName);
    }

    /** Removes the folder `name` of `holder` with everything in it; a link standing in its place (or
        anything but a folder) is left alone. */
    void removeFolder (const platform::OwnFolder& holder, const std::string& name)
    {
        const auto found = holder.entry (name);
        if (found && found->type == platform::OwnFolder::Type::folder)
            holder.removeTree (name);
    }

    bool liveSessionUses (const juce::String& instance)
    {
        auto& registry = Session::liveSessions();
        const std::lock_guard<std::mutex> held (registry.mutex);
        return std::any_of (registry.sessions.begin(), registry.sessions.end(),
                            [&] (const Session* session) { return session->instance == instance; });
    }
} // namespace

Session::Registry& Session::liveSessions()
{
    // Never destroyed: sessions of other static objects may still leave it while the process ends.
    static auto* const registry = platform::makeForModuleLife<Registry>();
    return *registry;
}

Session::Session (bool standaloneSession)
    : standalone (standaloneSession)
{
    instance = juce::Uuid().toString().toLowerCase();
    if (standalone)
    {
        instance = standaloneInstancePrefix + instance;
        holdOwnerLocks();
        removeOwnerlessTracksFolders();
    }
    {
        auto& registry = liveSessions();
        const std::lock_guard<std::mutex> held (registry.mutex);
        registry.sessions.push_back (this);
    }
    captureThread.startThread (juce::Thread::Priority::high);
    publishScopeMask ({});
    startTimer (tickMs);
}

Session::~Session()
{
    {
        auto& registry = liveSessions();
        const std::lock_guard<std::mutex> held (registry.mutex);
        registry.sessions.erase (std::remove (registry.sessions.begin(), registry.sessions.end(), this),
                                 registry.sessions.end());
    }
    alive->store (false);
    dropImport();
    stopTimer();
    job.reset();
    {
        const juce::SpinLock::ScopedLockType held (writerLock);
        writer.reset();
    }
    captureThread.stopThread (captureStopTimeoutMs);
    if (standalone)
    {
        publishSource (nullptr);
        holdOnly ({}); // deletes every tracks folder of its own, under whichever root
    }
}

// A folder "app-..." belongs to a standalone session, which holds its owner lock for as long as it
// lives, in whichever process and under whichever root. Every root Sonavel has used is looked at:
// a copy that died after the cache folder was changed left its folder under the earlier one. Each
// root's "Tracks" is opened as itself: one replaced by a link is left alone, and so is an "app-..."
// or a lock file replaced by one.
void Session::removeOwnerlessTracksFolders()
{
    using Type = platform::OwnFolder::Type;
    const auto roots = AnalysisCache::knownRoots();
    for (const auto& root : roots)
    {
        const auto tracks = AnalysisCache::openFolder (root.getChildFile (tracksFolderName), roots);
        const auto listed = tracks.entries();
        // An "app-..." folder is its own owner: its lock file lies beside it, in `tracks`.
        for (const auto& entry : listed)
        {
            const auto name = OutsideText::fromBytes (entry.name);
            if (entry.type == Type::folder && name.startsWith (standaloneInstancePrefix) && CacheFolderLocks::isInstanceName (name)
                && ! liveSessionUses (name))
                CacheFolderLocks::removeUnlessInUse (tracks, name, [&] { removeFolder (tracks, entry.name); });
        }
        // Lock files whose folder went while its remover did not get to them.
        for (const auto& entry : listed)
        {
            const auto name = OutsideText::fromBytes (entry.name);
            if (entry.type != Type::regular || ! CacheFolderLocks::isLockFileName (name))
                continue;
            const auto owner = CacheFolderLocks::ownerNameOf (name);
            if (owner.startsWith (standaloneInstancePrefix) && ! tracks.entry (owner.toStdString()) && ! liveSessionUses (owner))
                CacheFolderLocks::removeStaleLockFile (tracks, name);
        }
    }
}

juce::File Session::tracksFolder() const
{
    return tracksRoot().getChildFile (instance);
}

juce::File Session::claimTracksFolder()
{
    const auto tracks = tracksFolder();
    auto folders = foldersToHold();
    folders.addIfNotAlreadyThere (tracks.getFullPathName());
    holdOnly (folders);
    return tracks;
}

juce::StringArray Session::foldersToHold() const
{
    auto folders = cacheFolders();
    if (const auto published = source.current())
        for (const auto& path : published->foldersInUse())
            folders.addIfNotAlreadyThere (path);
    if (standalone)
        folders.add (tracksFolder().getFullPathName());
    return folders;
}

void Session::holdOwnerLocks()
{
    holdOnly (foldersToHold());
}

void Session::holdOnly (const juce::StringArray& folders)
{
    ownerLocks.hold (folders, [this] (const juce::File& owner, const platform::OwnFolder& holder) {
        // Only this session's own tracks folder goes: a restored path may name anyone's.
        if (standalone && owner.getFileName() == instance)
            removeFolder (holder, instance.toStdString());
    });
}

void Session::pruneTracksFolder()
{
    if (! standalone)
        return;
    for (const auto& owner : ownerLocks.ownerFolders())
    {
        if (owner.getFileName() != instance)
            continue;
        // Opened as itself: a tracks folder replaced by a link is not this session's to empty. Emptied
        // only while no other owner uses it (a copy that restored a song of this folder, say).
        const auto importingHere = importing.folder.getParentDirectory() == owner ? importing.folder.getFileName().toStdString() : std::string();
        ownerLocks.removeWhileAlone (owner, [&] {
            const auto own = AnalysisCache::openFolder (owner);
            for (const auto& entry : own.entries())
                if (entry.type == platform::OwnFolder::Type::folder && entry.name != importingHere
                    && owner.getChildFile (OutsideText::fromBytes (entry.name)).getFullPathName() != folder.getFullPathName())
                    own.removeTree (entry.name);
        });
    }
    holdOwnerLocks();
}

std::optional<Session::ImportOutcome> Session::refusalByHeaders (const juce::File& file)
{
    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    const auto header = AudioImport::readHeader (formats, file);
    ImportOutcome refused;
    if (! header)
    {
        refused.message = cannotReadMessage (file);
        return refused;
    }
    refused.channels = header->channels;
    // A length the headers don't state is the import's to find.
    if (header->lengthFrames >= 0 && holdsTooLittle (header->sampleRate, header->lengthFrames))
    {
        refused.message = tooShortMessage (file);
        return refused;
    }
    return std::nullopt;
}

void Session::importFile (const juce::File& file)
{
    // Only the headers are read here, on the message thread: a whole file's work (decoding, a CAF
    // file's rewrite) is the import thread's. What the session holds stays until that thread has
    // read the file to its end into a folder of its own (takeUpImport): a header may promise audio
    // that the file no longer holds.
    if (const auto refused = refusalByHeaders (file))
    {
        refuseImport (*refused);
        return;
    }
    dropImport();
    errorText.clear();
    importing.file = file;
    importing.folder = AnalysisCache::sourceFolder (file.getFileNameWithoutExtension(), standalone ? claimTracksFolder() : juce::File());
    holdOwnerLocks();
    importProgress->store (0.0f);
    status = reading;
    bumpChangeCounter();
    writeRecord (importStartRecord);
    startImportJob();
}

bool Session::cancelImport()
{
    if (importing.folder == juce::File())
        return false;
    dropImport();
    if (status.load() == reading)
        status = statusOfWhatIsHeld();
    bumpChangeCounter();
    return true;
}

void Session::refuseImport (const ImportOutcome& refused)
{
    writeRecord (importStartRecord);
    writeRecord (importEndRecord, { integer (0), integer (errorCodeOf (refused.message)), real (0.0), real (0.0),
                                    integer (refused.channels) });
    showImportError (refused.message);
}

void Session::stopImport()
{
    if (importJob != nullptr)
        importJob->stop(); // waits up to 10 s; a conversion notices the cancel after its current block
    importJob.reset();
}

void Session::dropImport()
{
    stopImport();
    if (importing.folder == juce::File())
        return;
    // Made for this import alone; a cancelled conversion left nothing under "source.wav" in it.
    deleteInsideCacheRoot (importing.folder, ownerLocks);
    importing = {};
    holdOwnerLocks();
}

void Session::startImportJob()
{
    importJob = std::make_unique<OwnedJob> (
        "Sonavel import",
        [session = this, aliveFlag = alive, progress = importProgress, file = importing.file,
         destination = importing.folder] (const std::atomic<bool>& cancel) {
            ImportOutcome outcome;
            try
            {
                outcome = convert (file, destination, cancel, *aliveFlag, *progress);
            }
            catch (const std::bad_alloc&)
            {
                // The half-written file was a side file: it went with the writer.
                outcome.folder = destination;
                outcome.message = cannotReadMessage (file);
            }
            if (cancel.load() || outcome.cancelled)
                return;
            juce::MessageManager::callAsync ([session, aliveFlag, outcome] {
                if (aliveFlag->load())
                    session->importCompleted (outcome);
            });
        });
}

Session::ImportOutcome Session::convert (const juce::File& file, const juce::File& destination, const std::atomic<bool>& cancel,
                                         const std::atomic<bool>& alive, std::atomic<float>& progress)
{
    ImportOutcome outcome;
    outcome.folder = destination;
    const auto fail = [&outcome] (const juce::String& message) {
        outcome.message = message;
        return outcome;
    };

    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    AudioImport::Unwritable unwritable;
    const auto reader = AudioImport::openReader (formats, file, platform::ownpaths::importedSong.rule, &unwritable);
    if (reader == nullptr)
        return fail (unwritable.error != 0 ? cannotWriteMessage (unwritable.file, sessionfiles::writeFailureReason (unwritable.error))
                                           : cannotReadMessage (file));
    outcome.channels = static_cast<int> (reader->numChannels);
    if (holdsTooLittle (reader->sampleRate, reader->lengthInSamples))
        return fail (tooShortMessage (file));
    const auto total = reader->lengthInSamples;

    // Made (again, should a sweep have taken it) from the cache root down: a folder on the way that
    // was replaced by a link gets nothing written behind it. Until finish() the file is a side file:
    // every way out before it leaves nothing under "source.wav".
    SourceFileWriter source (destination, reader->sampleRate);
    const auto cannotWrite = [&] { return fail (cannotWriteMessage (source.target(), source.failureReason())); };
    if (! source.isOpen())
        return cannotWrite();
    auto& writer = source.writer();

    juce::AudioBuffer<float> block (2, importBlockFrames);
    std::int64_t written = 0;
    for (std::int64_t start = 0; start < total; start += importBlockFrames)
    {
        const auto frames = static_cast<int> (std::min<std::int64_t> (importBlockFrames, total - start));
        const auto held = AudioImport::readHeldFrames (*reader, block.getArrayOfWritePointers(), 2, start, frames);
        if (reader->numChannels == 1)
            block.copyFrom (1, 0, block, 0, 0, held);
        if (! writer.writeFromAudioSampleBuffer (block, 0, held))
            return cannotWrite();
        written += held;
        if (cancel.load() || ! alive.load())
        {
            outcome.cancelled = true;
            return outcome;
        }
        if (held < frames)
            break;
        progress.store (static_cast<float> (static_cast<double> (start) / static_cast<double> (total)));
    }
    if (written < total)
    {
        // A header that claims more than the file holds: the import is what the file holds.
        writeRecord (importShortRecord, { integer (written), integer (total) });
        if (holdsTooLittle (reader->sampleRate, written))
            return fail (tooShortMessage (file));
    }
    if (! source.finish())
        return cannotWrite();
    outcome.ok = true;
    return outcome;
}

void Session::importCompleted (const ImportOutcome& outcome)
{
    // Only the import still reading counts: a later import, a reset or a restore dropped any other.
    if (importing.folder == juce::File() || outcome.folder.getFullPathName() != importing.folder.getFullPathName())
        return;
    stopImport();
    if (! outcome.ok)
    {
        writeRecord (importEndRecord, { integer (0), integer (errorCodeOf (outcome.message)), real (0.0), real (0.0),
                                        integer (outcome.channels) });
        importFailed (outcome.message);
        return;
    }

    juce::String openError;
    auto opened = StemSource::openSource (importing.folder.getChildFile (sourceFileName), openError);
    const auto rate = opened != nullptr ? opened->sampleRate : 0.0;
    const auto seconds = opened != nullptr ? static_cast<double> (opened->length) / std::max (rate, 1.0) : 0.0;
    writeRecord (importEndRecord, { integer (1), integer (0), real (seconds), real (rate), integer (outcome.channels) });
    // A file that was written but cannot be opened leaves nothing to play: a failed import.
    if (opened == nullptr)
    {
        importFailed (openError);
        return;
    }
    takeUpImport (std::move (opened));
}

// The new song's audio lies whole in its own folder: only now does the song it replaces go, with
// the analysis or capture running on it and (standalone) its folders.
void Session::takeUpImport (std::shared_ptr<const StemSource> opened)
{
    cancel();
    job.reset();
    errorText.clear();
    original = importing.file;
    name = original.getFileNameWithoutExtension();
    folder = importing.folder;
    importing = {};
    takes.clear();
    publishScopeMask ({});
    sourceStart = 0.0;
    songNumber.fetch_add (1);
    publishSource (std::move (opened));
    status = takeReady;
    bumpChangeCounter();
    holdOwnerLocks();
    if (standalone)
    {
        pruneTracksFolder();
        sourceReady = true;
    }
}

void Session::importFailed (const juce::String& message)
{
    dropImport();
    showImportError (message);
}

void Session::showImportError (const juce::String& message)
{
    errorText = message;
    status = error;
    bumpChangeCounter();
}

void Session::cancel()
{
    if (job != nullptr && job->isThreadRunning())
    {
        job->cancel(); // collects or kills the engine under the job's process lock, asks the thread to exit
        queue.clear();
        currentTake = -1;
        if (! standalone)
            rebuildSource();
        status = sourceStatus();
        bumpChangeCounter();
    }
    if (captureState.load() != captureIdle)
        recordTake (false);
}

std::int32_t Session::statusOfWhatIsHeld() const
{
    if (job != nullptr && job->isThreadRunning())
        return processing;
    if (captureState.load() == captureArmed)
        return readyToRecord;
    if (captureState.load() == captureReceiving)
        return recording;
    return sourceStatus();
}

std::int32_t Session::sourceStatus() const
{
    if (publishedSourceIsProcessed())
        return ready;
    return (standalone ? source.current() != nullptr : ! takes.isEmpty()) ? takeReady : idle;
}

void Session::reset()
{
    cancel();
    dropImport();
    job.reset();
    takes.clear();
    queue.clear();
    publishSource (nullptr);
    folder = juce::File();
    original = juce::File();
    name.clear();
    sourceStart = 0.0;
    songNumber.fetch_add (1);
    publishScopeMask ({});
    errorText.clear();
    status = idle;
    bumpChangeCounter();
    holdOwnerLocks();
}

void Session::clear()
{
    if (publishedSourceIsProcessed())
        return;
    const auto remembered = folder;
    reset();
    if (! remembered.getChildFile ("meta.json").exists())
        deleteInsideCacheRoot (remembered, ownerLocks);
    writeRecord (clearRecord);
}

juce::StringArray Session::cacheFolders() const
{
    juce::StringArray paths;
    const auto add = [&paths] (const juce::String& path) {
        if (path.isNotEmpty() && ! paths.contains (path))
            paths.add (path);
    };
    for (const auto& take : takes)
    {
        add (take.recording.getFullPathName());
        for (const auto& result : take.results)
            add (result.second);
    }
    add (folder.getFullPathName());
    add (importing.folder.getFullPathName());
    return paths;
}

bool Session::publishedSourceIsProcessed() const
{
    const auto published = source.current();
    return published != nullptr && published->processed;
}

void Session::timerCallback()
{
    captureTick();
    watchEngine();
    holdOwnerLocks();
    const auto shown = status.load();
    if (shown == reading || shown == processing || captureState.load() == captureReceiving)
        bumpChangeCounter();
    source.purgeRetired();
    scopeMask.purgeRetired();
}

void Session::publishSource (std::shared_ptr<const StemSource> next)
{
    source.publish (std::move (next));
}

void Session::bumpChangeCounter()
{
    changeCounter.fetch_add (1);
}

void Session::publishLiveOptions() noexcept
{
    livePart.store (options.stem);
    liveStrength.store (options.strength);
}

} // namespace rev
