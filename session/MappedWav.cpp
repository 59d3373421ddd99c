#include "session/MappedWav.h"

#include "telemetry/ErrorCode.h"

#include <algorithm>

namespace rev
{
namespace
{
    constexpr int cannotOpenCode = 105;

    /** Maps every frame; false when the file is shorter than its header claims, since then the
        mapping ends before the last frame and a read would run past it. */
    bool mapWhole (juce::MemoryMappedAudioFormatReader& reader)
    {
        const juce::Range<juce::int64> all (0, std::max<juce::int64> (0, reader.lengthInSamples));
        return reader.mapSectionOfFile (all) && reader.getMappedSection() == all;
    }
} // namespace

MappedReader openMappedWav (const juce::File& file, juce::String& error)
{
    juce::WavAudioFormat wav;
    MappedReader reader (wav.createMemoryMappedReader (file));
    if (reader != nullptr && mapWhole (*reader))
        return reader;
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
    if (mono)
        juce::FloatVectorOperations::copy (right + offset, left + offset, frames);
}

} // namespace rev
