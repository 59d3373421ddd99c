/*
 * Makes the audio files, sources and result folders that session tests start from, and reads back
 * the diagnostic log. The signals are computed from tag, channel and frame, so a test can work out
 * the sample it expects without keeping a copy. Files are written by the shared WAV writer, then
 * mapped, copied or patched as the case needs. The log functions take the log's mutex themselves,
 * so a caller must not already hold it.
 */
#include "tests/session/SessionFixtures.h"

#include "app/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <mutex>

namespace fixtures
{

rev::MappedReader AudioFolder::map (const juce::String& name, const testsupport::Channels& channels, int sampleRate,
                                    testsupport::WavEncoding encoding) const
{
    const auto path = file (name);
    testsupport::writeWav (path.getFullPathName().toStdString(), channels, sampleRate, encoding);
    juce::String error;
    auto reader = rev::openMappedWav (path, error);
    // Not fatal: the caller still gets the null reader after the failure is recorded.
    EXPECT_NE (reader, nullptr) << name << ": " << error;
    return reader;
}

float taggedSample (int tag, int channel, std::int64_t frame)
{
    const float sign = channel == 0 ? 1.0f : -1.0f;
    // Tag 3 at frame 200 gives 0.03 + 0.01 + 0.002 = 0.042 on the left and -0.042 on the right.
    // The largest value is 0.49 + 0.49995 + 0.002 = 0.98195, and the 0.002 keeps the first frame
    // of tag 0 from being silence. Values repeat every 50 tags and every 10000 frames, and 200
    // frames later equals one tag higher.
    return sign * (0.01f * static_cast<float> (tag % 50) + 0.00005f * static_cast<float> (frame % 10000) + 0.002f);
}

testsupport::Channels taggedSignal (int tag, std::int64_t frames)
{
    testsupport::Channels channels (2, std::vector<float> (static_cast<std::size_t> (frames)));
    for (int channel = 0; channel < 2; ++channel)
        for (std::int64_t frame = 0; frame < frames; ++frame)
            channels[static_cast<std::size_t> (channel)][static_cast<std::size_t> (frame)] = taggedSample (tag, channel, frame);
    return channels;
}

std::shared_ptr<rev::StemSource> taggedSource (const AudioFolder& folder, int tag, std::int64_t frames, int sampleRate)
{
    auto source = std::make_shared<rev::StemSource>();
    // Tag 7 gives "source_7.wav", so sources with different tags can share a folder. Their signals
    // use tag to tag + 2, so keep tags at least 3 apart if no two should sound alike.
    const auto name = [tag] (const char* what) { return juce::String (what) + "_" + juce::String (tag) + ".wav"; };
    source->sourceReader = folder.map (name ("source"), taggedSignal (tag, frames), sampleRate);
    source->partReaders[0] = folder.map (name ("dry"), taggedSignal (tag + 1, frames), sampleRate);
    source->partReaders[1] = folder.map (name ("room"), taggedSignal (tag + 2, frames), sampleRate);
    source->present[0] = true;
    source->processed = true;
    source->sampleRate = sampleRate;
    source->length = frames;
    return source;
}

std::uint64_t logMark()
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

std::vector<std::string> loggedSince (std::uint64_t mark, std::uint16_t code)
{
    std::vector<std::string> lines;
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    // The mark is the number of the next line, so that line itself belongs to the result. Texts
    // are copied under the lock and stay valid when the log moves on.
    for (const auto& line : rev::diag::logMemory().recentLines)
        if (line.sequence >= mark && line.code == code)
            lines.push_back (line.text);
    return lines;
}

std::vector<std::string> logged (std::uint16_t code)
{
    // Sequence numbers are unsigned, so a mark of 0 leaves nothing out.
    return loggedSince (0, code);
}

void writeSourceAudio (const juce::File& folder, std::int64_t frames, int sampleRate)
{
    folder.createDirectory();
    testsupport::writeWav (folder.getChildFile ("source.wav").getFullPathName().toStdString(),
                           { testsupport::ramp (frames, 0.1f, 1.0e-5f), testsupport::ramp (frames, -0.1f, 1.0e-5f) }, sampleRate);
}

void writeWavClaiming (const juce::File& file, std::int64_t frames, std::uint32_t claimedFrames, int sampleRate)
{
    const auto path = file.getFullPathName().toStdString();
    testsupport::writeWav (path, { testsupport::ramp (frames, -0.5f, 1.0e-6f), testsupport::ramp (frames, 0.5f, -1.0e-6f) }, sampleRate,
                           testsupport::WavEncoding::int16);
    auto bytes = testsupport::readFileBytes (path);
    constexpr std::size_t dataSizeAt = 40; // the plain 44-byte header the writer makes
    // Two channels of 16 bits make 4 bytes a frame. The product is 32 bits wide and wraps from
    // 1073741824 frames on.
    const auto claimedBytes = claimedFrames * 4u;
    // Lowest byte first, as WAV stores it: 2646000 frames are 10584000 bytes, written as C0 7F A1
    // 00. Only this field changes; the audio and the file's length stay as they were.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[dataSizeAt + i] = static_cast<std::uint8_t> (claimedBytes >> (8 * i));
    testsupport::writeFileBytes (path, bytes);
}

void writeFinishedResult (const juce::File& recording, const juce::File& result, const juce::String& meta, const juce::String& part)
{
    result.createDirectory();
    // Needs "source.wav" in the recording folder already. The copy's result is not looked at, so a
    // missing file shows only when the result is opened.
    for (const auto& name : { juce::String ("source.wav"), "dry_" + part + ".wav", "room_" + part + ".wav" })
        recording.getChildFile ("source.wav").copyFileTo (result.getChildFile (name));
    result.getChildFile ("meta.json").replaceWithText (meta);
}

} // namespace fixtures
