#pragma once

#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace rendertest
{

namespace fs = std::filesystem;

inline const std::string renderPath = SONAVEL_RENDER_PATH;
inline const std::string packMakerPath = SONAVEL_ROOMPACKMAKER_PATH;

/** A private home whose machine-wide folder holds a pack of one short room, "Rooms/Drum Room". */
class RenderHome
{
public:
    RenderHome()
    {
        const auto rooms = machineFolder() / "Rooms";
        fs::create_directories (rooms);
        const auto made = testsupport::runProgram (packMakerPath, { "--out", (rooms / "rooms.vxm").string(), "--only",
                                                                   "Rooms/Drum Room", "--max-length", "1", "--threads", "1" });
        packMade = made.status == 0;
        packError = made.err;
    }

    fs::path machineFolder() const { return fs::path (home.path()) / "system" / "Quorvane Labs" / "Sonavel"; }
    fs::path scratch() const { return fs::path (home.path()); }

    bool packMade = false;
    std::string packError;

private:
    testsupport::IsolatedHome home;
};

inline std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** Frames, channels and rate of a WAV file; frames -1 when it can't be read. */
struct WavShape
{
    std::int64_t frames = -1;
    int channels = 0;
    double rate = 0;
};

inline WavShape shapeOf (const fs::path& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (file.string())), true));
    if (reader == nullptr)
        return {};
    return { reader->lengthInSamples, static_cast<int> (reader->numChannels), reader->sampleRate };
}

/** No file but what the folder held before: no output and no side file. */
inline bool onlyFiles (const fs::path& folder, size_t count)
{
    return static_cast<size_t> (std::distance (fs::directory_iterator (folder), fs::directory_iterator())) == count;
}

} // namespace rendertest
