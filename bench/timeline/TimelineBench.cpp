// Cost of the timeline's drawing on the message thread, single-threaded, at display scale 2: the
// standalone's timeline of 1240 x 176 design pixels (a waveform area of 1160 x 112, an image of
// 2320 x 224 pixels) over a processed 3-minute, six-part source at 44.1 kHz with six 3-second rooms.
// Peer measured in the same run: juce::AudioThumbnail drawing the same mix into an image of the same
// size. Each figure is also given as its share of a 16.7 ms frame at 60 frames a second
// ("frame_share").
#include "bench/support/BlockEnvelope.h"
#include "bench/support/PeriodShare.h"
#include "bench/support/RatioReporter.h"
#include "roomengine/ShapedIr.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/look/Glow.h"
#include "ui/views/track/Timeline.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
constexpr double frameSeconds = 1.0 / 60.0;
constexpr double rate = 44100.0;
constexpr std::int64_t frames = static_cast<std::int64_t> (180 * rate);
constexpr int blockFrames = 512;
constexpr float scale = 2.0f;
constexpr int width = 1240, height = 176;
const char* const rooms[] = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall",
                              "Halls/Grand Hall", "Special FX/Reverse Hall", "Rooms/Drum Booth" };

/** The mix: noise in phrases and beats, both channels. */
juce::AudioBuffer<float> mixAudio()
{
    juce::AudioBuffer<float> audio (2, static_cast<int> (frames));
    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (int f = 0; f < audio.getNumSamples(); ++f)
    {
        const double t = f / rate;
        const double phrase = std::fmod (t, 8.0) < 6.5 ? 1.0 : 0.25;
        const auto level = static_cast<float> (phrase * (0.15 + std::exp (-std::fmod (t, 0.5) * 9.0)));
        audio.setSample (0, f, level * noise (random));
        audio.setSample (1, f, level * noise (random));
    }
    return audio;
}

std::vector<float> envelopeOf (const juce::AudioBuffer<float>& audio)
{
    return benchsupport::blockEnvelope (audio, blockFrames);
}

/** `envelope` scaled by a seeded random factor per point. */
std::vector<float> varied (const std::vector<float>& envelope, float gain, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> factor (0.5f, 1.0f);
    std::vector<float> out (envelope.size());
    for (size_t i = 0; i < envelope.size(); ++i)
        out[i] = envelope[i] * gain * factor (random);
    return out;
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

/** The source, its model with six rooms and the standalone's timeline at scale 2, rendered and
    painted once. */
struct Fixture
{
    Fixture()
    {
        auto made = std::make_shared<rev::StemSource>();
        made->sampleRate = rate;
        made->length = frames;
        made->processed = true;
        made->mixEnvelope = envelopeOf (audio);
        made->restEnvelope = varied (made->mixEnvelope, 0.2f, 99);
        for (size_t part = 0; part < 6; ++part)
        {
            made->present[part] = true;
            made->dryEnvelopes[part] = varied (made->mixEnvelope, 0.4f, static_cast<unsigned> (part + 1));
            made->roomEnvelopes[part] = varied (made->mixEnvelope, 0.15f, static_cast<unsigned> (part + 10));
            model.scene.setRoomId (static_cast<int> (part), rooms[part]);
            model.scene.setValue (static_cast<int> (part), rev::PartRow::mix, 40.0f);
            model.roomIrs[part] = threeSecondRoom (static_cast<unsigned> (part + 20));
        }
        made->envelopesReady = true;
        source = made;
        model.status.source = source;
        model.status.state = rev::ui::Model::processed;
        model.standalone = true;
        model.ownTransport = true;
        model.processPanel = true;
        timeline = std::make_unique<rev::ui::Timeline> (model);
        timeline->stopTimer();
        timeline->setSize (width, height);
        timeline->setTransform (juce::AffineTransform::scale (scale));
        timeline->timerCallback();
        paint();
    }

    void paint()
    {
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::scale (scale));
        timeline->paintEntireComponent (g, true);
    }

    juce::AudioBuffer<float> audio = mixAudio();
    uitest::FakeModel model;
    std::shared_ptr<rev::StemSource> source;
    std::unique_ptr<rev::ui::Timeline> timeline;
    juce::Image picture { juce::Image::ARGB, static_cast<int> (width * scale), static_cast<int> (height * scale), true };
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

/** A window of 20 s that moves by a second each call. */
void moveWindow (rev::ui::Timeline& timeline, int& step)
{
    const double start = (++step % 150) * 1.0;
    timeline.setView (start, start + 20.0);
}

void RenderUnzoomed (benchmark::State& state)
{
    auto& f = fixture();
    f.timeline->setView (0.0, 0.0);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] { f.timeline->renderWaveform(); });
}

// A new window over the fine summary built before: only interpolation and drawing.
void RenderZoomedMoved (benchmark::State& state)
{
    auto& f = fixture();
    int step = 0;
    moveWindow (*f.timeline, step);
    f.timeline->renderWaveform();
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        moveWindow (*f.timeline, step);
        f.timeline->renderWaveform();
    });
    f.timeline->setView (0.0, 0.0);
}

