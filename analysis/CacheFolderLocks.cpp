#include "analysis/CacheFolderLocks.h"

#include "analysis/AnalysisCache.h"
#include "platform/CacheLayout.h"
#include "platform/OwnPaths.h"

#include <algorithm>
#include <thread>

namespace rev
{

namespace
{
    // "sonavel-" and ".lock", from the list of the program's paths.
    const juce::String lockPrefix = juce::String (platform::ownpaths::ownerLock.where).upToFirstOccurrenceOf ("*", false, false);
    const juce::String lockSuffix = juce::String (platform::ownpaths::ownerLock.where).fromFirstOccurrenceOf ("*", false, false);
    const char* const tracksFolderName = platform::ownpaths::tracksFolder.where;
    const char* const waiterThreadName = "Sonavel cache lock";

    bool sameOwner (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName() == b.getFullPathName();
    }

    /** The folder that holds the lock file of `ownerFolder`, opened from the root of `roots` it lies in. */
    platform::OwnFolder lockFolderOf (const juce::File& ownerFolder, const juce::Array<juce::File>& roots)
    {
        return AnalysisCache::openFolder (ownerFolder.getParentDirectory(), roots);
    }
} // namespace

CacheFolderLocks::~CacheFolderLocks()
{
    hold ({});
}

bool CacheFolderLocks::isInstanceName (const juce::String& name)
{
    return platform::cachelayout::isTrackFolderName (name.toStdString());
}

juce::File CacheFolderLocks::ownerFolderOf (const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    if (parent.getParentDirectory().getFileName() == tracksFolderName && isInstanceName (parent.getFileName()))
        return parent;
    return folder;
}

juce::String CacheFolderLocks::lockNameOf (const juce::String& ownerName)
{
    return juce::String (platform::cachelayout::ownerLockName (ownerName.toStdString()));
}

juce::String CacheFolderLocks::ownerNameOf (const juce::String& lockName)
{
    return lockName.substring (lockPrefix.length(), lockName.length() - lockSuffix.length());
}

juce::File CacheFolderLocks::lockFileOf (const juce::File& ownerFolder)
{
    return ownerFolder.getSiblingFile (lockNameOf (ownerFolder.getFileName()));
}

bool CacheFolderLocks::isLockFileName (const juce::String& name)
{
    return name.startsWith (lockPrefix) && name.endsWith (lockSuffix) && name.length() > lockPrefix.length() + lockSuffix.length();
}

bool CacheFolderLocks::isInUse (const juce::File& folder)
{
    return isInUse (folder, AnalysisCache::knownRoots());
}

bool CacheFolderLocks::isInUse (const juce::File& folder, const juce::Array<juce::File>& roots)
{
    const auto owner = ownerFolderOf (folder);
    const auto holder = lockFolderOf (owner, roots);
    if (holder.outcome() == platform::OwnFolder::Outcome::absent)
        return false;
    if (! holder.isOpen())
        return true;
    const auto lockName = lockNameOf (owner.getFileName()).toStdString();
    if (! holder.entry (lockName))
        return false;
    const platform::FileLock probe (holder.descriptor(), lockName, platform::FileLock::Wait::no);
    return ! probe.isLocked();
}

bool CacheFolderLocks::removeUnlessInUse (const juce::File& folder, const juce::Array<juce::File>& roots,
                                          const std::function<void()>& remove)
{
    const auto owner = ownerFolderOf (folder);
    return removeUnlessInUse (lockFolderOf (owner, roots), owner.getFileName(), remove);
}

bool CacheFolderLocks::removeUnlessInUse (const platform::OwnFolder& holder, const juce::String& ownerName,
                                          const std::function<void()>& remove)
{
    return platform::cachelayout::whileUnowned (holder, ownerName.toStdString(), remove);
}

bool CacheFolderLocks::removeStaleLockFile (const platform::OwnFolder& folder, const juce::String& lockName)
{
    const auto name = lockName.toStdString();
    if (! folder.isOpen() || ! folder.entry (name))
        return false;
    const platform::FileLock alone (folder.descriptor(), name, platform::FileLock::Wait::no);
    return alone.isLocked() && alone.removeName();
}

CacheFolderLocks::Attempt CacheFolderLocks::tryShared (const juce::File& ownerFolder, const juce::File& root,
                                                       std::unique_ptr<platform::FileLock>& lock)
{
    const auto holder = AnalysisCache::openFolder (ownerFolder.getParentDirectory(), { root }, AnalysisCache::Make::yes);
    if (! holder.isOpen())
        return Attempt::impossible;
    lock = std::make_unique<platform::FileLock> (holder.descriptor(), lockNameOf (ownerFolder.getFileName()).toStdString(),
                                                 platform::FileLock::Wait::no, platform::FileLock::Mode::shared);
    // A lock on a name that a remover took away after our open guards nothing: tried again.
    if (lock->isLocked() && lock->isStillNamed())
        return Attempt::taken;
    const bool heldElsewhere = lock->isHeldElsewhere() || lock->isLocked();
    lock.reset();
    // Not held elsewhere and yet not locked: the file cannot be made or is no plain file.
    return heldElsewhere ? Attempt::heldByRemover : Attempt::impossible;
}

std::unique_ptr<OwnedJob> CacheFolderLocks::startWaiter (const juce::File& ownerFolder, const juce::File& root,
                                                         std::shared_ptr<Slot> slot)
{
    return OwnedJob::startOrNull (waiterThreadName, [ownerFolder, root, slot] (const std::atomic<bool>& cancel) {
        while (! cancel.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (retryMs));
            std::unique_ptr<platform::FileLock> lock;
            const auto attempt = tryShared (ownerFolder, root, lock);
            if (attempt == Attempt::heldByRemover)
                continue;
            if (attempt == Attempt::taken)
            {
                const std::lock_guard<std::mutex> guard (slot->mutex);
                if (slot->wanted)
                    slot->lock = std::move (lock);
            }
            // A lock the owner no longer wants is let go here; letGo removes its file when stale.
            return;
        }
    });
}

