/*
 * Follows a parameter change from the host through the listeners into the scene, whose atomic
 * values and counters the tests read straight after the call. One counter records changes to the
 * scene as a whole, and a version for each part records changes to its room. Most tests send
 * values through the real parameters; some call a listener directly to give it input that the
 * parameter would clamp or not report.
 */
#include "app/RunningStandalone.h"
#include "processor/ParameterListeners.h"
#include "processor/SonavelProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{

using rev::PartRow;

float sceneValue (const SonavelProcessor& processor, int part, int row)
{
    return processor.scene.values[static_cast<size_t> (part)][static_cast<size_t> (row)].load();
}

// The host speaks in normalised values, so the real one is converted first. That conversion also
// clamps it to the parameter's range. A failed assertion leaves only this helper, not the calling
// test.
void setHostValue (SonavelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (ParameterListeners, ANewProcessorsSceneStartsFromTheParameters)
{
    // In the standalone application no part starts with a room, so the scene shows the listeners alone.
    rev::runningStandalone = true;
    // JUCE reads this type while the processor is being constructed, so it has to be set before
    // and put back afterwards, together with the flag. Otherwise later tests would also build
    // standalone processors.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    SonavelProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    rev::runningStandalone = false;
    const rev::SourceScene plain;  // a scene nobody connected: "mix" 10 everywhere
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        SCOPED_TRACE (rev::kStemKeys[static_cast<size_t> (part)].key);
        EXPECT_EQ (sceneValue (processor, part, PartRow::mix), rev::kPartMixDefaults[static_cast<size_t> (part)]);
        for (int row = 0; row < rev::kPartParamCount; ++row)
        {
            if (row == PartRow::mix)
                continue;
            EXPECT_EQ (sceneValue (processor, part, row), plain.values[static_cast<size_t> (part)][static_cast<size_t> (row)].load()) << row;
        }
        // The mix defaults have changed values in the scene, but they must not count as a change
        // of the room.
        EXPECT_EQ (processor.scene.roomVersion[static_cast<size_t> (part)].load(), plain.roomVersion[static_cast<size_t> (part)].load());
    }
    // Every part's mix default differs from the table's 10: one change each, nothing else.
    EXPECT_EQ (processor.scene.changeCount.load(), plain.changeCount.load() + rev::kStemCount);
    // The parameter is a percentage and the scene holds a factor, so the default of 100 becomes 1.
    EXPECT_EQ (processor.scene.roomsMix.load(), 1.0f);
    EXPECT_TRUE (processor.scene.roomsOn.load());
}

TEST (ParameterListeners, HostChangesReachTheSceneAndItsCounters)
{
    struct Case { const char* name; const char* id; float value; int part, row; float stored; int roomVersionDelta, changeDelta; };
    // The cases share one processor, so their order matters: the third sends 40 again and expects
    // no change because the second has just stored it. Size and reverse raise the room version as
    // well as the change count, while the mix, pre-delay and last row raise only the change count.
    const Case cases[] = {
        { "a shape row rebuilds the room", "drums_size", 120.0f, 1, PartRow::size, 120.0f, 1, 1 },
        { "the mix only redraws", "drums_mix", 40.0f, 1, PartRow::mix, 40.0f, 0, 1 },
        { "an equal value changes nothing", "drums_mix", 40.0f, 1, PartRow::mix, 40.0f, 0, 0 },
        { "pre-delay", "bass_predelay", 250.0f, 2, PartRow::preDelay, 250.0f, 0, 1 },
        { "a switch", "other_reverse", 1.0f, 5, PartRow::reverse, 1.0f, 1, 1 },
        { "the last row of the last part", "other_tsustain", -100.0f, 5, PartRow::tSustain, -100.0f, 0, 1 },
    };
    SonavelProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Counters are compared as differences because construction and earlier cases have already
        // moved them.
        const auto roomVersion = processor.scene.roomVersion[static_cast<size_t> (c.part)].load();
        const auto changes = processor.scene.changeCount.load();
        setHostValue (processor, c.id, c.value);
        EXPECT_FLOAT_EQ (sceneValue (processor, c.part, c.row), c.stored);
        EXPECT_EQ (processor.scene.roomVersion[static_cast<size_t> (c.part)].load() - roomVersion, c.roomVersionDelta);
        EXPECT_EQ (processor.scene.changeCount.load() - changes, c.changeDelta);
    }
}

