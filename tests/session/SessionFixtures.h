#pragma once

#include "session/StemSource.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fixtures
{

/** A temporary folder for the audio files of one test, removed at the end. */
class AudioFolder
{
public:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes `channels` as the WAV file `name` and maps it; fails the test when it cannot. */
    rev::MappedReader map (const juce::String& name, const testsupport::Channels& channels, int sampleRate = 1000,
                           testsupport::WavEncoding encoding = testsupport::WavEncoding::float32) const;

private:
    testsupport::TemporaryFolder temporary;
    juce::File folder { juce::String (temporary.path()) };
};

/** Sample `frame` of channel 0 or 1 of test signal `tag`: a ramp with an offset per tag, positive on
    the left and negative on the right, within ±1. */
float taggedSample (int tag, int channel, std::int64_t frame);

/** Two channels of taggedSample over `frames` frames. */
testsupport::Channels taggedSignal (int tag, std::int64_t frames);

/** A plain source of `frames` frames at `sampleRate` whose source audio is signal `tag` and whose
    part 0 is present with dry signal tag + 1 and room signal tag + 2 (files named after the tag). */
std::shared_ptr<rev::StemSource> taggedSource (const AudioFolder& folder, int tag, std::int64_t frames,
                                               int sampleRate = 1000);

/** The diagnostic lines logged with `code` that the log still holds, oldest first. */
std::vector<std::string> logged (std::uint16_t code);

/** The sequence number the next diagnostic line gets. */
std::uint64_t logMark();

/** The diagnostic lines logged with `code` since `mark`, oldest first. */
std::vector<std::string> loggedSince (std::uint64_t mark, std::uint16_t code);

/** Writes a two-channel "source.wav" of `frames` frames at `sampleRate` into `folder` (made when
    missing), as a captured take or an import leaves it. */
void writeSourceAudio (const juce::File& folder, std::int64_t frames, int sampleRate);

/** Writes `file` as a 16-bit stereo WAV file of `frames` frames at `sampleRate` (a ramp on either
    channel) whose data chunk claims `claimedFrames`: a download that stopped, or a header that lies. */
void writeWavClaiming (const juce::File& file, std::int64_t frames, std::uint32_t claimedFrames, int sampleRate);

/** Makes `result` a finished analysis of the "source.wav" in `recording`: the audio, the dry and
    room signals of `part` (copies of it) and `meta` as "meta.json". */
void writeFinishedResult (const juce::File& recording, const juce::File& result, const juce::String& meta = "{\"mode\": \"mix\"}",
                          const juce::String& part = "vocals");

} // namespace fixtures