// The same with the fine summary of 16384 columns at most (here one per envelope point, 15504) built
// again, as after an edit of the mix or a room.
void RenderZoomedRebuilt (benchmark::State& state)
{
    auto& f = fixture();
    int step = 0;
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        moveWindow (*f.timeline, step);
        f.timeline->zoomSummaryDirty = true;
        f.timeline->renderWaveform();
    });
    f.timeline->setView (0.0, 0.0);
}

// The whole view painted with the image cached.
void PaintCached (benchmark::State& state)
{
    auto& f = fixture();
    f.timeline->setView (0.0, 0.0);
    f.timeline->timerCallback();
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] { f.paint(); });
}

// A timer tick in which only the playhead moved (playing), and the repaint it asks for.
void TickPlayheadOnly (benchmark::State& state)
{
    auto& f = fixture();
    f.timeline->setView (0.0, 0.0);
    f.model.playing = true;
    f.timeline->timerCallback();
    const int renders = f.timeline->imageRenders;
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        f.model.playheadSeconds = std::fmod (f.model.playheadSeconds + 0.033, 180.0);
        f.timeline->timerCallback();
        f.paint();
    });
    f.model.playing = false;
    if (f.timeline->imageRenders != renders)
        state.SkipWithError ("a tick that only moved the playhead rendered the image");
}

// A timer tick that renders the unzoomed image again (as after a change of the mix), and its repaint.
void TickRenderUnzoomed (benchmark::State& state)
{
    auto& f = fixture();
    f.timeline->setView (0.0, 0.0);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        ++f.model.extraStamp;
        f.timeline->timerCallback();
        f.paint();
    });
}

// The peer: the framework's thumbnail of the same mix (built once, as the envelopes are) drawn into
// an image of the waveform image's size.
void AudioThumbnailDraw (benchmark::State& state)
{
    auto& f = fixture();
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (blockFrames, formats, cache);
    thumbnail.reset (2, rate, frames);
    thumbnail.addBlock (0, f.audio, 0, f.audio.getNumSamples());
    const auto bounds = f.timeline->image.getBounds();
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        thumbnail.drawChannels (g, bounds, 0.0, static_cast<double> (frames) / rate, 1.0f);
    });
}

/** The upper band of the unzoomed image: one y per column of the image from the mix's loudest block
    in each column, in the image's fourth-root shape. */
std::vector<float> mixBand (const Fixture& f, float base, float amplitude)
{
    const auto& envelope = f.source->mixEnvelope;
    const float peak = *std::max_element (envelope.begin(), envelope.end());
    const int columns = f.timeline->image.getWidth();
    std::vector<float> ys ((size_t) columns);
    for (int i = 0; i < columns; ++i)
    {
        const auto from = envelope.size() * (size_t) i / (size_t) columns;
        const auto to = std::max (from + 1, envelope.size() * (size_t) (i + 1) / (size_t) columns);
        const float loudest = *std::max_element (envelope.begin() + (long) from, envelope.begin() + (long) to);
        ys[(size_t) i] = base - amplitude * 0.72f * std::pow (loudest / peak, 0.25f);
    }
    return ys;
}

// One glow of the image's upper band, stroked joint by joint (drawGlow) or column by column
// (drawBandGlow), as the image draws it twice per render.
void drawBand (benchmark::State& state, bool columnWise)
{
    auto& f = fixture();
    juce::Image image (juce::Image::ARGB, f.timeline->image.getWidth(), f.timeline->image.getHeight(), true);
    const float base = (float) image.getHeight() / 2.0f - 1.0f;
    const auto ys = mixBand (f, base, base - 4.0f);
    const auto outline = rev::ui::bandOutline (ys, base);
    const juce::Colour colour (0xfff0a65e);
    benchsupport::timedShareOf (state, frameSeconds, "frame_share", [&] {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        if (columnWise)
            rev::ui::drawBandGlow (g, ys, base, colour, 1.35f, 1.0f);
        else
            rev::ui::drawGlow (g, outline, colour, 1.35f, 1.0f);
    });
}

void GlowStroked (benchmark::State& state) { drawBand (state, false); }
void GlowColumnWise (benchmark::State& state) { drawBand (state, true); }

BENCHMARK (RenderUnzoomed)->Unit (benchmark::kMillisecond);
BENCHMARK (RenderZoomedMoved)->Unit (benchmark::kMillisecond);
BENCHMARK (RenderZoomedRebuilt)->Unit (benchmark::kMillisecond);
BENCHMARK (PaintCached)->Unit (benchmark::kMillisecond);
BENCHMARK (TickPlayheadOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (TickRenderUnzoomed)->Unit (benchmark::kMillisecond);
BENCHMARK (AudioThumbnailDraw)->Unit (benchmark::kMillisecond);
BENCHMARK (GlowStroked)->Unit (benchmark::kMillisecond);
BENCHMARK (GlowColumnWise)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // Everything is painted into images: no display is needed, and none is opened (the framework
    // would fall back to another program's server on :0).
    setenv ("DISPLAY", ":not-a-display", 1);
    juce::ScopedJuceInitialiser_GUI gui;
    return benchsupport::runWithRatios (argc, argv, { { "RenderUnzoomed", "AudioThumbnailDraw" },
                                                       { "TickRenderUnzoomed", "AudioThumbnailDraw" },
                                                       { "GlowColumnWise", "GlowStroked" } });
}
