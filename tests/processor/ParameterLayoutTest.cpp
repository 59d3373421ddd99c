/*
 * Builds a whole processor and checks the parameters a host would see: their order, ids, groups,
 * names, ranges, defaults, control curves and text. Parameters are reached by index where order
 * matters and by id elsewhere. Hosts work with normalised values from 0 to 1, so the tests convert
 * through each parameter's own range before comparing real units.
 */
#include "processor/ParameterLayout.h"
#include "processor/SonavelProcessor.h"
#include "scene/PartParam.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// The processor owns the parameter, so the reference is valid only as long as the processor lives.
juce::RangedAudioParameter& param (SonavelProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

TEST (ParameterLayout, SixPartGroupsOfNineteenThenTheGlobals)
{
    SonavelProcessor processor;
    const auto& all = processor.getParameters();
    // Six parts of 19 rows plus six globals make 120. The test stops here on a mismatch because
    // the fixed indices below depend on it.
    ASSERT_EQ (all.size(), 120);

    // Passing false leaves out nested groups, so exactly six top-level groups are expected; the
    // globals have none of their own.
    const auto& groups = processor.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 6);
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        const auto& stem = rev::kStemKeys[static_cast<size_t> (part)];
        SCOPED_TRACE (stem.key);
        EXPECT_EQ (groups[part]->getID(), stem.key);
        EXPECT_EQ (groups[part]->getName(), stem.displayName);
        EXPECT_EQ (groups[part]->getSeparator(), " | ");
        const auto inGroup = groups[part]->getParameters (false);
        ASSERT_EQ (inGroup.size(), rev::kPartParamCount);
        for (int row = 0; row < rev::kPartParamCount; ++row)
        {
            // The flat list runs part by part: row 2 of part 1 is at 1 * 19 + 2 = 21, and the last
            // part row is at 5 * 19 + 18 = 113.
            const auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[part * rev::kPartParamCount + row]);
            ASSERT_NE (p, nullptr);
            // Comparing pointers shows that the flat list and the group hold the same object at
            // the same place, not merely equal ids.
            EXPECT_EQ (p, inGroup[row]);
            EXPECT_EQ (p->paramID, juce::String (stem.key) + "_" + rev::kPartParams[static_cast<size_t> (row)].idSuffix);
            // JUCE uses the version hint when it orders parameters for Audio Units, so changing it
            // can disturb existing sessions.
            EXPECT_EQ (p->getVersionHint(), 1);
        }
    }
    const char* globals[] = { "output", "compare", "origtrim", "roomsmix", "roomson", "limiter" };
    for (int i = 0; i < 6; ++i)
    {
        // The globals follow the 114 part parameters and fill indices 114 to 119.
        const auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[114 + i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, globals[i]);
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

// isSwitch selects the expected parameter class and also the step: 1 for a switch, 0 for a
// continuous range.
struct NamedParamCase { const char* id; const char* name; bool isSwitch; float minimum, maximum, defaultValue; };

TEST (ParameterLayout, NamesRangesAndDefaults)
{
    SonavelProcessor processor;
    // The mix is listed for all six parts because its default differs between them, from 3 to 11.
    // For the other rows one or two parts stand as samples.
    const NamedParamCase cases[] = {
        { "vocals_level", "Vocals Level", false, -60.0f, 12.0f, 0.0f },
        { "drums_earlylate", "Drums Early / late", false, -100.0f, 100.0f, 0.0f },
        { "other_tsustain", "Other Transient sustain", false, -100.0f, 100.0f, 0.0f },
        { "vocals_mix", "Vocals Mix", false, 0.0f, 100.0f, 11.0f },
        { "drums_mix", "Drums Mix", false, 0.0f, 100.0f, 3.0f },
        { "bass_mix", "Bass Mix", false, 0.0f, 100.0f, 6.0f },
        { "guitar_mix", "Guitar Mix", false, 0.0f, 100.0f, 7.0f },
        { "piano_mix", "Piano Mix", false, 0.0f, 100.0f, 7.0f },
        { "other_mix", "Other Mix", false, 0.0f, 100.0f, 11.0f },
        { "bass_predelay", "Bass Pre-delay", false, 0.0f, 500.0f, 0.0f },
        { "piano_size", "Piano Size", false, 50.0f, 200.0f, 100.0f },
        { "vocals_roomon", "Vocals New room", true, 0.0f, 1.0f, 1.0f },
        { "vocals_mute", "Vocals Mute", true, 0.0f, 1.0f, 0.0f },
        { "vocals_solo", "Vocals Solo", true, 0.0f, 1.0f, 0.0f },
        { "vocals_reverse", "Vocals Reverse", true, 0.0f, 1.0f, 0.0f },
        { "output", "Output", false, -24.0f, 12.0f, 0.0f },
        { "compare", "Compare with original", true, 0.0f, 1.0f, 0.0f },
        { "origtrim", "Original trim", false, -24.0f, 12.0f, 0.0f },
        { "roomsmix", "All rooms mix", false, 0.0f, 200.0f, 100.0f },
        { "roomson", "All rooms on", true, 0.0f, 1.0f, 1.0f },
        { "limiter", "Output limiter", true, 0.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = param (processor, c.id);
        // The length limit of 100 is longer than any listed name, so nothing is cut off.
        EXPECT_EQ (p.getName (100), c.name);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr, c.isSwitch);
        EXPECT_EQ (p.getNormalisableRange().start, c.minimum);
        EXPECT_EQ (p.getNormalisableRange().end, c.maximum);
        // getDefaultValue() is normalised, so it goes back through the range, where a skew can
        // cost the last bits. Hence the comparison with a small float tolerance.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), c.defaultValue);
        EXPECT_EQ (p.getNormalisableRange().interval, c.isSwitch ? 1.0f : 0.0f);
    }
}

TEST (ParameterLayout, ControlsCentreOnTheRowsSkewCentre)
{
    SonavelProcessor processor;
    // A skew s puts the centre at half travel when s = ln 0.5 / ln p, with p the centre's place in
    // the range. For the level, -12 in -60 to 12 gives p = 48 / 72, so s = 0.6931 / 0.4055 =
    // 1.7095. For the pre-delay, 80 of 500 gives p = 0.16 and s = 0.3782.
    const std::map<std::string, float> skews {
        { "level", 1.7095f }, { "origroom", 0.5f }, { "mix", 0.4307f }, { "predelay", 0.3782f },
        { "size", 0.6309f }, { "decay", 0.4307f }, { "attack", 0.4307f }, { "lowdecay", 0.6309f },
    };
    for (const auto& row : rev::kPartParams)
    {
        if (row.valueKind == rev::ParamKind::OnOff)
            continue;
        SCOPED_TRACE (row.idSuffix);
        // The temporary id string lasts until the end of this statement, which covers the lookup.
        // The range belongs to the parameter, so the reference stays valid afterwards.
        const auto& range = param (processor, (juce::String ("guitar_") + row.idSuffix).toRawUTF8()).getNormalisableRange();
        const auto listed = skews.find (row.idSuffix);
        if (listed != skews.end())
            EXPECT_NEAR (range.skew, listed->second, 1.0e-4f);
        else
            EXPECT_EQ (range.skew, 1.0f);  // exactly 1 also where the centre is the range's middle
        EXPECT_FALSE (range.symmetricSkew);
    }

    // Checks the same curves by their effect: half travel must land on the centre.
    struct Midpoint { const char* id; float value; };
    const Midpoint midpoints[] = { { "vocals_level", -12.0f }, { "vocals_predelay", 80.0f }, { "vocals_length", 52.5f } };
    for (const auto& m : midpoints)
    {
        SCOPED_TRACE (m.id);
        EXPECT_NEAR (param (processor, m.id).convertFrom0to1 (0.5f), m.value, 1.0e-3f);
    }
    // Half travel alone cannot show that the lower half is straight. A quarter of the linear range
    // from 5 to 100 is 5 + 0.25 * 95 = 28.75.
    EXPECT_NEAR (param (processor, "vocals_length").convertFrom0to1 (0.25f), 28.75f, 1.0e-4f);
}

TEST (ParameterLayout, HostTextComesFromTheTextForms)
{
    SonavelProcessor processor;
    const juce::String minus = juce::String::charToString (0x2212);
    struct TextCase { const char* id; float value; juce::String text; };
    const TextCase shown[] = {
        { "vocals_level", -6.0f, minus + "6.0 dB" },
        { "drums_earlylate", -30.0f, "Early 30" },
        { "output", -24.0f, minus + "24.0 dB" },
        { "origtrim", 0.3f, "+0.3 dB" },
        { "roomsmix", 100.0f, "100%" },
        { "roomsmix", 12.5f, "12%" },
    };
    for (const auto& c : shown)
    {
        SCOPED_TRACE (c.id);
        auto& p = param (processor, c.id);
        // A limit of 3 would turn "Early 30" into "Ear" if it were applied.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 3), c.text);  // the length limit is ignored
    }
    auto& preDelay = param (processor, "bass_predelay");
    // The typed time is normalised through a skewed range and converted back, so 300 is expected
    // only within a small tolerance.
    EXPECT_NEAR (preDelay.convertFrom0to1 (preDelay.getValueForText ("0.3 s")), 300.0f, 1.0e-3f);
}

} // namespace
