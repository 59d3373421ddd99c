// The loaded VST3 plug-in playing an analysed track through its rooms at the host's position, against
// the render command's offline render of the same result folder. A process of its own: the plug-in
// reads the room pack of the folders this test sets up, once per process.
#include "tests/app/FrameTestSupport.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tests/support/WhiteNoise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using testsupport::runProgram;

constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr int latency = 23;

/** Each part's room and mix, as a saved state holds them and as the render command is told. */
struct PartRoom
{
    const char* part;
    const char* room;
    const char* mix;
};
const PartRoom partRooms[] = { { "vocals", "Plates/Vocal Plate", "11" }, { "drums", "Rooms/Drum Room", "3" },
                               { "bass", "Rooms/Tight Space", "6" },     { "guitar", "Rooms/Guitar Room", "7" },
                               { "piano", "Halls/Piano Hall", "7" },     { "other", "Halls/Studio Hall", "11" } };

juce::AudioBuffer<float> readWav (const fs::path& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (file.string())), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> all ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&all, 0, all.getNumSamples(), 0, true, true);
    return all;
}

/** The folders of the test process (its HOME and XDG folders are its own): identity models for the
    engine, and a pack of the parts' fixed default rooms, cut to a second, where the plug-in and the
    render command look for it. */
void installModelsAndRooms()
{
    const fs::path data = std::getenv ("XDG_DATA_HOME");
    const fs::path system = std::getenv ("XDG_DATA_DIRS");
    const auto models = data / "Quorvane Labs" / "Sonavel" / "Models";
    const auto rooms = system / "Quorvane Labs" / "Sonavel" / "Rooms";
    fs::create_directories (models);
    fs::create_directories (rooms);
    for (const auto* kind : { "separator", "dereverb" })
    {
        const auto made = runProgram (SONAVEL_MODELMAKER_PATH, { "--out", (models / (std::string (kind) + ".vxm")).string(), "--kind", kind,
                                                                 "--identity", "--depth", "1", "--chunk", "16384", "--bands", "1x1025" });
        ASSERT_EQ (made.status, 0) << made.err;
    }
    std::vector<std::string> arguments { "--out", (rooms / "rooms.vxm").string(), "--max-length", "1", "--threads", "1" };
    for (const auto& part : partRooms)
    {
        arguments.push_back ("--only");
        arguments.push_back (part.room);
    }
    const auto pack = runProgram (SONAVEL_ROOMPACKMAKER_PATH, arguments);
    ASSERT_EQ (pack.status, 0) << pack.err;
}

/** The instance's own saved state (the host's VST3 form around the plug-in's block), with every
    part given its room, its EQs and shaper off, and the session given `folder` as its one take, from
    the host's time 0. */
juce::MemoryBlock stateWithResults (juce::AudioPluginInstance& instance, const fs::path& folder)
{
    const auto saved = plugintest::stateOf (instance);
    const auto host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};
    juce::MemoryBlock block;
    block.fromBase64Encoding (component->getAllSubText());
    const auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto* rooms = root != nullptr ? root->getChildByName ("ROOMS") : nullptr;
    auto* session = root != nullptr ? root->getChildByName ("SESSION") : nullptr;
    if (rooms == nullptr || session == nullptr)
        return {};
    for (const auto& part : partRooms)
        rooms->setAttribute (part.part, part.room);
    // The render command's scene keeps the room EQs, part EQs and transient shapers off; so does this one.
    for (const auto* list : { "EQS", "PARTEQS" })
        if (auto* eqs = root->getChildByName (list))
            for (auto* eq : eqs->getChildIterator())
            {
                eq->setAttribute ("on", 0);
                if (eq->hasAttribute ("shaperOn"))
                    eq->setAttribute ("shaperOn", 0);
            }
    session->setAttribute ("folder", juce::String (folder.string()));
    session->setAttribute ("anchor", 0.0);

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*root, edited);
    component->deleteAllTextElements();
    component->addTextElement (edited.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return result;
}

