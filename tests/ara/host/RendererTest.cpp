/*
 * Puts playback and editor renderers through their life with a simulated host: how blocks are cut,
 * what the renderers list, and which calls are refused. The base class splits the host's buffer
 * and hands each piece to renderBlock, where PieceRecorder notes it. A playback renderer takes its
 * regions first, is then prepared, renders, is released, and gives its regions up last, because
 * its list is locked while it is prepared. Regions and tracks can be destroyed only when no
 * renderer lists them any more.
 */
#include "tests/ara/host/RecordingController.h"
#include "tests/support/AraTestHost.h"

#include "ara/host/AudioModification.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRenderer.h"
#include "ara/host/RegionSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{

using testsupport::AraTestHost;
using testsupport::RecordingController;

/** Writes down where each piece it renders starts and how long it is. */
class PieceRecorder : public rev::ara::PlaybackRenderer
{
public:
    using PlaybackRenderer::PlaybackRenderer;
    std::vector<std::pair<std::int64_t, int>> pieces;
    int prepared = 0, released = 0;

protected:
    void didPrepareToPlay() override { ++prepared; }
    void willReleaseResources() override { ++released; }
    bool renderBlock (juce::AudioBuffer<float>& buffer, rev::ara::Realtime,
                      const juce::AudioPlayHead::PositionInfo& position) noexcept override
    {
        // The position belongs to the piece, not to the whole block, so the base class has to move
        // it on by the frames already rendered.
        pieces.emplace_back (*position.getTimeInSamples(), buffer.getNumSamples());
        // A constant that is not silence lets the test see that the pieces write into the caller's
        // own buffer, up to its last frame.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, buffer.getNumSamples());
        return true;
    }
};

struct Renderers : ::testing::Test
{
    AraTestHost host { RecordingController::factory() };
};

