#include "session/SessionFiles.h"

#include "analysis/AnalysisCache.h"
#include "app/OwnFileInputStream.h"
#include "app/OwnFileOutputStream.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/OwnSideFile.h"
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
    return out.writeFromInputStream (in, -1) == length && out.isOk() && copy.commit();
}

} // namespace rev::sessionfiles
