#include "analysis/CacheFolderLocks.h"

#include "analysis/AnalysisCache.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>

namespace rev
{

namespace
{
    const char* const lockPrefix = "sonavel-";
    const char* const lockSuffix = ".lock";
    const char* const tracksFolderName = "Tracks";
    const char* const standalonePrefix = "app-";
    constexpr int identifierDigits = 32;
    constexpr int retryMs = 10;

    std::filesystem::path pathOf (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }

    bool nameExists (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    bool sameOwner (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName() == b.getFullPathName();
    }
} // namespace

CacheFolderLocks::~CacheFolderLocks()
{
    hold ({});
}

bool CacheFolderLocks::isInstanceName (const juce::String& name)
{
    const auto digits = name.startsWith (standalonePrefix) ? name.substring (4) : name;
    return digits.length() == identifierDigits && digits.containsOnly ("0123456789abcdef");
}

juce::File CacheFolderLocks::ownerFolderOf (const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    if (parent.getParentDirectory().getFileName() == tracksFolderName && isInstanceName (parent.getFileName()))
        return parent;
    return folder;
}

juce::File CacheFolderLocks::lockFileOf (const juce::File& ownerFolder)
{
    return ownerFolder.getSiblingFile (lockPrefix + ownerFolder.getFileName() + lockSuffix);
}

bool CacheFolderLocks::isLockFileName (const juce::String& name)
{
    return name.startsWith (lockPrefix) && name.endsWith (lockSuffix) && name.length() > 13;
}

bool CacheFolderLocks::isInUse (const juce::File& folder)
{
    const auto lockFile = lockFileOf (ownerFolderOf (folder));
    if (! nameExists (lockFile))
        return false;
    const platform::FileLock probe (pathOf (lockFile), platform::FileLock::Wait::no);
    return ! probe.isLocked();
}

bool CacheFolderLocks::removeUnlessInUse (const juce::File& folder, const std::function<void()>& remove)
{
    const auto lockFile = lockFileOf (ownerFolderOf (folder));
    const platform::FileLock alone (pathOf (lockFile), platform::FileLock::Wait::no);
    // A lock file that another remover took away after our open guards nothing: leave the folder to it.
    if (! alone.isLocked() || ! alone.isStillNamed())
        return false;
    remove();
    alone.removeName();
    return true;
}

bool CacheFolderLocks::removeStaleLockFile (const juce::File& lockFile)
{
    if (! nameExists (lockFile))
        return false;
    const platform::FileLock alone (pathOf (lockFile), platform::FileLock::Wait::no);
    return alone.isLocked() && alone.removeName();
}

std::unique_ptr<platform::FileLock> CacheFolderLocks::takeShared (const juce::File& ownerFolder)
{
    const auto lockFile = lockFileOf (ownerFolder);
    lockFile.getParentDirectory().createDirectory();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) removerWaitMs;
    for (;;)
    {
        auto lock = std::make_unique<platform::FileLock> (pathOf (lockFile), platform::FileLock::Wait::no,
                                                          platform::FileLock::Mode::shared);
        if (lock->isLocked() && lock->isStillNamed())
            return lock;
        // Not held elsewhere and yet not locked: the file cannot be made or is no plain file.
        if (! lock->isLocked() && ! lock->isHeldElsewhere())
            return nullptr;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return nullptr;
        if (! lock->isLocked())
            std::this_thread::sleep_for (std::chrono::milliseconds (retryMs));
    }
}

void CacheFolderLocks::letGo (Held& entry)
{
    if (entry.lock == nullptr)
        return;
    entry.lock.reset();
    removeStaleLockFile (lockFileOf (entry.owner));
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
    // no lock file is made beside it. Such a folder, or one whose lock could not be had, stays in the
    // list unlocked and is not tried again while it is named.
    for (const auto& owner : wanted)
        if (std::none_of (held.begin(), held.end(), [&] (const Held& h) { return sameOwner (h.owner, owner); }))
            held.push_back ({ owner, AnalysisCache::liesInAKnownRoot (owner) ? takeShared (owner) : nullptr });

    for (auto entry = held.begin(); entry != held.end();)
    {
        if (std::any_of (wanted.begin(), wanted.end(), [&] (const juce::File& w) { return sameOwner (w, entry->owner); }))
        {
            ++entry;
            continue;
        }
        if (beforeRelease)
            beforeRelease (entry->owner);
        letGo (*entry);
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
