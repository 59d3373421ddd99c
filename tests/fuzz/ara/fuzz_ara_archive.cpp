// Random bytes as the document archive a host hands back to the plug-in: the controller must take
// or refuse them without a fault. What it took goes on to the tracks that ask for their scenes (one
// playing "m1", one named as the first stored track, one at its order index), and the archive the
// controller then stores must be one it reads back.
#include "tests/fuzz/ara/ArchiveHost.h"
#include "tests/fuzz/support/FuzzHome.h"

namespace
{
arafuzz::ArchiveHost& host()
{
    static arafuzz::ArchiveHost* made = [] {
        fuzzsupport::isolatedHome();
        fuzzsupport::releaseServicesAtExit();
        return new arafuzz::ArchiveHost(); // kept to the end, like the host's document
    }();
    return *made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& document = host();
    auto& controller = document.controller();
    controller.beginEditing();
    if (controller.restoreDocumentFromArchive (juce::MemoryBlock (data, size)))
    {
        const auto pending = controller.pendingSavedScenes();
        const juce::String name = pending.empty() ? juce::String ("Vox") : pending.front().name;
        const std::int32_t orderIndex = pending.empty() ? 0 : pending.back().orderIndex;
        for (auto* track : { &document.addTrack ("", 99, { 0 }), &document.addTrack (name, -1, {}),
                             &document.addTrack ("", orderIndex, { 1 }) })
            if (controller.sceneFor (*track) == nullptr)
                __builtin_trap();

        juce::MemoryBlock stored;
        if (! controller.storeDocumentToArchive (stored) || ! controller.restoreDocumentFromArchive (stored))
            __builtin_trap();
        document.removeTracks();
    }
    controller.endEditing();
    fuzzsupport::deliverMessages();
    return 0;
}
