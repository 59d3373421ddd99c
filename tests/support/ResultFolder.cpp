/*
 * Fills a folder with WAV files and a metadata text. The calls for source, parts and rest all go
 * through noiseFile, which makes noise from the file name and hands it to wav, the one place where
 * audio is written; each returns the object for the next call.
 */
#include "tests/support/ResultFolder.h"

#include "tests/support/WhiteNoise.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport
{

ResultFolder::ResultFolder (std::string path) : folder (std::move (path))
{
    std::filesystem::create_directories (folder);
}

std::string ResultFolder::file (const std::string& name) const
{
    return (std::filesystem::path (folder) / name).string();
}

ResultFolder& ResultFolder::source (int sampleRate, std::int64_t frames)
{
    return noiseFile ("source.wav", sampleRate, frames);
}

ResultFolder& ResultFolder::part (const std::string& key, int sampleRate, std::int64_t frames, PartFiles files)
{
    // Each test excludes the opposite choice, so PartFiles::both passes the two of them.
    if (files != PartFiles::roomOnly)
        noiseFile ("dry_" + key + ".wav", sampleRate, frames);
    if (files != PartFiles::dryOnly)
        noiseFile ("room_" + key + ".wav", sampleRate, frames);
    return *this;
}

ResultFolder& ResultFolder::rest (int sampleRate, std::int64_t frames)
{
    return noiseFile ("rest.wav", sampleRate, frames);
}

ResultFolder& ResultFolder::meta (const std::string& text)
{
    std::ofstream out (file ("meta.json"), std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed here because a full disk may show only when the buffer is written out; the stream's
    // destructor would swallow that error.
    if (! out.flush())
        throw std::runtime_error ("cannot write " + file ("meta.json"));
    return *this;
}

ResultFolder& ResultFolder::wav (const std::string& name, const Channels& channels, int sampleRate)
{
    writeWav (file (name), channels, sampleRate);
    return *this;
}

Channels ResultFolder::noiseFor (const std::string& name, std::int64_t frames)
{
    unsigned seed = 2166136261u; // FNV-1a of the name: the same noise on every machine
    for (const char c : name)
        seed = (seed ^ static_cast<unsigned char> (c)) * 16777619u;
    // The neighbouring seed gives the right channel noise of its own, so swapped channels can be
    // noticed. The factor 0.3 below lowers both by about 10.5 dB.
    Channels channels { whiteNoise (frames, seed), whiteNoise (frames, seed + 1) };
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample *= 0.3f;
    return channels;
}

ResultFolder& ResultFolder::noiseFile (const std::string& name, int sampleRate, std::int64_t frames)
{
    return wav (name, noiseFor (name, frames), sampleRate);
}

} // namespace testsupport
