#include "session/MappedWav.h"

#include "analysis/AnalysisCache.h"
#include "app/DiagnosticLog.h"
#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    constexpr int cannotOpenCode = 105;
    constexpr std::uint16_t nonFiniteRecord = 0x0211;
    constexpr int scanFrames = 16384;

    /** Maps every frame; false when the file is shorter than its header claims, since then the
        mapping ends before the last frame and a read would run past it. */
    bool mapWhole (juce::MemoryMappedAudioFormatReader& reader)
    {
        const juce::Range<juce::int64> all (0, std::max<juce::int64> (0, reader.lengthInSamples));
        return reader.mapSectionOfFile (all) && reader.getMappedSection() == all;
    }
    /** Zeroes every sample of `samples` that is not a finite number; returns how many there were. */
    std::int64_t zeroNonFinite (float* samples, int count) noexcept
    {
        std::int64_t found = 0;
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                ++found;
            }
        return found;
    }

    /** Counts the samples of a floating-point file that are not finite numbers (a damaged file, or
        one an older build wrote); reads below turn each of them into 0. Integer files hold none. */
    std::int64_t countNonFinite (juce::MemoryMappedAudioFormatReader& reader)
    {
        if (! reader.usesFloatingPointData)
            return 0;
        const int channels = static_cast<int> (std::min<unsigned int> (reader.numChannels, 64));
        juce::AudioBuffer<float> block (channels, scanFrames);
        std::int64_t found = 0;
        for (juce::int64 start = 0; start < reader.lengthInSamples; start += scanFrames)
        {
            const auto frames = static_cast<int> (std::min<juce::int64> (scanFrames, reader.lengthInSamples - start));
            reader.read (block.getArrayOfWritePointers(), channels, start, frames);
            for (int c = 0; c < channels; ++c)
                found += zeroNonFinite (block.getWritePointer (c), frames);
        }
        return found;
    }

    /** The reader's `file` is what getFile() reports; the framework sets it to the name it opened. */
    struct ReaderFile : juce::MemoryMappedAudioFormatReader
    {
        static constexpr auto member = &ReaderFile::file;
    };

    void logNonFinite (std::int64_t found, const juce::MemoryMappedAudioFormatReader& reader)
    {
        diag::logArgs (nonFiniteRecord, { diag::integerArg (found), diag::integerArg (reader.lengthInSamples),
                                          diag::integerArg (reader.numChannels) });
    }
} // namespace

MappedReader openMappedWav (const juce::File& file, juce::String& error)
{
    return openMappedWav (AnalysisCache::openFolder (file.getParentDirectory()), file.getFileName().toStdString(), error);
}

MappedReader openMappedWav (const platform::OwnFolder& folder, const std::string& name, juce::String& error)
{
    // The framework's reader opens a file by a name (the header, then the mapping). It is handed the
    // name of the descriptor checked here (a regular file, never a FIFO, a device or a link), which
    // leads to that very file whatever happens to the folder's names meanwhile.
    const auto opened = folder.openFile (name, platform::ownpaths::sourceAudio.rule);
    juce::WavAudioFormat wav;
    MappedReader reader;
    if (opened.isOpen())
        reader.reset (wav.createMemoryMappedReader (juce::File ("/proc/self/fd/" + juce::String (opened.descriptor.get()))));
    if (reader != nullptr && mapWhole (*reader))
    {
        // Mapped whole, the reader never opens a name again: it reports the file by the folder's
        // name for it rather than by the descriptor's, which the next open may reuse.
        (*reader).*ReaderFile::member = juce::File (folder.path().string()).getChildFile (juce::String (name));
        if (const auto found = countNonFinite (*reader); found > 0)
            logNonFinite (found, *reader);
        return reader;
    }
    error = withErrorCode ("Sonavel couldn't open the processed audio.", cannotOpenCode);
    return nullptr;
}

void readMapped (const MappedReader& reader, std::int64_t start, int count, float* left, float* right) noexcept
{
    if (count <= 0)
        return;
    juce::FloatVectorOperations::clear (left, count);
    juce::FloatVectorOperations::clear (right, count);
    if (reader == nullptr)
        return;

    const auto first = std::max<std::int64_t> (start, 0);
    const auto end = std::min<std::int64_t> (reader->lengthInSamples, start + count);
    if (first >= end)
        return;

    const auto offset = static_cast<int> (first - start);
    const auto frames = static_cast<int> (end - first);
    float* const channels[] = { left + offset, right + offset };
    const bool mono = reader->numChannels < 2;
    reader->read (channels, mono ? 1 : 2, first, frames);
    if (reader->usesFloatingPointData)
    {
        zeroNonFinite (left + offset, frames);
        if (! mono)
            zeroNonFinite (right + offset, frames);
    }
    if (mono)
        juce::FloatVectorOperations::copy (right + offset, left + offset, frames);
}

} // namespace rev
