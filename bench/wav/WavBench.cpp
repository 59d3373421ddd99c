// Reading and writing a 5-minute stereo WAV file (44100 Hz, 32-bit float, 106 MB) beside moving the
// same bytes with one plain read or write. The files live in a temporary folder on the same disk, so
// reads come from the page cache, as the engine's do right after a write.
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

void WriteRaw (benchmark::State& state)
{
    // The same bytes, already laid out, written in 1 MiB blocks (as cp does) into a side file and renamed.
    std::vector<unsigned char> bytes (static_cast<size_t> (fileBytes), 0x3C);
    const auto side = (files().folder / "raw.wav.part.wav").string();
    const auto target = (files().folder / "raw.wav").string();
    constexpr size_t block = 1 << 20;
    for (auto _ : state)
    {
        std::FILE* f = std::fopen (side.c_str(), "wb");
        if (! f)
            throw std::runtime_error ("raw write failed");
        for (size_t at = 0; at < bytes.size(); at += block)
        {
            const size_t count = std::min (block, bytes.size() - at);
            if (std::fwrite (bytes.data() + at, 1, count, f) != count)
                throw std::runtime_error ("raw write failed");
        }
        std::fclose (f);
        std::rename (side.c_str(), target.c_str());
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}
} // namespace

BENCHMARK (ReadWav)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (ReadRaw)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (ReadRawReused)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (WriteWav)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (WriteRaw)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "ReadWav", "ReadRaw" }, { "ReadWav", "ReadRawReused" }, { "WriteWav", "WriteRaw" } });
}
