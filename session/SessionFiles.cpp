/*
 * Words the cache's write errors, and deletes or copies its files by way of folders opened through
 * AnalysisCache. Deletion has to pass the root and ownership checks before the lock is asked for,
 * and a copy reaches its final name only by the commit at its very end.
 */
#include "session/SessionFiles.h"

#include "analysis/AnalysisCache.h"
#include "app/OwnFileInputStream.h"
#include "app/OwnFileOutputStream.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/OwnSideFile.h"
#include "telemetry/ErrorCode.h"

#include <cerrno>
#include <cstring>

namespace rev::sessionfiles
{

namespace
{
    constexpr int cannotWriteCode = 203;
} // namespace

juce::String cannotWriteMessage()
{
    return withErrorCode ("Sonavel can't write to its cache folder.", cannotWriteCode);
}

juce::String cannotWriteMessage (const juce::File& file, const juce::String& reason)
{
    return withErrorCode ("Sonavel can't write " + file.getFullPathName() + " (" + reason + ").", cannotWriteCode);
}

juce::String writeFailureReason (int error)
{
    // A folder on the way that is a link (or not a folder) is refused as ELOOP or ENOTDIR.
    if (error == ELOOP || error == ENOTDIR)
        return "a link or a file stands where a folder of the cache should be";
    return std::strerror (error != 0 ? error : EIO);
}

void deleteInsideCacheRoot (const juce::File& folder, CacheFolderLocks& locks)
{
    // One list of roots serves both checks and the opening below. A folder that fails either check
    // is left alone, with no error reported.
    const auto roots = AnalysisCache::knownRoots();
    if (! AnalysisCache::liesInAKnownRoot (folder, roots) || ! AnalysisCache::isOwnFolder (folder, roots))
        return;
    locks.removeWhileAlone (folder, [&] {
        AnalysisCache::openFolder (folder.getParentDirectory(), roots).removeTree (folder.getFileName().toStdString());
    });
}

bool copySource (const juce::File& from, const juce::File& to)
{
    // The source is opened first, so a missing one returns before any side file is made.
    auto source = AnalysisCache::openFolder (from.getParentDirectory())
                      .openFile (from.getFileName().toStdString(), platform::ownpaths::sourceAudio.rule);
    if (! source.isOpen())
        return false;
    platform::OwnSideFile copy (AnalysisCache::openFolder (to.getParentDirectory()), to.getFileName().toStdString());
    if (! copy.isOpen())
        return false;
    OwnFileInputStream in (std::move (source));
    OwnFileOutputStream out (copy.descriptor());
    // A read that ends early (an error) leaves no copy rather than a short one.
    const auto length = in.getTotalLength();
    // The -1 copies to the end of the input. The order of the conditions matters: if 600 of 1000
    // bytes arrive, the first comparison fails and commit is never reached.
    return out.writeFromInputStream (in, -1) == length && out.isOk() && copy.commit();
}

} // namespace rev::sessionfiles