TEST (PluginRender, PlaysTheAnalysedTrackThroughItsRoomsAsTheOfflineRenderDoes)
{
    SKIP_WITHOUT_DISPLAY();
    installModelsAndRooms();
    testsupport::TemporaryFolder scratch;
    const auto results = fs::path (scratch.path()) / "result";
    fs::create_directories (results);

    // Two seconds of quiet noise between short silences, analysed by the engine with the identity
    // models. The session fades its processed range in and out over the take's first and last 12 ms,
    // rooms' input included, where the render plays the whole take at once: the silences keep the
    // noise, and so the rooms, clear of those fades.
    const std::int64_t frames = 2 * (std::int64_t) rate;
    const auto quietEnds = (std::int64_t) (0.05 * rate);
    testsupport::Channels song { testsupport::whiteNoise (frames, 11), testsupport::whiteNoise (frames, 12) };
    for (auto& channel : song)
        for (std::int64_t i = 0; i < frames; ++i)
            channel[(size_t) i] *= i < quietEnds || i >= frames - quietEnds ? 0.0f : 0.05f;
    testsupport::writeWav ((results / "source.wav").string(), song, (int) rate);
    const auto analysis = runProgram (SONAVEL_ENGINE_PATH, { "--input", (results / "source.wav").string(), "--out", results.string() });
    ASSERT_EQ (analysis.status, 0) << analysis.err;
    ASSERT_TRUE (fs::exists (results / "meta.json"));

    const auto rendered = fs::path (scratch.path()) / "rendered.wav";
    std::vector<std::string> arguments { results.string(), rendered.string(), "--float" };
    for (const auto& part : partRooms)
    {
        arguments.insert (arguments.end(), { "--room", std::string (part.part) + "=" + part.room });
        arguments.insert (arguments.end(), { "--set", std::string (part.part) + ".mix=" + part.mix });
    }
    const auto render = runProgram (SONAVEL_RENDER_PATH, arguments);
    ASSERT_EQ (render.status, 0) << render.err;
    const auto expected = readWav (rendered);
    ASSERT_GT (expected.getNumSamples(), frames);

    plugintest::PluginHost host (plugintest::vst3Bundle());
    const auto instance = host.instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    const auto state = stateWithResults (*instance, results);
    ASSERT_GT (state.getSize(), 0u);
    instance->setStateInformation (state.getData(), (int) state.getSize());

    // The host stands while the session loads its results, the parts get their rooms and the
    // rooms are made; the plug-in passes its (silent) input through meanwhile.
    const juce::AudioBuffer<float> silence (2, block * 10);
    for (int i = 0; i < 40; ++i)
    {
        juce::AudioBuffer<float> quiet (silence);
        quiet.clear();
        plugintest::playThrough (*instance, quiet, block);
        frametest::pumpFor (50);
    }

    juce::AudioBuffer<float> input (2, expected.getNumSamples() + latency);
    input.clear();
    const auto played = plugintest::playThrough (*instance, input, block, true);

    {
        // Both renders as artefacts, to compare by ear or by eye.
        testsupport::Channels out (2);
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].assign (played.getReadPointer (ch), played.getReadPointer (ch) + played.getNumSamples());
        fs::create_directories (SONAVEL_ARTEFACT_DIR);
        testsupport::writeWav (std::string (SONAVEL_ARTEFACT_DIR) + "/plugin-played.wav", out, (int) rate);
        fs::copy_file (rendered, std::string (SONAVEL_ARTEFACT_DIR) + "/rendered.wav", fs::copy_options::overwrite_existing);
    }
    float worst = 0.0f, loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            worst = std::max (worst, std::abs (played.getSample (ch, i + latency) - expected.getSample (ch, i)));
            loudest = std::max (loudest, std::abs (expected.getSample (ch, i)));
        }
    EXPECT_GT (loudest, 0.04f);
    EXPECT_LT (worst, 1e-5f);
    // Past the track, the rooms' tails ring on.
    EXPECT_GT (expected.getMagnitude (0, (int) frames, 1000), 1e-4f);
}

} // namespace
