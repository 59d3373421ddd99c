// Sonavel's VST3 and LV2 bundles, loaded from the build folder by the framework's plug-in hosting
// in this process, as a host loads them: scanned, instantiated, played, automated, saved and
// restored, shown, and made and destroyed many times.
#include "tests/app/FrameTestSupport.h"
#include "tests/plugin/PluginFormats.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/RunningThreads.h"

#include "processor/ParameterLayout.h"
#include "scene/PartParam.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

namespace
{
using plugintest::Bundle;
using plugintest::PluginHost;

constexpr float ceiling = 0.993807f; // the output stage's limiter ceiling, -0.054 dBFS

std::vector<Bundle> bundles()
{
    return { plugintest::vst3Bundle(), plugintest::lv2Bundle() };
}

juce::AudioBuffer<float> noise (int length, float peak, unsigned seed)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-peak, peak);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, uniform (random));
    return buffer;
}

/** The largest difference between `output` and `input` delayed by `delay` samples (silence before). */
float worstDelayedDifference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int delay)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto expected = i >= delay ? input.getSample (ch, i - delay) : 0.0f;
            worst = std::max (worst, std::abs (output.getSample (ch, i) - expected));
        }
    return worst;
}

/** The ids of this process's threads that carry no name of their own but the program's, as the
    main thread does: the workers that libraries start without naming them. */
std::set<std::string> unnamedThreads()
{
    std::ifstream self ("/proc/self/comm");
    std::string program;
    std::getline (self, program);
    return testsupport::threadIdsNamed (program);
}

/** The ids in `now` that are not in `before`. */
std::vector<std::string> added (const std::set<std::string>& before, const std::set<std::string>& now)
{
    std::vector<std::string> ids;
    std::set_difference (now.begin(), now.end(), before.begin(), before.end(), std::back_inserter (ids));
    return ids;
}

std::int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

/** Whether the processor's parameter at `index` (its order: six parts of nineteen, then "output",
    "compare", "origtrim", "roomsmix", "roomson", "limiter") is an on/off switch, which keeps only
    0 or 1 of what a host sets. */
bool isSwitch (int index)
{
    if (index < rev::kStemCount * rev::kPartParamCount)
        return rev::partParam (index % rev::kPartParamCount).valueKind == rev::ParamKind::OnOff;
    const int global = index - rev::kStemCount * rev::kPartParamCount;
    return global == 1 || global == 4 || global == 5;
}

/** The processor's own parameters, as the plug-in builds them, to compare the hosted ones with. */
class ReferenceParameters : public juce::AudioProcessor
{
public:
    ReferenceParameters() : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo())) {}

    const juce::String getName() const override { return "Reference"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state { *this, nullptr, "PARAMS", rev::makeLayout() };
};

/** For each of the instance's parameters, the index of the processor's parameter of the same name
    (-1 for the bypass switch the format's client adds): VST3 keeps the processor's order, the LV2
    host lists the plug-in's parameters in an order of its own. */
std::vector<int> processorIndices (juce::AudioPluginInstance& instance)
{
    ReferenceParameters reference;
    std::map<juce::String, int> byName;
    for (auto* parameter : reference.getParameters())
        byName[parameter->getName (64)] = parameter->getParameterIndex();
    std::vector<int> indices;
    for (auto* parameter : instance.getParameters())
    {
        const auto found = byName.find (parameter->getName (64));
        indices.push_back (found != byName.end() ? found->second : -1);
    }
    return indices;
}