void CacheFolderLocks::letGo (Held& entry, const Release& beforeRelease)
{
    const auto holder = entry.root == juce::File()
                      ? platform::OwnFolder()
                      : AnalysisCache::openFolder (entry.owner.getParentDirectory(), { entry.root });
    std::unique_ptr<platform::FileLock> lock;
    {
        const std::lock_guard<std::mutex> guard (entry.slot->mutex);
        entry.slot->wanted = false;
        lock = std::move (entry.slot->lock);
    }
    // A waiter stops within one try; a lock it took after this was not kept, but may have made the file.
    const bool waited = entry.waiter != nullptr;
    entry.waiter.reset();
    const auto release = [&] { beforeRelease (entry.owner, holder); };
    if (lock == nullptr)
    {
        // Never had: it goes only as a remover's would, when nobody holds it now.
        if (beforeRelease)
            removeUnlessInUse (holder, entry.owner.getFileName(), release);
        else if (waited)
            removeStaleLockFile (holder, lockNameOf (entry.owner.getFileName()));
        return;
    }
    if (beforeRelease && lock->tryExclusive())
        release();
    lock.reset();
    removeStaleLockFile (holder, lockNameOf (entry.owner.getFileName()));
}

bool CacheFolderLocks::removeWhileAlone (const juce::File& folder, const std::function<void()>& remove)
{
    const auto owner = ownerFolderOf (folder);
    const auto entry = std::find_if (held.begin(), held.end(), [&] (const Held& h) { return sameOwner (h.owner, owner); });
    if (entry == held.end())
        return removeUnlessInUse (folder, AnalysisCache::knownRoots(), remove);
    // The waiter may fill the slot meanwhile: it is held for the run.
    const std::lock_guard<std::mutex> guard (entry->slot->mutex);
    auto& lock = entry->slot->lock;
    if (lock == nullptr)
        return removeUnlessInUse (folder, AnalysisCache::knownRoots(), remove);
    if (! lock->tryExclusive())
        return false;
    remove();
    lock->backToShared();
    return true;
}

void CacheFolderLocks::hold (const juce::StringArray& folders, const Release& beforeRelease)
{
    juce::Array<juce::File> wanted;
    for (const auto& path : folders)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const auto owner = ownerFolderOf (juce::File (path));
        if (! std::any_of (wanted.begin(), wanted.end(), [&] (const juce::File& w) { return sameOwner (w, owner); }))
            wanted.add (owner);
    }

    // A folder outside every cache root (a path from a saved project, say) is never swept or cleared:
    // no lock file is made beside it. Such a folder, or one whose lock file cannot be made, stays in
    // the list unlocked and is not tried again while it is named.
    juce::Array<juce::File> fresh;
    for (const auto& owner : wanted)
        if (std::none_of (held.begin(), held.end(), [&] (const Held& h) { return sameOwner (h.owner, owner); }))
            fresh.add (owner);
    // The roots are worked out only when an owner is new: letting go alone makes no root folder.
    const auto roots = fresh.isEmpty() ? juce::Array<juce::File>() : AnalysisCache::knownRoots();
    for (const auto& owner : fresh)
    {
        auto root = AnalysisCache::rootHolding (owner, roots);
        if (root == owner)
            root = juce::File(); // a root itself is nobody's folder
        auto& entry = held.emplace_back (Held { owner, root, std::make_shared<Slot>(), nullptr });
        if (root == juce::File())
            continue;
        if (tryShared (owner, root, entry.slot->lock) == Attempt::heldByRemover)
            entry.waiter = startWaiter (owner, root, entry.slot);
    }

    for (auto entry = held.begin(); entry != held.end();)
    {
        if (std::any_of (wanted.begin(), wanted.end(), [&] (const juce::File& w) { return sameOwner (w, entry->owner); }))
        {
            ++entry;
            continue;
        }
        letGo (*entry, beforeRelease);
        entry = held.erase (entry);
    }
}

juce::Array<juce::File> CacheFolderLocks::ownerFolders() const
{
    juce::Array<juce::File> owners;
    for (const auto& entry : held)
        owners.add (entry.owner);
    return owners;
}

} // namespace rev
