#pragma once

#include "tests/support/WavWriter.h"

#include <cstdint>
#include <string>

namespace testsupport
{

/** Which of a part's two files a result folder gets. */
enum class PartFiles
{
    both,
    dryOnly,
    roomOnly
};

/** Writes an analysis result folder as sonavel_engine leaves it, piece by piece: "source.wav", the
    "dry_" + key + ".wav" and "room_" + key + ".wav" files of any parts, "rest.wav" and a "meta.json"
    of any text. Every WAV file is two-channel 32-bit float at its own rate and length. Unless a test
    gives its own channels, a file holds seeded noise at about −15 dBFS that differs from file to file
    (the seed comes from the file name), so each signal can be told apart. Calls chain:

        ResultFolder (path).source (44100, 4410).part ("vocals", 44100, 4410).meta ("{}");

    The folder is made when missing; files already in it are replaced. Throws std::runtime_error
    when a file cannot be written. */
class ResultFolder
{
public:
    explicit ResultFolder (std::string folder);

    const std::string& path() const { return folder; }
    std::string file (const std::string& name) const;

    ResultFolder& source (int sampleRate, std::int64_t frames);
    ResultFolder& part (const std::string& key, int sampleRate, std::int64_t frames, PartFiles files = PartFiles::both);
    ResultFolder& rest (int sampleRate, std::int64_t frames);
    ResultFolder& meta (const std::string& text);

    /** Writes `name` with the given channels (any count, any length). */
    ResultFolder& wav (const std::string& name, const Channels& channels, int sampleRate);

    /** The noise a file of that name gets when the test gives no channels. */
    static Channels noiseFor (const std::string& name, std::int64_t frames);

private:
    ResultFolder& noiseFile (const std::string& name, int sampleRate, std::int64_t frames);

    std::string folder;
};

} // namespace testsupport