class PluginHostTest : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        host = std::make_unique<PluginHost> (GetParam());
    }

    std::unique_ptr<PluginHost> host;
};

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest, ::testing::ValuesIn (bundles()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_P (PluginHostTest, ScanFindsSonavelByQuorvaneLabsAsAnEffect)
{
    const auto found = host->scan();
    juce::StringArray identifiers;
    for (const auto* description : found)
        identifiers.add (description->createIdentifierString());
    ASSERT_EQ (found.size(), 1) << identifiers.joinIntoString (", ");
    const auto& description = *found[0];
    EXPECT_EQ (description.name, "Sonavel");
    EXPECT_EQ (description.manufacturerName, "Quorvane Labs");
    EXPECT_EQ (description.pluginFormatName, GetParam().name);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_GE (description.numOutputChannels, 2);
}

TEST_P (PluginHostTest, ReportsItsBusesLatencyAndTail)
{
    const auto instance = host->instantiate (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Sonavel");
    EXPECT_EQ (instance->getLatencySamples(), 23);
    if (juce::String (GetParam().name) == "VST3") // LV2 has no word for a tail
        EXPECT_NEAR (instance->getTailLengthSeconds(), 0.5, 1e-6) << "no room yet: the half second the rooms always ring on";

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 7);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    if (juce::String (GetParam().name) == "VST3")
    {
        // The LV2 client names its ports, not its buses.
        const char* parts[] = { "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other" };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (instance->getBus (false, i + 1)->getName(), parts[i]);
    }
}

struct PlayCase
{
    double rate;
    int block;
    int latency;
};

TEST_P (PluginHostTest, WithoutASessionPlaysItsInputLateByTheLookAheadAtEveryRateAndBlockSize)
{
    const PlayCase cases[] = { { 44100.0, 64, 23 },   { 44100.0, 441, 23 },  { 44100.0, 2048, 23 },
                               { 48000.0, 64, 25 },   { 48000.0, 441, 25 },  { 48000.0, 2048, 25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        const auto instance = host->instantiate (c.rate, c.block);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getLatencySamples(), c.latency);
        // Three whole blocks and a short one.
        const auto input = noise (3 * c.block + c.block / 3 + 1, 0.5f, (unsigned) c.block);
        const auto output = plugintest::playThrough (*instance, input, c.block);
        EXPECT_LT (worstDelayedDifference (output, input, c.latency), 1e-6f);
        instance->releaseResources();
    }
}

TEST_P (PluginHostTest, LoudInputStaysUnderTheLimiterCeiling)
{
    const auto instance = host->instantiate (44100.0, 441);
    ASSERT_NE (instance, nullptr);
    const auto input = noise (44100, 1.8f, 7);
    const auto output = plugintest::playThrough (*instance, input, 441);
    EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), ceiling);
    EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.9f * ceiling);
}

TEST_P (PluginHostTest, EveryParameterTakesValuesAndShowsTheProcessorsText)
{
    const auto instance = host->instantiate (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    ReferenceParameters reference;
    const auto& hosted = instance->getParameters();
    const auto& own = reference.getParameters();
    ASSERT_EQ (own.size(), 120);
    // The processor's 120 and the bypass switch that each format's client adds.
    ASSERT_EQ (hosted.size(), 121);
    const auto indices = processorIndices (*instance);
    std::set<int> found (indices.begin(), indices.end());
    EXPECT_EQ (found.size(), 121u) << "every parameter of the processor, each once, and the bypass";

    // The LV2 host scales values linearly and makes its own text; VST3 shows the processor's.
    if (juce::String (GetParam().name) != "VST3")
        return;
    for (int i = 0; i < own.size(); ++i)
    {
        SCOPED_TRACE (own[i]->getName (64));
        ASSERT_EQ (indices[(size_t) i], i);
        EXPECT_NEAR (hosted[i]->getDefaultValue(), own[i]->getDefaultValue(), 1e-6f);
        for (const float value : { 0.0f, 0.3f, 0.5f, 1.0f })
        {
            hosted[i]->setValueNotifyingHost (value);
            own[i]->setValue (value);
            EXPECT_NEAR (hosted[i]->getValue(), own[i]->getValue(), 1e-6f);
            EXPECT_EQ (hosted[i]->getText (hosted[i]->getValue(), 64), own[i]->getText (own[i]->getValue(), 64));
        }
    }
}

TEST_P (PluginHostTest, SavedStateLoadsIntoANewInstanceAndReadsBackTheSame)
{
    juce::MemoryBlock saved;
    std::vector<float> values;
    {
        const auto first = host->instantiate (48000.0, 256);
        ASSERT_NE (first, nullptr);
        // A loaded block names the track part by its saved options, whose text makes the last part
        // of a mix the track part, and that part then gets its default room. Load the instance's
        // own block once first, so that what the test saves is already in that form.
        const auto fresh = plugintest::stateOf (*first);
        first->setStateInformation (fresh.getData(), (int) fresh.getSize());
        frametest::pumpFor (300);
        plugintest::playThrough (*first, noise (256, 0.1f, 1), 256);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        const auto& parameters = first->getParameters();
        const auto indices = processorIndices (*first);
        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto own = indices[(size_t) i];
            const auto value = own < 0 ? 0.0f : isSwitch (own) ? (float) (random() % 2) : uniform (random);
            parameters[i]->setValueNotifyingHost (value);
            values.push_back (value);
        }
        plugintest::playThrough (*first, noise (512, 0.1f, 1), 256);
        saved = plugintest::stateOf (*first);
    }
    ASSERT_GT (saved.getSize(), 0u);

    const auto second = host->instantiate (44100.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    plugintest::playThrough (*second, noise (512, 0.1f, 2), 256);
    frametest::pumpFor (200);
    const auto& parameters = second->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), values.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_NEAR (parameters[i]->getValue(), values[(size_t) i], 1e-5f) << parameters[i]->getName (64);
    const auto reloaded = plugintest::stateOf (*second);
    EXPECT_EQ (reloaded, saved);
    if (reloaded != saved)
    {
        // Both blocks as artefacts, to compare.
        const auto folder = juce::File (SONAVEL_ARTEFACT_DIR);
        folder.createDirectory();
        folder.getChildFile (std::string ("state-saved-") + GetParam().name + ".bin").replaceWithData (saved.getData(), saved.getSize());
        folder.getChildFile (std::string ("state-reloaded-") + GetParam().name + ".bin").replaceWithData (reloaded.getData(), reloaded.getSize());
    }
}

