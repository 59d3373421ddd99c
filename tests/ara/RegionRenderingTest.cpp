/*
 * Compares what the playback and editor renderers put out, block by block, with signals known in
 * advance: a separate room engine on the same scene, or single clicks whose host frames can be
 * worked out by hand. A clip is processed first, its region is then given to a renderer, and the
 * rooms are loaded last, since they go to the engine the renderer has for that region. The tests
 * about position and channels load no rooms, so nothing blurs the clicks.
 */
#include "ara/SonavelAudioModification.h"
#include "ara/SonavelEditorRenderer.h"
#include "ara/SonavelPlaybackRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "tests/ara/StretchFixture.h"
#include "tests/ara/RegionReference.h"
#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>


namespace
{

using Region = rev::ara::PlaybackRegion;

constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr double roomSeconds = 0.3;

bool loadRooms (rev::SourceScene& scene, const std::vector<rev::RoomEngine*>& engines, bool withRooms = true)
{
    return testsupport::loadFakeRooms (scene, engines, roomSeconds, withRooms);
}

/** A clip processed as a whole through the fake engine, played by the plug-in's renderers. */
struct RegionRendering : testsupport::StretchFixture
{
    rev::SonavelAudioSource& processedClip (testsupport::Audio audio)
    {
        auto& source = clip (std::move (audio), "Clip");
        processToEnd (source, {});
        return source;
    }

    // Takes the first region of the first modification, so the clip must already have both.
    static Region& regionOf (const rev::SonavelAudioSource& source)
    {
        return *source.getAudioModifications().front()->getPlaybackRegions().front();
    }

    void place (Region& region, double startInModification, double durationInModification, double startInPlayback,
                double durationInPlayback)
    {
        host.edit ([&] {
            controller.updatePlaybackRegionProperties (region, { &region.getRegionSequence(), startInModification,
                                                                 durationInModification, startInPlayback, durationInPlayback });
        });
    }

    static void prepare (rev::ara::Renderer& renderer)
    {
        renderer.prepareToPlay (rate, block, 2, rev::ara::Precision::singleFloat, rev::ara::AlwaysNonRealtime::no);
    }

    std::unique_ptr<rev::SonavelPlaybackRenderer> playbackRendererFor (Region& region)
    {
        // The new pointer takes over ownership from the one the factory returned. The region is
        // added before prepare, so that prepareToPlay already finds it.
        auto made = controller.createPlaybackRenderer();
        std::unique_ptr<rev::SonavelPlaybackRenderer> renderer (dynamic_cast<rev::SonavelPlaybackRenderer*> (made.release()));
        renderer->addPlaybackRegion (region);
        prepare (*renderer);
        return renderer;
    }

    /** Host frames `from` to `to` as the renderer plays them, block by block; counts what the
        rendering allocates and frees. */
    juce::AudioBuffer<float> renderHost (rev::ara::Renderer& renderer, int from, int to)
    {
        juce::AudioBuffer<float> all (2, to - from);
        for (int start = from; start < to; start += block)
        {
            const int n = std::min (block, to - start);
            juce::AudioBuffer<float> piece (all.getArrayOfWritePointers(), 2, start - from, n);
            // Counts from here to the end of the iteration, so just the renderer's work is
            // measured; the big buffer above is outside.
            const testsupport::AllocationCounter counter;
            host.render (renderer, piece, start);
            allocations += counter.count() + counter.frees();
        }
        return all;
    }

