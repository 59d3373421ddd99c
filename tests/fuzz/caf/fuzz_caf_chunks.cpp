// Feeds arbitrary bytes to the CAF chunk reader; what it accepts goes on to the PCM reader or the
// MP4 rewrite, as the audio import would send it. Memory must stay bounded by the input's size, and
// a written MP4 must be whole boxes end to end.
#include "analysis/caf/Chunks.h"
#include "analysis/caf/Mp4.h"
#include "analysis/caf/PcmReader.h"
#include "tests/fuzz/support/ScratchPath.h"

#include <cstdlib>

namespace
{
juce::File scratchFile()
{
    return juce::File (fuzzsupport::scratchPath ("caf", ".caf"));
}

uint32_t big32 (const uint8_t* b) { return (uint32_t (b[0]) << 24) | (uint32_t (b[1]) << 16) | (uint32_t (b[2]) << 8) | b[3]; }

/** The top-level boxes tile the output; only an "mdat" whose copy was cut short may run past its
    end, and then nothing follows it. */
void checkBoxes (const juce::MemoryOutputStream& out)
{
    const auto* bytes = static_cast<const uint8_t*> (out.getData());
    const size_t size = out.getDataSize();
    for (size_t at = 0; at < size;)
    {
        if (at + 8 > size)
            std::abort();
        const uint32_t boxSize = big32 (bytes + at);
        if (boxSize < 8)
            std::abort();
        if (at + boxSize > size)
        {
            if (std::memcmp (bytes + at + 4, "mdat", 4) != 0)
                std::abort();
            break;
        }
        at += boxSize;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    rev::caf::Info info;
    if (! rev::caf::readChunks (stream, info))
        return 0;
    if (info.packetSizes.size() > size || (int64_t) info.cookie.size() > (int64_t) size || info.dataSize > (int64_t) size)
        std::abort(); // a claimed count cost more than the file holds

    if (rev::caf::PcmReader::supports (info))
    {
        rev::caf::PcmReader reader (new juce::MemoryInputStream (data, size, false), info);
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, 300);
        reader.read (&buffer, 0, 300, 0, true, true);
        reader.read (&buffer, 0, 300, reader.lengthInSamples - 100, true, true);
        return 0;
    }

    const auto file = scratchFile();
    file.replaceWithData (data, size);
    juce::MemoryOutputStream out;
    rev::caf::writeMp4 (file, info, out);
    checkBoxes (out);
    return 0;
}
