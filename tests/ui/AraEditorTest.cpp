#include "tests/app/FrameTestSupport.h"
#include "tests/ui/AraTrackFixture.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/AraModel.h"
#include "ui/SonavelEditor.h"
#include "ui/SonavelEditorContent.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

// The editor as a host opens it on a processor bound to a host document: the timeline over the
// track's clips or the followed clip, with its Process button, a stretch processed by it and a
// selection; pictures of both scopes go to artefacts/.

namespace
{
using namespace aratest;
using rev::ui::Palette;

struct AraEditor : ::testing::Test
{
    AraEditor()
    {
        environment.set ("SONAVEL_ARA_STREAMS", std::nullopt);
        SonavelProcessor::setHostTypeForTesting (juce::PluginHostType::UnknownHost);
    }

    ~AraEditor() override
    {
        editor.reset();
        SonavelProcessor::setHostTypeForTesting (std::nullopt);
    }

    /** A host track bound in `binding`'s scope; the editor opens on its processor. */
    Track& makeTrack (Binding binding)
    {
        track = std::make_unique<Track> (environment, binding);
        return *track;
    }

    void open()
    {
        SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
        editor.reset (dynamic_cast<SonavelEditor*> (track->processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (dynamic_cast<rev::ui::AraModel*> (&editor->getModel()), nullptr);
    }

    rev::ui::Timeline& timeline() { return editor->getContent().timeline; }
    rev::ui::AraModel& model() { return dynamic_cast<rev::ui::AraModel&> (editor->getModel()); }

    /** Until the timeline shows a source of `seconds` whose waveform image is drawn. */
    bool waitForWaveform (double seconds)
    {
        return frametest::pumpUntil ([&] {
            return timeline().status.source != nullptr && std::abs (timeline().duration - seconds) < 1e-3
                   && timeline().image.isValid() && ! timeline().imageDirty;
        }, 20000);
    }

    /** Drags across the waveform from one time to another, as a user selects a stretch. */
    void select (double from, double to)
    {
        const float y = (float) timeline().waveArea().getCentreY();
        uitest::drag (timeline(), { timeline().xOfSeconds (from), y }, { timeline().xOfSeconds (to), y });
    }

    /** Presses the Process button and waits until the timeline shows the processed result. */
    bool process (const rev::SonavelAudioSource& source)
    {
        auto& button = timeline().processButton;
        if (! button.isVisible() || ! button.isEnabled())
            return false;
        uitest::click (timeline(), button.getBounds().getCentre().toFloat());
        return Track::settle (source) && frametest::pumpUntil ([&] {
            return timeline().status.state == rev::ui::Model::processed && ! timeline().processedRanges.empty()
                   && ! timeline().imageDirty;
        }, 20000);
    }

    testsupport::ScopedEnvironment environment;
    std::unique_ptr<Track> track;
    std::unique_ptr<SonavelEditor> editor;   // goes before the track's processor
};

/** How far a colour is from another, summed over its three channels. */
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The timeline's pixel at `x` on the row just under its waveform (where processed stretches carry
    their accent bar), and on the row just over it (inside a clip's box, outside its waveform). */
juce::Colour underWave (const juce::Image& image, rev::ui::Timeline& timeline, double seconds)
{
    return image.getPixelAt ((int) std::round (timeline.xOfSeconds (seconds)), timeline.waveArea().getBottom() + 5);
}
juce::Colour overWave (const juce::Image& image, rev::ui::Timeline& timeline, double seconds)
{
    return image.getPixelAt ((int) std::round (timeline.xOfSeconds (seconds)), timeline.waveArea().getY() - 1);
}

TEST_F (AraEditor, ShowsTheTracksClipsAProcessedStretchAndTheSelection)
{
    SKIP_WITHOUT_DISPLAY();
    auto& t = makeTrack (trackMode);
    auto& a = t.source ("A", 3.0);
    auto& b = t.source ("B", 3.0);
    t.clip (a, 0.2, 2.0, 1.0);   // track time 0 .. 2
    t.clip (b, 0.0, 1.5, 4.0);   // track time 3 .. 4.5
    ASSERT_TRUE (t.read (a));
    ASSERT_TRUE (t.read (b));
    open();
    ASSERT_TRUE (waitForWaveform (4.5));
    EXPECT_EQ (model().getClipRanges(), (rev::ui::Model::Ranges { { 0.0, 2.0 }, { 3.0, 4.5 } }));
    EXPECT_TRUE (timeline().processButton.isVisible());
    EXPECT_TRUE (timeline().processButton.isEnabled());
    EXPECT_TRUE (timeline().getLocalBounds().contains (timeline().processButton.getBounds()));

    // A stretch of clip A, selected and processed with the Process button.
    select (0.5, 1.5);
    EXPECT_NEAR (timeline().stretchSelection.first, 0.5, 0.02);
    EXPECT_NEAR (timeline().stretchSelection.second, 1.5, 0.02);
    ASSERT_TRUE (process (a));
    ASSERT_EQ (a.stretches.size(), 1u);
    EXPECT_TRUE (b.stretches.empty());
    ASSERT_EQ (timeline().processedRanges.size(), 1u);
    EXPECT_NEAR (timeline().processedRanges[0].first, 0.5, 0.02);
    EXPECT_NEAR (timeline().processedRanges[0].second, 1.5, 0.02);
    EXPECT_EQ (timeline().stretchSelection, (rev::ui::Model::Range { 0.0, 0.0 })) << "processing clears the selection";

    // The next selection, over clip B, is what the picture shows beside the processed stretch.
    select (3.4, 4.2);
    ASSERT_NE (timeline().stretchSelection.second, timeline().stretchSelection.first);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return ! timeline().imageDirty; }));
    const auto image = uitest::paintAt (timeline(), 1.0f);

