/*
 * For each format, a second of stereo tone is written to a temporary file, then opened again to
 * compare the channel count and length. The samples themselves are not compared.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

// The system codec libraries stand in for JUCE's bundled ones: each format must still round-trip.
TEST (JuceLibrary, SystemCodecsWriteAndReadBack)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // This only picks an unused name; the folder is made by the next call.
    const auto folder = juce::File::createTempFile ("codecs");
    folder.createDirectory();
    for (const auto* extension : { ".wav", ".flac", ".ogg", ".aiff" })
    {
        SCOPED_TRACE (extension);
        const auto file = folder.getChildFile (juce::String ("tone") + extension);
        auto* format = formats.findFormatForFileExtension (extension);
        ASSERT_NE (format, nullptr);

        juce::AudioBuffer<float> tone (2, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            tone.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
            tone.setSample (1, i, 0.0f);
        }
        {
            // The writer lives in its own block because destroying it finishes and closes the
            // file, which must happen before the reader opens it.
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
                new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        // The tolerance allows for codecs that work in blocks and may not return the exact length.
        EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 2048.0);
    }
    folder.deleteRecursively();
}
