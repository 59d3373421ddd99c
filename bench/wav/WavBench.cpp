// Reading and writing a 5-minute stereo WAV file (44100 Hz, 32-bit float, 106 MB) beside moving the
// same bytes with one plain read, or copying them as cp does. The files live in a temporary folder on
// the same disk, so reads come from the page cache, as the engine's do right after a write.
#include "bench/support/RatioReporter.h"
#include "rvb/signal/WavFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace
{
constexpr int rate = 44100;
constexpr int64_t frames = 300LL * rate;
constexpr int64_t fileBytes = 44 + 8 * frames;

struct Files
{
    Files()
    {
        folder = std::filesystem::temp_directory_path() / ("sonavel-wav-bench-" + std::to_string (::getpid()));
        std::filesystem::create_directories (folder);
        audio.left.resize (frames);
        audio.right.resize (frames);
        for (int64_t i = 0; i < frames; ++i)
        {
            audio.left[static_cast<size_t> (i)] = static_cast<float> (i % 1000) * 0.001f;
            audio.right[static_cast<size_t> (i)] = -static_cast<float> (i % 777) * 0.001f;
        }
        source = (folder / "source.wav").string();
        rvb::writeWav (source, audio, rate);
    }
    ~Files() { std::filesystem::remove_all (folder); }

    std::filesystem::path folder;
    rvb::Stereo audio;
    std::string source;
};

Files& files()
{
    static Files f;
    return f;
}

void ReadWav (benchmark::State& state)
{
    for (auto _ : state)
    {
        int sampleRate = 0;
        auto audio = rvb::readWav (files().source, sampleRate);
        benchmark::DoNotOptimize (audio.left.data());
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

void readSourceInto (std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen (files().source.c_str(), "rb");
    if (! f || std::fread (bytes.data(), 1, bytes.size(), f) != bytes.size())
        throw std::runtime_error ("raw read failed");
    std::fclose (f);
    benchmark::DoNotOptimize (bytes.data());
}

void ReadRaw (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<unsigned char> bytes (static_cast<size_t> (fileBytes));
        readSourceInto (bytes);
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

// The same read into a buffer that is already touched: what the disk and page cache alone cost. On
// machines where first touches of fresh memory are slow, this shows how much of the rest they take.
void ReadRawReused (benchmark::State& state)
{
    std::vector<unsigned char> bytes (static_cast<size_t> (fileBytes));
    for (auto _ : state)
        readSourceInto (bytes);
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

void WriteWav (benchmark::State& state)
{
    const auto target = (files().folder / "written.wav").string();
    for (auto _ : state)
        rvb::writeWav (target, files().audio, rate);
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

void CopyFile (benchmark::State& state)
{
    // What cp does with the same bytes: 1 MiB blocks read from the written file into one reused buffer
    // and written to a side file, which is then renamed.
    std::vector<unsigned char> block (1 << 20);
    const auto side = (files().folder / "copy.wav.part.wav").string();
    const auto target = (files().folder / "copy.wav").string();
    for (auto _ : state)
    {
        std::FILE* in = std::fopen (files().source.c_str(), "rb");
        std::FILE* out = std::fopen (side.c_str(), "wb");
        if (! in || ! out)
            throw std::runtime_error ("copy failed");
        for (size_t got; (got = std::fread (block.data(), 1, block.size(), in)) > 0;)
            if (std::fwrite (block.data(), 1, got, out) != got)
                throw std::runtime_error ("copy failed");
        std::fclose (in);
        std::fclose (out);
        std::rename (side.c_str(), target.c_str());
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}
} // namespace

BENCHMARK (ReadWav)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (ReadRaw)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (ReadRawReused)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (WriteWav)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (CopyFile)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "ReadWav", "ReadRaw" }, { "ReadWav", "ReadRawReused" }, { "WriteWav", "CopyFile" } });
}
