#include "session/SessionFiles.h"

#include "analysis/AnalysisCache.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "telemetry/ErrorCode.h"

namespace rev::sessionfiles
{

namespace
{
    constexpr int cannotWriteCode = 203;
    constexpr int streamBufferBytes = 32768;
    constexpr int channels = 2;
    constexpr int bitsPerSample = 32;
} // namespace

juce::String cannotWriteMessage()
{
    return withErrorCode ("Sonavel can't write to its cache folder.", cannotWriteCode);
}

std::unique_ptr<juce::AudioFormatWriter> createSourceWriter (const juce::File& target, double rate)
{
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (target, streamBufferBytes);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, channels, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        target.deleteFile();
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return writer;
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
    return platform::OwnFile::copy (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(),
                                    platform::ownpaths::sourceAudio.rule);
}

} // namespace rev::sessionfiles