TEST_P (PluginHostTest, EditorOpensInAHostWindow)
{
    const auto instance = host->instantiate (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    {
        juce::DocumentWindow window ("Host", juce::Colours::black, juce::DocumentWindow::closeButton);
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor, true);
        window.setVisible (true);
        frametest::pumpFor (1500);
        EXPECT_GT (editor->getWidth(), 200);
        EXPECT_GT (editor->getHeight(), 200);
        frametest::saveScreenshot (std::string ("plugin-editor-") + GetParam().name);
        window.clearContentComponent();
        delete editor;
    }
    frametest::pumpFor (100);
}

TEST_P (PluginHostTest, TheLastInstanceLeavesNoUnnamedWorkersBehind)
{
    // A host keeps a VST3 module loaded once it has used it; what the module's libraries started
    // (a shared BLAS starts a worker per further core as it loads) would idle there for the host's
    // life. Unnamed threads the process had before (this host's own) are not the plug-in's.
    const auto before = unnamedThreads();
    {
        const auto instance = host->instantiate (44100.0, 512);
        ASSERT_NE (instance, nullptr);
        plugintest::playThrough (*instance, noise (2048, 0.3f, 3), 512);
    }
    EXPECT_TRUE (frametest::pumpUntil ([&] { return added (before, unnamedThreads()).empty(); }, 5000))
        << added (before, unnamedThreads()).size() << " unnamed threads came with the instance and stayed";
}

TEST (PluginMakerTest, TheVst3FactoryNamesTheMakerWithItsWebSiteAndAddress)
{
    const auto maker = plugintest::vst3Maker (plugintest::vst3Bundle().path);
    EXPECT_EQ (maker.vendor, "Quorvane Labs");
    EXPECT_EQ (maker.url, SONAVEL_MAKER_URL);
    EXPECT_EQ (maker.email, SONAVEL_MAKER_EMAIL);
}

TEST_P (PluginHostTest, FiftyInstancesComeAndGoInAnyOrderLeavingNoThreadsOrMemory)
{
    const auto input = noise (1024, 0.3f, 9);
    // The first rounds settle what a process keeps once it has loaded the plug-in.
    auto round = [&] (int count, int order)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        for (int i = 0; i < count; ++i)
        {
            instances.push_back (host->instantiate (i % 2 == 0 ? 44100.0 : 48000.0, 256));
            ASSERT_NE (instances.back(), nullptr);
            plugintest::playThrough (*instances.back(), input, 256);
        }
        if (order == 1)
            std::reverse (instances.begin(), instances.end());
        if (order == 2)
            std::rotate (instances.begin(), instances.begin() + count / 2, instances.end());
        for (auto& instance : instances)
            instance = nullptr;
        frametest::pumpFor (50);
    };

    round (2, 0);
    frametest::pumpFor (500);
    const auto threadsBefore = testsupport::threadCount();
    const auto memoryBefore = residentBytes();

    int made = 0;
    for (int order = 0; made < 50; order = (order + 1) % 3)
    {
        round (5, order);
        made += 5;
    }
    EXPECT_TRUE (frametest::pumpUntil ([&] { return testsupport::threadCount() <= threadsBefore; }, 10000))
        << testsupport::threadCount() << " threads now, " << threadsBefore << " before";
    EXPECT_LT (residentBytes() - memoryBefore, 40 * 1024 * 1024);
}

} // namespace
