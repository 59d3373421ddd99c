#include "session/SourceFileWriter.h"

#include "analysis/AnalysisCache.h"
#include "app/OwnFileOutputStream.h"
#include "platform/OwnPaths.h"
#include "session/SessionFiles.h"

#include <cerrno>
#include <sys/stat.h>

namespace rev
{
namespace
{
    constexpr int channels = 2;
    constexpr int bitsPerSample = 32;
} // namespace

SourceFileWriter::SourceFileWriter (const juce::File& folder, double rate)
    : finalFile (folder.getChildFile (platform::ownpaths::nameOf (platform::ownpaths::sourceAudio)))
{
    const auto opened = AnalysisCache::openFolder (folder, AnalysisCache::Make::yes);
    side.emplace (opened, finalFile.getFileName().toStdString());
    failure = side->error();
    if (! side->isOpen())
        return;
    auto output = std::make_unique<OwnFileOutputStream> (side->descriptor());
    stream = output.get();
    wavWriter.reset (juce::WavAudioFormat().createWriterFor (output.get(), rate, channels, bitsPerSample, {}, 0));
    if (wavWriter != nullptr)
        output.release(); // the writer owns it now
    else
        failure = EINVAL;
}

SourceFileWriter::~SourceFileWriter()
{
    // The writer's stream writes into the side file: it goes first, then the side file with it.
    wavWriter.reset();
}

juce::String SourceFileWriter::failureReason() const
{
    return sessionfiles::writeFailureReason (failure);
}

void SourceFileWriter::keepFresh (std::int64_t olderThanMs) const
{
    struct stat info {};
    if (! side || ! side->isOpen() || ::fstat (side->descriptor(), &info) != 0)
        return;
    const auto modifiedMs = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (juce::Time::currentTimeMillis() - modifiedMs <= olderThanMs)
        return;
    const timespec times[2] = { { 0, UTIME_OMIT }, { 0, UTIME_NOW } };
    ::futimens (side->descriptor(), times);
}

bool SourceFileWriter::finish()
{
    if (! side || ! side->isOpen())
        return false;
    const bool written = wavWriter == nullptr || wavWriter->flush();
    const bool streamOk = wavWriter == nullptr || stream->isOk();
    wavWriter.reset(); // writes the header's final sizes
    // The stream is gone with the writer; a failed header write shows as a short file the reader refuses.
    if (! written || ! streamOk)
    {
        failure = EIO;
        side->discard();
        return false;
    }
    if (! side->commit())
    {
        failure = side->error();
        return false;
    }
    return true;
}

} // namespace rev