    std::size_t allocations = 0;
};

juce::AudioBuffer<float> reference (rev::RoomEngine& engine, const rev::SonavelAudioSource& source, int regionFrames,
                                    int from, int to)
{
    return testsupport::regionReference (engine, source, regionFrames, from, to, block);
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return testsupport::largestDifference (a, 0, b, 0, a.getNumSamples());
}

TEST_F (RegionRendering, BothRenderersPlayTheClipAsARoomEngineOnTheirScene)
{
    auto audio = testsupport::noise (2, (std::int64_t) rate, 7);
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample *= 0.25f;
    auto& source = processedClip (std::move (audio));
    ASSERT_NE (source.stemSlot.current(), nullptr);
    auto& region = regionOf (source);
    const int regionFrames = (int) rate;
    // Runs about 0.9 s past the region's end, which leaves 0.6 s beyond the 0.3 s given to the
    // fake rooms.
    const int frames = regionFrames + (int) ((roomSeconds + 0.6) * rate);

    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    auto processor = processortest::makeProcessor (false);
    host.bind (*processor, { false, true, false });
    auto& editor = dynamic_cast<rev::SonavelEditorRenderer&> (*processor->getEditorRenderer());
    host.select (editor, region);
    prepare (editor);

    EXPECT_EQ (controller.getPlaybackRegionHeadAndTail (region).tailSeconds, 0.0);   // no playback renderer yet
    auto playback = playbackRendererFor (region);

    struct Case
    {
        const char* name;
        rev::ara::Renderer& renderer;
        rev::RoomEngine* engine;
        rev::SourceScene& scene;
    };
    // The playback renderer follows the scene of the clip's modification, the editor renderer that
    // of the processor, so each case loads its rooms into its own scene.
    const Case cases[] = {
        { "playback renderer", *playback, playback->engineFor (region), StretchFixture::modificationOf (source).scene },
        { "editor renderer", editor, editor.engineFor (region), processor->scene },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.engine, nullptr);
        ASSERT_EQ (c.engine->scene(), &c.scene);
        // The reference engine shares the scene, block size and rate with the one under test. Both
        // must hold the rooms before anything is rendered, or they could differ just by when the
        // rooms arrived.
        rev::RoomEngine expected (&c.scene);
        expected.prepare (block, rate);
        ASSERT_TRUE (loadRooms (c.scene, { c.engine, &expected }));
        ASSERT_GT (expected.longestTail(), 0.0);
        // Set back here, so the check at the end covers the three renderings of this case,
        // including the jump, and not the setup.
        allocations = 0;

        const auto played = renderHost (c.renderer, 0, frames);
        const auto wanted = reference (expected, source, regionFrames, 0, frames);

        // Two silent signals would also agree, so the reference must first be shown to sound, both
        // in the region and in the first 0.1 s after it.
        EXPECT_GT (wanted.getMagnitude (0, regionFrames), 0.1f);
        EXPECT_GT (wanted.getMagnitude (regionFrames, (int) (0.1 * rate)), 0.001f);   // the rooms ring on
        EXPECT_LT (largestDifference (played, wanted), 1.0e-5f);

        // Played up to 0.5 s, then back to 0.1 s: the rooms start afresh there.
        const int jumpFrom = 22016, jumpTo = 4608;
        EXPECT_LT (largestDifference (renderHost (c.renderer, 0, jumpFrom),
                                      reference (expected, source, regionFrames, 0, jumpFrom)),
                   1.0e-5f);
        // The reference has to be reset by hand; the renderer must notice the jump from the host
        // position alone.
        expected.reset();
        EXPECT_LT (largestDifference (renderHost (c.renderer, jumpTo, jumpTo + 8192),
                                      reference (expected, source, regionFrames, jumpTo, jumpTo + 8192)),
                   1.0e-5f);
        EXPECT_EQ (allocations, 0u);
    }

    EXPECT_NEAR (controller.getPlaybackRegionHeadAndTail (region).tailSeconds,
                 playback->engineFor (region)->longestTail() + 0.5, 1.0e-9);
    EXPECT_EQ (controller.getPlaybackRegionHeadAndTail (region).headSeconds, 0.0);
}