    const juce::Colour accent (Palette::accent);
    EXPECT_LT (distance (underWave (image, timeline(), 1.0), accent), distance (underWave (image, timeline(), 2.5), accent))
        << "the processed stretch carries the accent bar under the waveform";
    EXPECT_NE (overWave (image, timeline(), 1.8), overWave (image, timeline(), 2.5)) << "clip A's box is drawn, the gap is not";
    const juce::Colour cream (Palette::cream);
    const auto edge = image.getPixelAt ((int) std::floor (timeline().xOfSeconds (timeline().stretchSelection.first)),
                                        timeline().waveArea().getY() - 3);
    EXPECT_LT (distance (edge, cream), distance (overWave (image, timeline(), 2.5), cream)) << "the selection's edge";

    uitest::paintToPng (*editor, "ara-editor-track");
}

TEST_F (AraEditor, InClipModeShowsTheFollowedClipOnItsTrack)
{
    SKIP_WITHOUT_DISPLAY();
    auto& t = makeTrack (clipMode);
    auto& a = t.source ("A", 3.0);
    auto& region = t.clip (a, 0.5, 1.5, 2.0);
    ASSERT_TRUE (t.read (a));
    open();
    ASSERT_EQ (model().getFollowedRegion(), &region);
    ASSERT_TRUE (waitForWaveform (3.0));
    EXPECT_EQ (model().getTrackLabel(), "Clip on Track 1");
    EXPECT_EQ (model().getSelectionRange(), (rev::ui::Model::Range { 0.5, 2.0 }));
    EXPECT_TRUE (timeline().processButton.isVisible());

    select (0.8, 1.6);
    ASSERT_TRUE (process (a));
    ASSERT_EQ (a.stretches.size(), 1u);
    EXPECT_NEAR (timeline().processedRanges[0].first, 0.8, 0.02);
    EXPECT_NEAR (timeline().processedRanges[0].second, 1.6, 0.02);

    // The region's part of the source stands out from the rest, which the host does not play.
    const auto image = uitest::paintAt (timeline(), 1.0f);
    const float y = (float) timeline().waveArea().getY() + 2.0f;
    const auto inside = image.getPixelAt ((int) timeline().xOfSeconds (0.6), (int) y);
    const auto outside = image.getPixelAt ((int) timeline().xOfSeconds (0.3), (int) y);
    EXPECT_GT (inside.getPerceivedBrightness(), outside.getPerceivedBrightness());

    uitest::paintToPng (*editor, "ara-editor-clip");
}

} // namespace
