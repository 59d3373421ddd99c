// Reading 512-frame blocks of stem sources as the audio thread does, beside one plain mapped read of
// the same frames: a combined source away from its hand-overs (whole blocks added with a vector add),
// inside a cross-fade (per-frame weights), and a track that sums two overlapping clips. A prefetch
// pass over a source with all fourteen readers stands beside a plain read of one reader's window.
// The files (one minute, stereo, 44100 Hz, 32-bit float) live in a temporary folder, so every read
// comes from the page cache.
#include "bench/support/RatioReporter.h"
#include "session/StemPrefetcher.h"
#include "session/StemSource.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace
{
constexpr int rate = 44100;
// 2646000 frames, a whole number of seconds, which writeAndMap relies on when it writes second by
// second.
constexpr std::int64_t frames = 60LL * rate;
constexpr int block = 512;
constexpr std::int64_t overlap = 10LL * rate; // data overlap of the two stretches

using rev::StemSource;

class Sources
{
public:
    Sources()
    {
        // The process id in the name keeps runs at the same time apart.
        folder = juce::File (std::filesystem::temp_directory_path().string())
                     .getChildFile ("sonavel-stem-bench-" + juce::String (::getpid()));
        folder.createDirectory();
        plain = sourceFrom ("a", 0.25f);
        auto second = sourceFrom ("b", -0.25f);

        combined = std::make_shared<StemSource>();
        // The hand-over lies in the middle of the overlap. The second source's data starts at
        // frame 2205000 and the first one's ends at 2646000; the first plays up to 2425500, and
        // the second from there to 4851000.
        combined->stretches.push_back ({ plain, 0, 0, frames - overlap / 2 });
        combined->stretches.push_back ({ second, frames - overlap, frames - overlap / 2, 2 * frames - overlap });
        combined->length = 2 * frames - overlap;

        track = std::make_shared<StemSource>();
        track->isTrack = true;
        // Both clips cover the whole minute, so every block of the track has to sum two of them.
        track->clips.push_back ({ plain, 0, 0, frames });
        track->clips.push_back ({ second, 0, 0, frames });
        track->length = frames;
    }

    ~Sources()
    {
        // The readers are let go before their files are deleted. The second source is held only by
        // combined and track, so it goes with them.
        plain.reset();
        combined.reset();
        track.reset();
        folder.deleteRecursively();
    }

    /** The first hand-over's fade start. */
    std::int64_t fadeStart() const { return frames - overlap / 2 - StemSource::maxHandOverFrames / 2; }

    std::shared_ptr<StemSource> plain, combined, track;

private:
    juce::File folder;

    // Writes a minute of audio, closes the file and maps it. Throws if the file can't be written
    // or mapped.
    rev::MappedReader writeAndMap (const juce::String& name, float level)
    {
        const auto file = folder.getChildFile (name + ".wav");
        {
            // The inner scope ends the writer's life, which completes the WAV header and closes
            // the file before it is mapped.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
            if (writer == nullptr)
                throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
            juce::AudioBuffer<float> chunk (2, rate);
            for (std::int64_t done = 0; done < frames; done += rate)
            {
                for (int i = 0; i < rate; ++i)
                {
                    // Two ramps that repeat every 1000 and every 777 frames, with opposite signs.
                    // At level 0.25, frame 1500 holds 0.125 on the left and about -0.181 on the
                    // right.
                    chunk.setSample (0, i, level * static_cast<float> ((done + i) % 1000) * 0.001f);
                    chunk.setSample (1, i, -level * static_cast<float> ((done + i) % 777) * 0.001f);
                }
                writer->writeFromAudioSampleBuffer (chunk, 0, rate);
            }
        }
        juce::String error;
        auto reader = rev::openMappedWav (file, error);
        if (reader == nullptr)
            throw std::runtime_error (error.toStdString());
        return reader;
    }

    // Gives the source fourteen files of its own: the source, the rest and twelve for the parts,
    // two for each of six. Each has its own mapping, so a pass over all readers touches different
    // memory each time.
    std::shared_ptr<StemSource> sourceFrom (const juce::String& name, float level)
    {
        auto source = std::make_shared<StemSource>();
        source->sampleRate = rate;
        source->length = frames;
        source->sourceReader = writeAndMap (name + "_source", level);
        source->restReader = writeAndMap (name + "_rest", level);
        for (int i = 0; i < 12; ++i)
            source->partReaders[static_cast<std::size_t> (i)] = writeAndMap (name + "_part" + juce::String (i), level);
        source->present.fill (true);
        return source;
    }
};

// Writing 28 files of a minute each takes a while, so it is done once, on first use, and shared.
Sources& sources()
{
    static Sources s;
    return s;
}

/** Reads `block` frames per iteration at positions that walk through `span` frames from `first`. */
template <typename Read>
void readBlocks (benchmark::State& state, std::int64_t first, std::int64_t span, Read read)
{
    // Allocated once, outside the timed loop.
    std::vector<float> left (block), right (block);
    std::int64_t position = 0;
    for (auto _ : state)
    {
        read (first + position, left.data(), right.data());
        benchmark::DoNotOptimize (left.data());
        // The remainder keeps position + block inside the span, which must be longer than a block.
        // It doesn't go back to 0 exactly: with a span of 1323000 frames the 2583rd step gives
        // 1322496 % 1322488 = 8, so the next round reads at other offsets.
        position = (position + block) % (span - block);
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// The yardstick for the three benchmarks below: one reader, no search for a stretch and no sum.
void ReadMapped (benchmark::State& state)
{
    const auto& reader = sources().plain->partReader (0, StemSource::Part::dry);
    readBlocks (state, 0, 30LL * rate, [&] (std::int64_t at, float* l, float* r) { rev::readMapped (reader, at, block, l, r); });
}

void ReadStretchesWholeBlocks (benchmark::State& state)
{
    const auto& source = *sources().combined;
    // The first 30 s lie well before the hand-over at 55 s, so only the first stretch has a part
    // in these blocks.
    readBlocks (state, 0, 30LL * rate, [&] (std::int64_t at, float* l, float* r) {
        source.readStretches (0, StemSource::Part::dry, at, block, l, r);
    });
}

void ReadStretchesInAFade (benchmark::State& state)
{
    const auto& source = *sources().combined;
    // The span is the longest fade, centred on the hand-over, so every block read lies inside it.
    readBlocks (state, sources().fadeStart(), StemSource::maxHandOverFrames, [&] (std::int64_t at, float* l, float* r) {
        source.readStretches (0, StemSource::Part::dry, at, block, l, r);
    });
}

void ReadTrackOfTwoClips (benchmark::State& state)
{
    const auto& track = *sources().track;
    readBlocks (state, 0, 30LL * rate, [&] (std::int64_t at, float* l, float* r) { track.readMix (at, block, l, r); });
}

// 4.5 s, or 198450 frames. Multiplying before dividing keeps the half second.
constexpr std::int64_t prefetchWindow = rate * 9 / 2;

void PrefetchPass (benchmark::State& state)
{
    rev::StemPrefetcher prefetcher;
    const auto& source = *sources().plain;
    for (auto _ : state)
        prefetcher.touch (source, 10LL * rate, prefetchWindow);
    state.SetItemsProcessed (state.iterations());
}

void ReadOneWindow (benchmark::State& state)
{
    const auto& reader = sources().plain->sourceReader;
    // Large enough for the whole window, which is read in a single call.
    std::vector<float> left (prefetchWindow), right (prefetchWindow);
    for (auto _ : state)
    {
        // The same stretch of time as in PrefetchPass, but from one reader instead of fourteen,
        // and with the samples copied out.
        rev::readMapped (reader, 10LL * rate, static_cast<int> (prefetchWindow), left.data(), right.data());
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (ReadMapped);
BENCHMARK (ReadStretchesWholeBlocks);
BENCHMARK (ReadStretchesInAFade);
BENCHMARK (ReadTrackOfTwoClips);
BENCHMARK (PrefetchPass);
BENCHMARK (ReadOneWindow);

int main (int argc, char** argv)
{
    // ReadMapped is the peer of three benchmarks. The names must match the functions registered
    // above.
    return benchsupport::runWithRatios (argc, argv,
                                        { { "ReadStretchesWholeBlocks", "ReadMapped" },
                                          { "ReadStretchesInAFade", "ReadMapped" },
                                          { "ReadTrackOfTwoClips", "ReadMapped" },
                                          { "PrefetchPass", "ReadOneWindow" } });
}
