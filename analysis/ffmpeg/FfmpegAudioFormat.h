#pragma once

#include "analysis/AudioImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace rev
{

/** Reads AAC and ALAC audio from MP4 files (".m4a", ".mp4") and AAC from ADTS streams (".aac")
    through FFmpeg, in place of the platform's decoder.

    Only the MP4 and ADTS demuxers and the AAC and ALAC decoders are allowed; the demuxer may open
    nothing beside the stream it is given. A reader decodes the whole stream once when it is made,
    so that its length is exact, and then decodes again as it is read: reading on from where the
    last read ended costs nothing extra, reading backwards starts again from the beginning. Samples
    come as 32-bit floats. Writing is not offered.

    Since making a reader decodes everything, a check that must stay light (the audio import's
    readHeader) asks readHeader instead: it decodes the first frame only and takes the length an MP4
    file states.

    A reader is used by one thread at a time, like every juce::AudioFormatReader; different readers
    may be used on different threads.
*/
class FfmpegAudioFormat final : public juce::AudioFormat, public AudioImport::HeaderSource
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    /** Makes this the audio import's platform decoder (rev::AudioImport::setPlatformDecoder). */
    static void install();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    /** A reader, or nullptr when the stream holds no AAC or ALAC audio that decodes to at least one
        frame. Never throws. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** The layout of the first decoded frame and the length an MP4 file states after its edit list
        (none for an ADTS stream), or none when createReaderFor would make no reader of the stream
        because it has no AAC or ALAC audio that decodes. A stream whose later frames fail to decode
        still passes. */
    std::optional<AudioImport::Header> readHeader (juce::InputStream& stream) override;

    /** Always nullptr: the format only reads. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};

} // namespace rev
