// Random bytes as the saved-state block a host hands back to the plug-in: setStateInformation must
// take or refuse them without a fault, and what the processor then saves must read back as a state.
//
// Bytes that start with the block's magic ("VC2!") are handed over as they are; any other bytes are
// the block's XML text, wrapped into a block first, with "@DIR" standing for a folder that holds a
// take and an analysis result of it, so that a saved session reaches the results it names.
#include "processor/StateBlock.h"
#include "tests/fuzz/processor/StateFixture.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstring>

namespace
{
struct Target
{
    Target()
    {
        fuzzsupport::isolatedHome();
        fuzzsupport::releaseServicesAtExit();
        folder = fuzzsupport::freshFolder ("fixture");
        statefuzz::writeTakeFixture (folder);
        processor = statefuzz::makePlugIn();
    }

    std::string folder;
    std::unique_ptr<SonavelProcessor> processor;
};

Target& target()
{
    static Target made; // kept to the end: processors are expensive to make
    return made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& made = target();
    juce::MemoryBlock block;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
        block.append (data, size);
    else
        block = statefuzz::blockOfText (fuzzsupport::replaced (data, size, statefuzz::folderPlaceholder, made.folder));

    made.processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    fuzzsupport::deliverMessages();

    juce::MemoryBlock saved;
    made.processor->getStateInformation (saved);
    if (! rev::StateBlock::readBlock (saved.getData(), static_cast<int> (saved.getSize())).hasType ("SONAVEL"))
        __builtin_trap();
    return 0;
}
