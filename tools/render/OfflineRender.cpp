#include "tools/render/OfflineRender.h"

#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "rooms/DefaultRooms.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace render
{

namespace
{
constexpr int blockFrames = 8192;
constexpr double roomWaitMs = 30000;
constexpr int roomPollMs = 5;
constexpr double maxTailSeconds = 20;

int partOf (const std::string& key)
{
    for (int p = 0; p < rev::kStemCount; ++p)
        if (key == rev::kStemKeys[static_cast<size_t> (p)].key)
            return p;
    throw RenderError ("unknown part \"" + key + "\" (vocals, drums, bass, guitar, piano or other)");
}

void applyDefaultRooms (rev::SourceScene& scene, const rev::StemSource& source)
{
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        if (! source.present[static_cast<size_t> (p)])
            continue;
        rev::applyRoomChoice (scene, p, rev::chooseDefaultRoom (source, p));
    }
}

bool roomsReady (rev::RoomEngine& engine, const rev::SourceScene& scene)
{
    bool ready = true;
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        engine.takePendingIr (p);
        ready = ready && engine.loadedRoomVersion (p) == scene.roomVersion[static_cast<size_t> (p)].load();
    }
    return ready;
}

/** Waits as the exporter does: every part plays the room of its current version, or 30 s pass. */
void waitForRooms (rev::RoomEngine& engine, const rev::SourceScene& scene)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + roomWaitMs;
    while (true)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            throw RenderError ("The rooms took too long to prepare.");
        if (roomsReady (engine, scene))
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (roomPollMs));
    }
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (const juce::File& side, double rate, bool floatSamples)
{
    side.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (side);
    if (! stream->openedOk())
        throw RenderError ("can't write \"" + side.getFullPathName().toStdString() + "\"");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw RenderError ("can't write a WAV file at " + std::to_string (rate) + " Hz");
    stream.release(); // the writer owns it now
    return writer;
}

/** Removes the side file unless it was handed over. */
struct SideFile
{
    juce::File file;
    ~SideFile() { file.deleteFile(); }
};
} // namespace

RenderReport renderOffline (const RenderRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    juce::String error;
    const auto source = rev::StemSource::loadResults (request.results, error);
    if (source == nullptr)
        throw RenderError (error.toStdString());

    rev::SourceScene scene;
    applyDefaultRooms (scene, *source);
    for (const auto& o : request.overrides)
    {
        if (o.row < 0)
            scene.setRoomId (o.part, o.room);
        else
            scene.setValue (o.part, o.row, o.value);
    }

    RenderReport report;
    report.sampleRate = source->sampleRate;
    const SideFile side { request.output.getSiblingFile ("." + request.output.getFileName() + ".part") };
    {
        rev::RoomEngine engine (&scene);
        engine.prepare (blockFrames, source->sampleRate);
        rev::IrRenderThread::instance()->wake();
        waitForRooms (engine, scene);
        engine.reset();

        report.tailFrames = static_cast<std::int64_t> (std::min (engine.longestTail(), maxTailSeconds) * source->sampleRate);
        report.frames = source->length + report.tailFrames;
        auto writer = openWriter (side.file, source->sampleRate, request.floatSamples);
        juce::AudioBuffer<float> block (2, blockFrames);
        rev::RoomBlock what;
        what.source = source.get();
        for (std::int64_t offset = 0; offset < report.frames; offset += blockFrames)
        {
            const auto n = static_cast<int> (std::min<std::int64_t> (blockFrames, report.frames - offset));
            what.position = static_cast<double> (offset);
            engine.process (what, block, 0, n, nullptr);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                throw RenderError ("can't write \"" + side.file.getFullPathName().toStdString() + "\"");
        }
        writer.reset();
    }
    if (! side.file.moveFileTo (request.output))
        throw RenderError ("can't write \"" + request.output.getFullPathName().toStdString() + "\"");
    report.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return report;
}

PartOverride parseRoomOverride (const std::string& text)
{
    const auto equals = text.find ('=');
    if (equals == std::string::npos)
        throw RenderError ("--room takes part=room, such as vocals=Plates/Vocal Plate; got \"" + text + "\"");
    PartOverride o;
    o.part = partOf (text.substr (0, equals));
    o.room = juce::String (text.substr (equals + 1));
    return o;
}

PartOverride parseValueOverride (const std::string& text)
{
    const auto dot = text.find ('.');
    const auto equals = text.find ('=');
    if (dot == std::string::npos || equals == std::string::npos || equals < dot)
        throw RenderError ("--set takes part.parameter=value, such as drums.decay=150; got \"" + text + "\"");
    PartOverride o;
    o.part = partOf (text.substr (0, dot));
    const auto name = text.substr (dot + 1, equals - dot - 1);
    for (const auto& row : rev::kPartParams)
        if (name == row.idSuffix)
            o.row = static_cast<int> (row.index);
    if (o.row < 0)
        throw RenderError ("unknown parameter \"" + name + "\"");
    const auto valueText = text.substr (equals + 1);
    char* end = nullptr;
    o.value = std::strtof (valueText.c_str(), &end);
    if (valueText.empty() || end == nullptr || *end != '\0' || ! std::isfinite (o.value))
        throw RenderError ("\"" + valueText + "\" is not a number");
    return o;
}

} // namespace render
