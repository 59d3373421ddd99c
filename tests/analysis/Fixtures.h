#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures
{

using Bytes = std::vector<uint8_t>;

/** A fresh folder for one test, with HOME and the XDG variables pointed inside it (as they were
    before once it goes); removed at the end. */
class ScratchFolder
{
public:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    /** Where the audio import keeps its temporary decode files. */
    juce::File decodeFolder() const;

private:
    testsupport::IsolatedHome home;
    juce::File folder { juce::String (home.path()) };
};

/** Runs a program (no shell) and fails the current test with its standard error when it fails. */
bool run (const std::string& program, const std::vector<std::string>& arguments);

/** A test signal: per channel three non-harmonic tones under a slow swell, peak below 0.6, so that
    a lag search finds one clear best match. */
juce::AudioBuffer<float> testSignal (int channels, int frames, double sampleRate);

/** Writes `signal` as a 32-bit float WAV file. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate);

/** Every frame of the reader, as floats. */
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader);

/** How well `decoded`, shifted by the best lag in [-maxLag, maxLag] (decoded frame = source frame +
    lag), matches `source`, judged over the frames both cover away from the ends. */
struct Match
{
    int lag = 0;
    double maxError = 1e9;
    double rmsError = 1e9;
};
Match compare (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int maxLag);

/** Big-endian byte building for hand-made CAF and MP4 data. */
void put (Bytes& bytes, uint64_t value, int size);
void putText (Bytes& bytes, const char* text);
void putDouble (Bytes& bytes, double value);
uint32_t get32 (const Bytes& bytes, size_t at);

/** A CAF file built chunk by chunk. */
struct Caf
{
    Bytes bytes;

    explicit Caf (int version = 1);
    /** A chunk with its real size, or with `size` written in its header instead. */
    Caf& chunk (const char* type, const Bytes& payload, std::optional<int64_t> size = std::nullopt);
    static Bytes desc (double sampleRate, const char* formatId, uint32_t flags, uint32_t bytesPerPacket,
                       uint32_t framesPerPacket, uint32_t channels, uint32_t bits);
    /** The "data" chunk's payload: the 4-byte edit count, then the audio bytes. */
    static Bytes data (const Bytes& audio);
    static Bytes pakt (int64_t packets, int64_t validFrames, uint32_t priming, uint32_t remainder,
                       const Bytes& table);
    static void putVarInt (Bytes& bytes, uint32_t value);
};

void writeBytes (const juce::File& file, const Bytes& bytes);
Bytes readBytes (const juce::File& file);

/** AAC packets taken out of an ADTS stream, with the AudioSpecificConfig its headers describe. */
struct AacPackets
{
    std::vector<Bytes> packets;
    Bytes audioSpecificConfig;
    double sampleRate = 0;
    int channels = 0;
};
AacPackets readAdts (const juce::File& file);

/** The AudioSpecificConfig wrapped in an ES descriptor, as some CAF writers store the cookie. */
Bytes esDescriptorCookie (const Bytes& audioSpecificConfig, uint8_t flags = 0);

/** A CAF file with the given AAC packets (1024 frames each) and cookie. */
Bytes aacCaf (const AacPackets& aac, const Bytes& cookie);

/** The body of the box at `path` ("moov/trak/mdia/minf/stbl/stsz") in an MP4 file, or nothing. The
    sample description and its entry are walked past their fixed fields. */
std::optional<Bytes> mp4Box (const Bytes& file, const std::string& path);

} // namespace fixtures
