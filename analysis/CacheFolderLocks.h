#pragma once

#include "platform/FileLock.h"
#include "platform/OwnFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace rev
{

/** The owner locks of the analysis cache's folders: the one rule by which everything that sweeps,
    measures or clears the cache tells whether a folder is in use, and the locks one owner holds.

    A folder is owned through its owner folder (ownerFolderOf): the track folder for a folder inside
    one ("<root>/Tracks/<instance>/<item>", the instance named as sessions name theirs), else the
    folder itself. The owner folder's lock file, "sonavel-<name>.lock", lies beside it. Owners (the
    sessions of the desktop program and of the plug-ins, and the plug-in's audio sources, in any
    process) hold a shared lock on it for as long as they use anything inside. Whoever removes a
    folder takes that lock exclusively without waiting and removes only while holding it, so a folder
    whose owner lives in any process is never removed, and an owner never starts to use a folder
    while a remover works on it. An owner removing inside its own folder does the same: it makes its
    shared lock exclusive for the removal (removeWhileAlone), and removes nothing while another owner
    holds the folder too. A lock file that nobody holds is stale and may go.

    An object holds the locks of one owner. Its functions are for the owner's thread (the message
    thread); the static ones are for any thread. Taking a lock may wait for a remover to finish the
    one folder it works on, for at most removerWaitMs; a lock that still cannot be had, or whose file
    cannot be made, leaves that folder unguarded and the owner goes on without it.

    Every lock file is opened, tried, made and removed inside the folder that holds it, opened from
    its cache root down and never through a link (AnalysisCache::openFolder): a "Tracks" or a track
    folder replaced by a link gets no lock file made behind it, and a lock file's name that holds a
    link or anything but a regular file is never locked nor removed (its folder counts as in use).
    Not copyable. */
class CacheFolderLocks
{
public:
    /** How long taking a lock waits for a remover at most. */
    static constexpr int removerWaitMs = 2000;

    CacheFolderLocks() = default;
    /** Lets go of every lock (their files removed when nobody else holds them); deletes no folder. */
    ~CacheFolderLocks();

    CacheFolderLocks (const CacheFolderLocks&) = delete;
    CacheFolderLocks& operator= (const CacheFolderLocks&) = delete;

    /** The folder whose lock stands for the owner of `folder`. */
    static juce::File ownerFolderOf (const juce::File& folder);

    /** "sonavel-" + the owner folder's name + ".lock", beside the owner folder. */
    static juce::File lockFileOf (const juce::File& ownerFolder);

    /** True for a name that lockFileOf gives. */
    static bool isLockFileName (const juce::String& name);

    /** True for the names sessions give their track folders: "app-" and 32 lower-case hexadecimal
        digits (a desktop copy's), or the 32 digits alone (a plug-in's). */
    static bool isInstanceName (const juce::String& name);

    /** "sonavel-" + `ownerName` + ".lock". */
    static juce::String lockNameOf (const juce::String& ownerName);

    /** The owner folder's name in a name that isLockFileName. */
    static juce::String ownerNameOf (const juce::String& lockName);

    /** The rule: true when an owner of `folder` lives, in this process or another, or when its lock
        file is there but cannot even be tried (it may still have an owner), or when the folder that
        holds the lock file cannot be opened as itself (a link stands there, or it cannot be read
        now): nothing behind it is anyone's to remove. A missing lock file means no owner: owners
        make it before they use the folder. The folder that holds the lock file is opened from the
        root of `roots` it lies in. */
    static bool isInUse (const juce::File& folder, const juce::Array<juce::File>& roots);

    /** isInUse within AnalysisCache::knownRoots(). */
    static bool isInUse (const juce::File& folder);

    /** Runs `remove` while holding the exclusive lock of `folder`'s owner folder, and removes the
        lock file after it, when nobody owns the folder; false, with nothing run, when it is in use
        or its lock cannot be had. The folder that holds the lock file is opened from the root of
        `roots` it lies in. */
    static bool removeUnlessInUse (const juce::File& folder, const juce::Array<juce::File>& roots,
                                   const std::function<void()>& remove);

    /** removeUnlessInUse of the owner folder `ownerName` that lies in the opened `holder`. */
    static bool removeUnlessInUse (const platform::OwnFolder& holder, const juce::String& ownerName,
                                   const std::function<void()>& remove);

    /** Removes the lock file `lockName` of the opened `folder` when nobody holds it; true when it went. */
    static bool removeStaleLockFile (const platform::OwnFolder& folder, const juce::String& lockName);

    /** Called with an owner folder that the owner lets go of, while the owner holds its lock alone
        (exclusively: no other owner, in this process or another, uses it), and the folder that holds
        it, opened from the cache root it was locked in (AnalysisCache::openFolder). Not called while
        another owner holds the folder too, nor for a folder that lay in no cache root. */
    using Release = std::function<void (const juce::File& ownerFolder, const platform::OwnFolder& holder)>;

    /** Holds the locks of exactly the owner folders of `folders` (full paths; empty ones are passed
        over): the new ones are taken first, then each one no longer named gets `beforeRelease` (when
        set) and is let go. Only owner folders inside a cache root Sonavel has used are locked
        (AnalysisCache::knownRoots); the folder the lock file goes into is made when missing (from
        the root down, never through a link). */
    void hold (const juce::StringArray& folders, const Release& beforeRelease = {});

    /** Runs `remove` while this owner holds the lock of `folder`'s owner folder alone: a held shared
        lock is made exclusive for the run and shared again after (FileLock::tryExclusive); an owner
        folder this object does not hold is taken as removeUnlessInUse takes it. False, with nothing
        run, while another owner holds it too. The owner's thread. */
    bool removeWhileAlone (const juce::File& folder, const std::function<void()>& remove);

    /** The owner folders held now, in the order they were taken. */
    juce::Array<juce::File> ownerFolders() const;

private:
    struct Held
    {
        juce::File owner;
        juce::File root;                          // the cache root it lies in; empty path: none
        // Null when it could not be had. Its folder's descriptor is closed once it is taken: the
        // lock lasts without it, and letting go opens the folder again from `root`.
        std::unique_ptr<platform::FileLock> lock;
    };

    static std::unique_ptr<platform::FileLock> takeShared (const juce::File& ownerFolder, const juce::File& root);
    static void letGo (Held& held, const Release& beforeRelease);

    std::vector<Held> held;
};

} // namespace rev