TEST_F (Renderers, RenderOnlyWhilePreparedInPiecesOfThePreparedSize)
{
    PieceRecorder renderer (host.controller());
    juce::AudioBuffer<float> buffer (2, 300);
    // A new AudioBuffer starts with undefined contents, and a gain of 0 clears it. The 9 set next
    // is the one value that the refused render has to wipe out.
    buffer.applyGain (0.0f);
    buffer.setSample (0, 0, 9.0f);

    EXPECT_FALSE (host.render (renderer, buffer, 0));
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);   // cleared, not left as it was
    EXPECT_TRUE (renderer.pieces.empty());

    renderer.prepareToPlay (48000.0, 128, 2, rev::ara::Precision::singleFloat, rev::ara::AlwaysNonRealtime::no);
    EXPECT_TRUE (renderer.isPrepared());
    EXPECT_EQ (renderer.getSampleRate(), 48000.0);
    EXPECT_EQ (renderer.getMaximumBlockSize(), 128);

    // The prepared size is 128, so 300 frames become 128 + 128 + 44, starting at 1000, 1128 and
    // 1256. An empty block still gives one piece, of 0 frames.
    struct Case { const char* name; int frames; std::vector<std::pair<std::int64_t, int>> pieces; };
    const Case cases[] = {
        { "empty", 0, { { 1000, 0 } } },
        { "exact", 128, { { 1000, 128 } } },
        { "split with a tail", 300, { { 1000, 128 }, { 1128, 128 }, { 1256, 44 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        renderer.pieces.clear();
        juce::AudioBuffer<float> block (2, c.frames);
        EXPECT_TRUE (host.render (renderer, block, 1000));
        EXPECT_EQ (renderer.pieces, c.pieces);
        // An empty block has no last sample to look at; the index would be -1.
        if (c.frames > 0)
        {
            EXPECT_EQ (block.getSample (1, c.frames - 1), 0.5f);
        }
    }

    renderer.releaseResources();
    // Releasing twice is allowed, and the second call must not reach the hook again.
    renderer.releaseResources();
    EXPECT_EQ (renderer.released, 1);
    EXPECT_FALSE (renderer.isPrepared());
    renderer.pieces.clear();
    EXPECT_FALSE (host.render (renderer, buffer, 0));
    EXPECT_TRUE (renderer.pieces.empty());
}

TEST_F (Renderers, EditorRendererListsEachSelectionOnce)
{
    rev::ara::PlaybackRegion* first = nullptr;
    rev::ara::PlaybackRegion* second = nullptr;
    rev::ara::RegionSequence* track = nullptr;
    host.edit ([&] {
        // 100 frames at 44100 Hz last about 2.27 ms, which leaves room for the two regions of 1 ms
        // each that start at 0 and 1 ms.
        auto& source = host.addSource ({ std::vector<float> (100) }, 44100.0, std::nullopt);
        auto& modification = host.addModification (source, "m");
        track = &host.addTrack ("T", 0);
        first = &host.addRegion (modification, *track, 0.0, 0.001, 0.0);
        second = &host.addRegion (modification, *track, 0.001, 0.001, 1.0);
    });
    rev::ara::EditorRenderer renderer (host.controller());
    host.select (renderer, *second);
    host.select (renderer, *first);
    // The repeat is ignored, and the list keeps the order in which regions were first selected,
    // not their order on the track: second, then first.
    host.select (renderer, *second);
    host.select (renderer, *track);
    host.select (renderer, *track);
    EXPECT_EQ (renderer.getSelectedPlaybackRegions(), (std::vector<rev::ara::PlaybackRegion*> { second, first }));
    EXPECT_EQ (renderer.getSelectedRegionSequences().size(), 1u);
    // One call is enough although the region was selected twice, so selections are not counted.
    host.deselect (renderer, *second);
    EXPECT_EQ (renderer.getSelectedPlaybackRegions(), std::vector<rev::ara::PlaybackRegion*> { first });

    rev::ara::PlaybackRenderer playback (host.controller());
    playback.addPlaybackRegion (*first);
    playback.addPlaybackRegion (*first);
    EXPECT_EQ (playback.getPlaybackRegions().size(), 1u);
    playback.removePlaybackRegion (*first);
    EXPECT_TRUE (playback.getPlaybackRegions().empty());
}

TEST_F (Renderers, TheHostsRulesForRenderersAreChecked)
{
    rev::ara::AudioModification* modification = nullptr;
    rev::ara::RegionSequence* track = nullptr;
    rev::ara::RegionSequence* empty = nullptr;
    rev::ara::PlaybackRegion* region = nullptr;
    rev::ara::PlaybackRegion* other = nullptr;
    host.edit ([&] {
        auto& source = host.addSource ({ std::vector<float> (100) }, 44100.0, std::nullopt);
        modification = &host.addModification (source, "m");
        track = &host.addTrack ("T", 0);
        // This track gets no regions, so that its selection is the only thing that can stop it
        // from being destroyed.
        empty = &host.addTrack ("Empty", 1);
        region = &host.addRegion (*modification, *track, 0.0, 0.001, 0.0);
        other = &host.addRegion (*modification, *track, 0.001, 0.001, 1.0);
    });
    auto& controller = host.controller();
    rev::ara::PlaybackRenderer playback (controller);
    rev::ara::EditorRenderer editor (controller);
    // One region is held by the playback renderer and the other by the editor renderer, so each
    // refusal below has a single cause.
    playback.addPlaybackRegion (*region);
    playback.prepareToPlay (44100.0, 64, 2, rev::ara::Precision::singleFloat, rev::ara::AlwaysNonRealtime::no);
    editor.addSelectedPlaybackRegion (*other);
    editor.addSelectedRegionSequence (*empty);

    struct Misuse { const char* name; std::function<void()> call; };
    const Misuse misuses[] = {
        { "a region added to a prepared playback renderer", [&] { playback.addPlaybackRegion (*other); } },
        { "a region removed from a prepared playback renderer", [&] { playback.removePlaybackRegion (*region); } },
        { "a region destroyed while a playback renderer lists it", [&] { controller.destroyPlaybackRegion (*region); } },
        { "a region destroyed while it is selected", [&] { controller.destroyPlaybackRegion (*other); } },
        { "a track destroyed while it is selected", [&] { controller.destroyRegionSequence (*empty); } },
    };
    for (const auto& misuse : misuses)
    {
        SCOPED_TRACE (misuse.name);
        // Each case gets its own open cycle, so that the throw can't be the one for changes
        // outside an edit. EXPECT_THROW catches the exception, so the cycle is closed again before
        // the next case.
        controller.beginEditing();
        EXPECT_THROW (misuse.call(), std::logic_error);
        controller.endEditing();
        // A refused call has to leave everything as it was: the renderer's list, both regions and
        // both tracks.
        EXPECT_EQ (playback.getPlaybackRegions(), std::vector<rev::ara::PlaybackRegion*> { region });
        EXPECT_EQ (modification->getPlaybackRegions().size(), 2u);
        EXPECT_EQ (controller.getDocument().getRegionSequences().size(), 2u);
    }

    // In the order the rules ask for, everything goes.
    playback.releaseResources();
    // This works only after the release above; on a prepared renderer the same call throws.
    playback.removePlaybackRegion (*region);
    editor.removeSelectedPlaybackRegion (*other);
    editor.removeSelectedRegionSequence (*empty);
    host.edit ([&] {
        controller.destroyPlaybackRegion (*region);
        controller.destroyPlaybackRegion (*other);
        controller.destroyRegionSequence (*empty);
    });
    EXPECT_TRUE (modification->getPlaybackRegions().empty());
    // Of the two tracks only the empty one was destroyed; the other stays, although its regions
    // are gone.
    EXPECT_EQ (controller.getDocument().getRegionSequences().size(), 1u);
}

} // namespace
