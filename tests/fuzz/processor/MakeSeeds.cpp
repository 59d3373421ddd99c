// Writes saved-state blocks into the folder given as the only argument, a start for
// fuzz_state_block: the block a fresh processor saves, one whose session holds a take with its
// result (the folder written as "@DIR", which the target replaces), the same as bare XML text, and
// an older block with per-part EQ parameters in place of "EQS".
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/processor/StateFixture.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstdio>

namespace
{
fuzzseeds::Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* begin = static_cast<const uint8_t*> (block.getData());
    return { begin, begin + block.getSize() };
}

/** The block's XML text, its session replaced by `session`. */
std::string withSession (const juce::MemoryBlock& block, const std::string& session)
{
    auto root = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()));
    root.removeChild (root.getChildWithName ("SESSION"), nullptr);
    root.appendChild (juce::ValueTree::fromXml (session), nullptr);
    return root.toXmlString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_state_block_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    fuzzsupport::releaseServicesAtExit();
    juce::MemoryBlock fresh;
    {
        auto processor = statefuzz::makePlugIn();
        processor->getStateInformation (fresh);
    }
    const auto withTake = withSession (fresh, statefuzz::sessionXml (statefuzz::folderPlaceholder));
    fuzzseeds::Bytes text (withTake.begin(), withTake.end());

    auto legacy = juce::ValueTree::fromXml (withTake);
    legacy.removeChild (legacy.getChildWithName ("EQS"), nullptr);
    auto params = legacy.getChildWithName ("PARAMS");
    for (const auto& [id, value] : { std::pair { "vocals_lowcut", "120" }, { "drums_highshelf", "-3" }, { "bass_exdepth", "0.5" } })
        params.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    const auto legacyText = legacy.toXmlString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    return fuzzseeds::writeSeeds (argv[1], { { "fresh.block", bytesOf (fresh) },
                                             { "take.block", bytesOf (statefuzz::blockOfText (withTake)) },
                                             { "take.xml", text },
                                             { "legacy.xml", { legacyText.begin(), legacyText.end() } } })
               ? 0
               : 1;
}
