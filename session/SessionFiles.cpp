#include "session/SessionFiles.h"

#include "analysis/AnalysisCache.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/OwnSideFile.h"
#include "app/OwnFileOutputStream.h"

#include <cerrno>
#include <unistd.h>
#include "telemetry/ErrorCode.h"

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

void deleteInsideCacheRoot (const juce::File& folder, CacheFolderLocks& locks)
{
    const auto roots = AnalysisCache::knownRoots();
    if (! AnalysisCache::liesInAKnownRoot (folder, roots) || ! AnalysisCache::isOwnFolder (folder, roots))
        return;
    locks.removeWhileAlone (folder, [&] {
        AnalysisCache::openFolder (folder.getParentDirectory(), roots).removeTree (folder.getFileName().toStdString());
    });
}

bool copySource (const juce::File& from, const juce::File& to)
{
    const auto source = AnalysisCache::openFolder (from.getParentDirectory())
                            .openFile (from.getFileName().toStdString(), platform::ownpaths::sourceAudio.rule);
    if (! source.isOpen())
        return false;
    platform::OwnSideFile copy (AnalysisCache::openFolder (to.getParentDirectory()), to.getFileName().toStdString());
    if (! copy.isOpen())
        return false;
    OwnFileOutputStream out (copy.descriptor());
    char buffer[65536];
    for (;;)
    {
        const auto got = ::read (source.descriptor.get(), buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (! out.write (buffer, (size_t) got))
            return false;
    }
    return copy.commit();
}

} // namespace rev::sessionfiles