TEST (ParameterListeners, AListenerClampsToTheRowsRange)
{
    SonavelProcessor processor;
    // This listener is built by hand so that it can be given 800 and -20. Sent through the
    // parameter, those would be clamped before they reached it.
    rev::ParameterListeners::ParamListener preDelay (processor.scene, 2, PartRow::preDelay);
    struct Case { float reported, stored; };
    for (const auto& c : { Case { 250.0f, 250.0f }, Case { 800.0f, 500.0f }, Case { -20.0f, 0.0f } })
    {
        preDelay.parameterChanged ("bass_predelay", c.reported);
        EXPECT_EQ (sceneValue (processor, 2, PartRow::preDelay), c.stored) << c.reported;
    }
}

TEST (ParameterListeners, TheRoomsMixAndSwitchAreReadTogether)
{
    SonavelProcessor processor;
    auto& scene = processor.scene;
    // The last step returns the parameter to 100 percent, and the drift check below relies on
    // that.
    for (const auto& [percent, factor] : { std::pair { 200.0f, 2.0f }, std::pair { 0.0f, 0.0f }, std::pair { 100.0f, 1.0f } })
    {
        setHostValue (processor, "roomsmix", percent);
        EXPECT_EQ (scene.roomsMix.load(), factor) << percent;
    }

    // A change of either global re-reads the other, so a scene that drifted from the parameters
    // is put back.
    scene.roomsMix = 0.5f;
    // The mix parameter still stands at 100 percent, so changing the switch replaces the drifted
    // 0.5 with 1.
    setHostValue (processor, "roomson", 0.0f);
    EXPECT_FALSE (scene.roomsOn.load());
    EXPECT_EQ (scene.roomsMix.load(), 1.0f);
    scene.roomsOn = true;
    // The switch parameter is still off from the step above, so the value forced to true falls
    // back to false.
    setHostValue (processor, "roomsmix", 50.0f);
    EXPECT_EQ (scene.roomsMix.load(), 0.5f);
    EXPECT_FALSE (scene.roomsOn.load());

    const auto changes = scene.changeCount.load();
    rev::ParameterListeners::GlobalListener again (*processor.parameterListeners);
    // Reporting a state that the scene already holds must not count as a change, even when the
    // listener does run.
    again.parameterChanged ("roomson", 0.0f);
    EXPECT_EQ (scene.changeCount.load(), changes);
}

TEST (ParameterListeners, HostAutomationAllocatesNothing)
{
    // The host may automate from its audio thread: the whole way from the parameter into the
    // scene must not allocate.
    SonavelProcessor processor;
    auto* size = processor.parameters.getParameter ("piano_size");
    auto* roomsMix = processor.parameters.getParameter ("roomsmix");
    // Index 4 is the piano, the part whose size is automated below.
    const auto versionBefore = processor.scene.roomVersion[4].load();
    // The counter starts after the processor is built and the parameters are looked up, so the
    // allocations of that setup stay out of the count.
    testsupport::AllocationCounter counter;
    // These are normalised values. Each differs from the one before, and the first from the
    // default size, so each pass raises the room version once, three in all.
    for (const float value : { 0.1f, 0.7f, 0.3f })
    {
        size->setValueNotifyingHost (value);
        roomsMix->setValueNotifyingHost (value);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_EQ (processor.scene.roomVersion[4].load(), versionBefore + 3);
}

TEST (ParameterListeners, PointersNameTheirParameters)
{
    SonavelProcessor processor;
    const auto& links = *processor.parameterListeners;
    EXPECT_EQ (links.partParam (0, PartRow::level)->paramID, "vocals_level");
    EXPECT_EQ (links.partParam (5, PartRow::tSustain)->paramID, "other_tsustain");
    // Valid parts run from 0 to 5 and rows from 0 to 18. One step past either end gives a null
    // pointer instead of a neighbouring parameter.
    EXPECT_EQ (links.partParam (6, 0), nullptr);
    EXPECT_EQ (links.partParam (0, 19), nullptr);
    // Pairing each pointer with its id catches two globals that were swapped, which a null check
    // alone would miss.
    const std::pair<juce::RangedAudioParameter*, const char*> globals[] = {
        { links.outputParam, "output" }, { links.compareParam, "compare" }, { links.origTrimParam, "origtrim" },
        { links.roomsMixParam, "roomsmix" }, { links.roomsOnParam, "roomson" }, { links.limiterParam, "limiter" },
    };
    for (const auto& [parameter, id] : globals)
    {
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->paramID, id);
    }
}

} // namespace
