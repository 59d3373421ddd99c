// Writes small impulse responses into the folder given as the only argument, a start for
// fuzz_ir_import: one file of each format the library opens imports with that can be written
// (mono, stereo and three channels), and plain WAV files of 16-bit, 24-bit and float samples.
#include "rooms/IrLibrary.h"
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/support/FuzzHome.h"
#include "tests/support/WavWriter.h"

#include <cmath>
#include <cstdio>

namespace
{
/** A short decaying noise burst, as a small room's response. */
juce::AudioBuffer<float> response (int channels, int frames)
{
    juce::AudioBuffer<float> samples (channels, frames);
    // The fixed seed gives the same samples on every run.
    juce::Random random (7);
    // The channels draw in turn from one generator, so they differ from each other. The envelope
    // falls from 1 at the first frame to nearly exp(-6), about 0.0025, at the last, whatever the
    // length.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            samples.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) frames));
    return samples;
}

// False means that no complete file was written, yet an empty one may exist by then, since the
// stream is opened before a writer is tried; the caller deletes it.
bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, int channels, double rate)
{
    const auto depths = format.getPossibleBitDepths();
    if (! format.canDoMono() && channels == 1)
        return false;
    auto stream = file.createOutputStream();
    if (stream == nullptr || depths.isEmpty())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, depths[0], {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here and deletes it, so the unique_ptr has to let go or the
    // stream would be deleted twice. When no writer was made, the unique_ptr still owns it.
    stream.release();
    const auto samples = response (channels, 300);
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_ir_import_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    fuzzsupport::releaseServicesAtExit();
    const juce::File folder { juce::String (argv[1]) };
    auto& formats = rev::IrLibrary::instance().formats();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto& format = *formats.getKnownFormat (i);
        const auto extension = format.getFileExtensions()[0];
        for (const int channels : { 1, 2, 3 })
        {
            // The channel count keeps one format's three files apart: "WAV file" with two channels
            // becomes WAVfile2 plus the format's first extension.
            const auto file = folder.getChildFile (format.getFormatName().removeCharacters (" ") + juce::String (channels) + extension);
            if (! writeWithFormat (format, file, channels, channels == 3 ? 96000.0 : 44100.0))
                file.deleteFile();
        }
    }
    const auto noise = response (2, 200);
    // Each pair of pointers is the start and end of one channel, so the 200 here has to match the
    // frames asked of response().
    const testsupport::Channels channels { { noise.getReadPointer (0), noise.getReadPointer (0) + 200 },
                                           { noise.getReadPointer (1), noise.getReadPointer (1) + 200 } };
    std::vector<fuzzseeds::Seed> seeds;
    for (const auto& [name, encoding] : { std::pair { "int16.wav", testsupport::WavEncoding::int16 },
                                          { "int24.wav", testsupport::WavEncoding::int24 },
                                          { "float.wav", testsupport::WavEncoding::float32 } })
        seeds.push_back ({ name, testsupport::wavBytes (channels, 48000, encoding) });
    return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
}
