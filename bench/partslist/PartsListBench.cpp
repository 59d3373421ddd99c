// Cost of the parts list's work on the message thread, single-threaded, at display scale 2 (a list of
// 352 x 600 design pixels painted into 704 x 1200 pixels), on a processed 3-minute, six-part source
// at 44.1 kHz with six 3-second rooms. Peer measured in the same run: juce::AudioThumbnail drawing the
// same part's dry audio into the same picture rectangle. Each figure is also given as its share of a
// 16.7 ms frame at 60 frames a second ("frame_share").
#include "bench/support/BlockEnvelope.h"
#include "bench/support/PeriodShare.h"
#include "bench/support/RatioReporter.h"
#include "roomengine/ShapedIr.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/FakeModel.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/views/parts/StemList.h"
#include "ui/views/track/WaveSummary.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

namespace
{
constexpr double frameSeconds = 1.0 / 60.0;
constexpr double rate = 44100.0;
constexpr std::int64_t frames = static_cast<std::int64_t> (180 * rate);
constexpr int blockFrames = 512;
constexpr float scale = 2.0f;
const std::vector<std::string> rooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall",
                                         "Halls/Grand Hall", "Special FX/Reverse Hall" };

/** The first part's dry audio: noise in phrases, both channels. */
juce::AudioBuffer<float> dryAudio()
{
    juce::AudioBuffer<float> audio (2, static_cast<int> (frames));
    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (int f = 0; f < audio.getNumSamples(); ++f)
    {
        const double t = f / rate;
        const auto level = static_cast<float> (std::fmod (t, 2.0) < 1.4 ? 0.5 + 0.5 * std::sin (t * 5.0) : 0.02);
        audio.setSample (0, f, level * noise (random));
        audio.setSample (1, f, level * noise (random));
    }
    return audio;
}

std::vector<float> envelopeOf (const juce::AudioBuffer<float>& audio)
{
    return benchsupport::blockEnvelope (audio, blockFrames);
}

std::vector<float> randomEnvelope (size_t points, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (0.0f, 0.3f);
    std::vector<float> envelope (points);
    for (auto& value : envelope)
        value = level (random);
    return envelope;
}

std::shared_ptr<const rev::ShapedIr> threeSecondRoom (unsigned seed)
{
    auto ir = std::make_shared<rev::ShapedIr>();
    const int length = static_cast<int> (3.0 * rate);
    ir->samples.setSize (2, length);
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (int channel = 0; channel < 2; ++channel)
        for (int f = 0; f < length; ++f)
            ir->samples.setSample (channel, f, noise (random) * std::exp (-6.9f * static_cast<float> (f) / static_cast<float> (length)));
    ir->sampleRate = rate;
    ir->duration = 3.0f;
    return ir;
}

/** The source, its model with six rooms and the list, laid out and painted once. */
struct Fixture
{
    Fixture()
    {
        testsupport::pointFoldersAt (home.path(), environment);
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, rooms, 2 }, rev::IrLibrary::packPath().string());
        rev::IrLibrary::instance().loadPack();

        auto made = std::make_shared<rev::StemSource>();
        made->sampleRate = rate;
        made->length = frames;
        made->processed = true;
        made->mixEnvelope = envelopeOf (audio);
        const auto points = made->mixEnvelope.size();
        made->restEnvelope = randomEnvelope (points, 99);
        for (size_t part = 0; part < 6; ++part)
        {
            made->present[part] = true;
            made->dryEnvelopes[part] = part == 0 ? made->mixEnvelope : randomEnvelope (points, static_cast<unsigned> (part));
            made->roomEnvelopes[part] = randomEnvelope (points, static_cast<unsigned> (part + 10));
            model.scene.setRoomId (static_cast<int> (part), rooms[part % rooms.size()]);
            model.scene.setValue (static_cast<int> (part), rev::PartRow::mix, 40.0f);
            model.roomIrs[part] = threeSecondRoom (static_cast<unsigned> (part + 20));
        }
        made->envelopesReady = true;
        source = made;
        model.status.source = source;
        model.status.state = rev::ui::Model::processed;
        model.standalone = true;
        model.processPanel = true;
        model.mixParts = true;
        list.setSize (352, 600);
        list.tick();
        paint();
    }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        list.paintEntireComponent (g, true);
    }

    juce::AudioBuffer<float> audio = dryAudio();
    testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
    uitest::FakeModel model;
    std::shared_ptr<rev::StemSource> source;
    rev::ui::StemList list { model };
    juce::Image image { juce::Image::ARGB, 704, 1200, true };
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

/** The picture's pixel size at scale 2. */
juce::Rectangle<int> picturePixels()
{
    const auto area = fixture().list.getRow (0).getPictureBounds();
    return { 0, 0, static_cast<int> (std::ceil (area.getWidth() * scale)), static_cast<int> (std::ceil (area.getHeight() * scale)) };
}

void FullRepaintCached (benchmark::State& state)
{
    auto& f = fixture();
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] { f.paint(); });
}

// The list's timer tick with fresh peaks on every part, and the six 18-px meter strips it repaints.
void MeterTick (benchmark::State& state)
{
    auto& f = fixture();
    int step = 0;
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        const float level = 0.2f + 0.1f * static_cast<float> (++step % 7);
        for (auto& levels : f.model.partLevels)
            levels = { level, 0.0f, level * 0.5f };
        f.list.tick();
        juce::Graphics g (f.image);
        g.addTransform (juce::AffineTransform::scale (scale));
        for (int part = 0; part < 6; ++part)
        {
            auto& row = f.list.getRow (part);
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (row.getPosition());
            g.reduceClipRegion (row.meterStrip());
            row.paintEntireComponent (g, true);
        }
    });
}

// Every picture stale (as after an edit), then the repaint that builds all six again.
void RebuildSixPictures (benchmark::State& state)
{
    auto& f = fixture();
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        for (int part = 0; part < 6; ++part)
            f.list.getRow (part).markPictureStale();
        f.paint();
    });
}

// One picture: the summary of part 0 and its drawing, at the row's pixel size.
void RebuildOnePicture (benchmark::State& state)
{
    auto& f = fixture();
    const auto pixels = picturePixels();
    juce::Image picture (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        const rev::ui::WaveSummary summary (*f.source, &f.model.scene, f.model, std::max (pixels.getWidth() / 2, 8), 0);
        rev::ui::drawWaveSummary (picture, summary);
    });
}

// The peer: the framework's thumbnail of the same audio (built once, as the envelopes are) drawn into
// an image of the same size.
void AudioThumbnailDraw (benchmark::State& state)
{
    auto& f = fixture();
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (blockFrames, formats, cache);
    thumbnail.reset (2, rate, frames);
    thumbnail.addBlock (0, f.audio, 0, f.audio.getNumSamples());
    const auto pixels = picturePixels();
    juce::Image picture (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        picture.clear (picture.getBounds());
        juce::Graphics g (picture);
        g.setColour (juce::Colours::white);
        thumbnail.drawChannels (g, pixels, 0.0, static_cast<double> (frames) / rate, 1.0f);
    });
}

BENCHMARK (FullRepaintCached)->Unit (benchmark::kMillisecond);
BENCHMARK (MeterTick)->Unit (benchmark::kMillisecond);
BENCHMARK (RebuildSixPictures)->Unit (benchmark::kMillisecond);
BENCHMARK (RebuildOnePicture)->Unit (benchmark::kMillisecond);
BENCHMARK (AudioThumbnailDraw)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    return benchsupport::runWithRatios (argc, argv, { { "RebuildOnePicture", "AudioThumbnailDraw" } });
}
