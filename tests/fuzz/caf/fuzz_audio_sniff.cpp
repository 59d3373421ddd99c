// Feeds arbitrary bytes, as a file without an extension, to the audio import's content sniffing and
// the routes it leads to: MP4 audio through FFmpeg and the CAF routes (PCM reader, MP4 rewrite into a
// temporary file), and the reading of the headers alone. JUCE's own decoders are left out: they are
// not this project's code.
#include "analysis/AudioImport.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"

#include "tests/fuzz/support/ScratchPath.h"

#include <cstdlib>

namespace
{
juce::File scratchFolder()
{
    static const auto folder = [] {
        juce::File f (fuzzsupport::scratchPath ("sniff"));
        f.createDirectory();
        ::setenv ("XDG_CACHE_HOME", f.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto extension = rev::AudioImport::extensionFromBytes (data, size);
    const auto file = scratchFolder().getChildFile ("input");
    file.replaceWithData (data, size);
    if (rev::AudioImport::extensionFromContent (file) != extension)
        std::abort();

    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerFormat (new rev::FfmpegAudioFormat(), true);
    if (auto reader = rev::AudioImport::openReader (formats, file))
    {
        if (reader->numChannels < 1 || reader->numChannels > 64 || reader->sampleRate <= 0 || reader->lengthInSamples < 0)
            std::abort();
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, 4096);
        const auto frames = std::min<juce::int64> (reader->lengthInSamples, 1 << 18);
        for (juce::int64 at = 0; at < frames; at += 4096)
            reader->read (&buffer, 0, 4096, at, true, true);
        reader->read (&buffer, 0, 4096, 0, true, true); // back to the start
    }
    // The headers alone, as the check before an import reads them.
    if (const auto header = rev::AudioImport::readHeader (formats, file))
        if (header->channels < 1 || header->channels > 64 || header->sampleRate <= 0 || header->lengthFrames < -1)
            std::abort();
    // Decode files never outlive the call.
    if (! rev::AudioImport::temporaryFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty())
        std::abort();
    return 0;
}
