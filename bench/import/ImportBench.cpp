// Opening and reading a one-minute stereo song (44100 Hz) through rev::AudioImport::openReader, per
// route: JUCE's WAV reader (the baseline), the FFmpeg reader on AAC and ALAC in MP4 (which decodes
// the whole file once when it opens, to know its exact length), the CAF PCM reader, and ALAC in CAF
// (rewritten into a temporary MP4 first). ffmpeg makes the files once, before anything is timed;
// they live in a temporary folder, so reads come from the page cache.
#include "analysis/AudioImport.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "bench/support/RatioReporter.h"

#include <unistd.h>

#include <cmath>
#include <stdexcept>

namespace
{
constexpr int rate = 44100;
constexpr int frames = 60 * rate;

// Owns the temporary folder with the source, its encoded copies and the cache; the destructor
// removes them together. The process id in the folder's name keeps simultaneous runs apart.
struct Files
{
    Files()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("sonavel-import-bench-" + juce::String (::getpid()));
        folder.createDirectory();
        ::setenv ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

        // Each channel is two sines with a peak of at most 0.3 + 0.2 = 0.5, so the 16-bit file
        // does not clip. The channels differ, as the second has twice the pitch in its louder
        // sine.
        juce::AudioBuffer<float> song (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                song.setSample (c, i, (float) (0.3 * std::sin (0.031 * i * (c + 1)) + 0.2 * std::sin (0.0017 * i + c)));
        const auto source = folder.getChildFile ("source.wav");
        {
            // The inner scope destroys the writer, which completes the WAV header and closes the
            // stream it owns, before ffmpeg opens the file.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (source), rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (song, 0, frames);
        }
        encode ("aac.m4a", { "-c:a", "aac", "-b:a", "192k" });
        encode ("alac.m4a", { "-c:a", "alac", "-sample_fmt", "s16p" });
        encode ("pcm.caf", { "-c:a", "pcm_s16be" });
        encode ("alac.caf", { "-c:a", "alac", "-sample_fmt", "s16p" });
        formats = std::make_unique<juce::AudioFormatManager>();
        rev::FfmpegAudioFormat::install(); // the standalone's import
        rev::AudioImport::registerFormats (*formats);
    }

    ~Files() { folder.deleteRecursively(); }

    // The options stand between input and output, so ffmpeg applies them to the output. Failing to
    // start, running beyond two minutes or a non-zero exit code throws, so no benchmark runs on a
    // missing file.
    void encode (const char* name, juce::StringArray options)
    {
        juce::StringArray args { "/usr/bin/ffmpeg", "-v", "error", "-y", "-i", folder.getChildFile ("source.wav").getFullPathName() };
        args.addArray (options);
        args.add (folder.getChildFile (name).getFullPathName());
        juce::ChildProcess ffmpeg;
        if (! ffmpeg.start (args) || ! ffmpeg.waitForProcessToFinish (120000) || ffmpeg.getExitCode() != 0)
            throw std::runtime_error ("ffmpeg could not make the file");
    }

    juce::File folder;
    std::unique_ptr<juce::AudioFormatManager> formats;
};

Files& files()
{
    static Files f;
    return f;
}

// Each iteration opens a new reader and destroys it again, so closing is timed too. With `read`
// false the inner loop never runs and only the opening is left.
void openAndRead (benchmark::State& state, const char* name, bool read)
{
    const auto file = files().folder.getChildFile (name);
    juce::AudioBuffer<float> block (2, 65536);
    for (auto _ : state)
    {
        auto reader = rev::AudioImport::openReader (*files().formats, file);
        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        // For the 2646000 frames of the WAV this makes 41 reads; the last starts at 2621440 and
        // has 24560 frames left. It still asks for a full block, and the reader fills the rest
        // with silence.
        for (juce::int64 at = 0; read && at < reader->lengthInSamples; at += block.getNumSamples())
            reader->read (&block, 0, block.getNumSamples(), at, true, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    // The open-only run counts the same frames although it reads none, so its rate compares
    // directly with the full run: opening in 30 ms against 40 ms for both gives a ratio of 0.75,
    // the share spent opening.
    state.SetItemsProcessed (state.iterations() * frames);
    // Seconds of song per second of time: ten iterations are 600 s, so 0.5 s for them would give
    // 1200.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * frames / rate, benchmark::Counter::kIsRate);
}

void Wav (benchmark::State& s) { openAndRead (s, "source.wav", true); }
void AacM4a (benchmark::State& s) { openAndRead (s, "aac.m4a", true); }
void AacM4aOpenOnly (benchmark::State& s) { openAndRead (s, "aac.m4a", false); }
void AlacM4a (benchmark::State& s) { openAndRead (s, "alac.m4a", true); }
void PcmCaf (benchmark::State& s) { openAndRead (s, "pcm.caf", true); }
void AlacCaf (benchmark::State& s) { openAndRead (s, "alac.caf", true); }
} // namespace

BENCHMARK (Wav)->Unit (benchmark::kMillisecond);
BENCHMARK (AacM4a)->Unit (benchmark::kMillisecond);
BENCHMARK (AacM4aOpenOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (AlacM4a)->Unit (benchmark::kMillisecond);
BENCHMARK (PcmCaf)->Unit (benchmark::kMillisecond);
BENCHMARK (AlacCaf)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Makes the files before a benchmark is entered; later calls return the same object.
    files();
    return benchsupport::runWithRatios (argc, argv, { { "PcmCaf", "Wav" }, { "AlacCaf", "AlacM4a" },
                                                      { "AacM4a", "AacM4aOpenOnly" }, { "AacM4a", "Wav" } });
}