TEST_F (RegionRendering, ARegionPlaysItsPartOfTheClipAtItsPlaceOnTheTimeline)
{
    // Clicks at 0.2 s and 0.7 s of a 1.5 s clip.
    testsupport::Audio audio (2, std::vector<float> ((std::size_t) (1.5 * rate), 0.0f));
    for (auto& channel : audio)
        channel[8820] = channel[30870] = 0.5f;
    auto& source = processedClip (std::move (audio));
    auto& region = regionOf (source);
    struct Case
    {
        double startInModification, durationInModification, startInPlayback, durationInPlayback;
        std::vector<int> clicksAt;   // host frames
    };
    // A click at clip time t sounds at startInPlayback + (t - startInModification) ×
    // durationInPlayback / durationInModification, if t lies in the region. Second case: 2.0 +
    // (0.7 - 0.5) × 2.0 / 1.0 = 2.4 s, and 2.4 × 44100 is frame 105840.
    const Case cases[] = {
        { 0.5, 1.0, 2.0, 1.0, { 97020 } },          // 0.7 s of the clip at 2.2 s; 0.2 s lies before the region
        { 0.5, 1.0, 2.0, 2.0, { 105840 } },         // played at half speed: at 2.0 + 0.2 × 2 s
        { 0.0, 1.0, 1.0, 1.0, { 52920, 74970 } },   // both, one second late
        { 0.0, 0.5, 0.0, 0.5, { 8820 } },           // the region ends before the second click
        { 0.8, 0.5, 0.0, 0.5, {} },                 // a region between the clicks is silent
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.startInModification << " " << c.durationInModification << " "
                                         << c.startInPlayback << " " << c.durationInPlayback);
        place (region, c.startInModification, c.durationInModification, c.startInPlayback, c.durationInPlayback);
        auto renderer = playbackRendererFor (region);
        ASSERT_TRUE (loadRooms (StretchFixture::modificationOf (source).scene, { renderer->engineFor (region) }, false));

        auto played = renderHost (*renderer, 0, (int) (3.5 * rate));

        // Read before the loop clears the clicks, as the last check measures the rest against it.
        const auto peak = played.getMagnitude (0, played.getNumSamples());
        for (const int at : c.clicksAt)
        {
            // Looks 50 frames to either side, so a click that lands a little off is reported with
            // its actual frame.
            int loudest = at - 50;
            for (int i = at - 50; i <= at + 50; ++i)
                if (std::abs (played.getSample (0, i)) > std::abs (played.getSample (0, loudest)))
                    loudest = i;
            EXPECT_EQ (loudest, at);
            // Clears 8 frames on each side too, since a click may spread when it is rendered. What
            // is left must stay below a thousandth of the peak.
            played.clear (at - 8, 17);
        }
        if (c.clicksAt.empty())
        {
            EXPECT_EQ (peak, 0.0f);
            continue;
        }
        EXPECT_LT (played.getMagnitude (0, played.getNumSamples()), 1.0e-3f * peak);   // nothing else sounds
    }
}

TEST_F (RegionRendering, AStoppedHostGetsSilenceAndAMonoOutputBothChannelsMean)
{
    // A click of 0.5 on the left and 0.25 on the right at 0.1 s of the clip.
    testsupport::Audio audio (2, std::vector<float> ((std::size_t) rate, 0.0f));
    audio[0][4410] = 0.5f;
    audio[1][4410] = 0.25f;
    auto& source = processedClip (std::move (audio));
    auto& region = regionOf (source);
    auto renderer = playbackRendererFor (region);
    auto monoRenderer = playbackRendererFor (region);
    ASSERT_TRUE (loadRooms (StretchFixture::modificationOf (source).scene,
                            { renderer->engineFor (region), monoRenderer->engineFor (region) }, false));

    juce::AudioBuffer<float> stereo (2, block), mono (1, block);
    // The last block starts at 4096 and so holds the click at index 4410 - 4096 = 314.
    for (int start = 0; start <= 4096; start += block)
    {
        ASSERT_TRUE (host.render (*renderer, stereo, start));
        ASSERT_TRUE (host.render (*monoRenderer, mono, start));
    }
    EXPECT_GT (std::abs (stereo.getSample (0, 314)), 0.1f);
    EXPECT_GT (std::abs (stereo.getSample (0, 314) - stereo.getSample (1, 314)), 0.05f);
    // The mono output is the mean of both channels, not their sum or the left alone: levels of 0.5
    // and 0.25 give 0.375.
    for (int i = 0; i < block; ++i)
        EXPECT_NEAR (mono.getSample (0, i), 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i)), 1.0e-6f) << i;

    // A new PositionInfo says the host isn't playing. The buffer is given a sample of 1.0, so
    // silence has to be written by the renderer and can't be left over from before.
    juce::AudioPlayHead::PositionInfo stopped;
    stopped.setTimeInSamples (4096);
    stereo.applyGain (0.0f);
    stereo.setSample (0, 314, 1.0f);
    renderer->processBlock (stereo, rev::ara::Realtime::yes, stopped);
    EXPECT_EQ (stereo.getMagnitude (0, block), 0.0f);
}

} // namespace
