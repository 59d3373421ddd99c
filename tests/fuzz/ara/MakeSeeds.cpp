// Writes document archives into the folder given as the only argument, a start for
// fuzz_ara_archive: an empty document's, and one of three tracks whose scenes differ from the
// defaults (rooms, a room preset name, a part EQ), one of them playing both modifications.
#include "scene/SourceScene.h"
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/ara/ArchiveHost.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstdio>

namespace
{
fuzzseeds::Bytes stored (rev::SonavelDocumentController& controller)
{
    juce::MemoryBlock archive;
    controller.storeDocumentToArchive (archive);
    const auto* begin = static_cast<const uint8_t*> (archive.getData());
    return { begin, begin + archive.getSize() };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_ara_archive_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    fuzzsupport::releaseServicesAtExit();
    std::vector<fuzzseeds::Seed> seeds;
    {
        arafuzz::ArchiveHost empty;
        seeds.push_back ({ "empty.archive", stored (empty.controller()) });
    }
    arafuzz::ArchiveHost host;
    auto& controller = host.controller();
    controller.beginEditing();
    auto& vox = host.addTrack ("Vox", 0, { 0 });
    auto& both = host.addTrack ("Both", 1, { 0, 1 });
    auto& bare = host.addTrack ("", 2, {});
    controller.sceneFor (vox)->setRoomId (0, "Rooms/Small Room");
    controller.sceneFor (both)->setRoomId (1, "file:/tmp/missing.wav");
    controller.sceneFor (bare)->setRoomId (5, "");
    controller.sceneFor (bare)->setPresetName (2, "Warm");
    controller.sceneFor (bare)->setValue (3, 1, 0.75f);
    controller.sceneFor (vox)->setShaperOn (4, false);
    seeds.push_back ({ "tracks.archive", stored (controller) });
    host.removeTracks();
    controller.endEditing();
    return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
}
