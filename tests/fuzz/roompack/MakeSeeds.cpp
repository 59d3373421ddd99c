// Writes a few small valid room packs into the folder given as the only argument: a start for
// fuzz_room_pack, which has to get past the checksum before it reaches the record table.
#include "rvb/rooms/PackWriter.h"

#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_room_pack_seeds FOLDER\n");
        return 1;
    }
    using Shape = rvb::rooms::PackWriter::Shape;
    struct Seed { const char* file; const char* catalogue; std::vector<Shape> records; };
    const Seed seeds[] = {
        { "empty.vxm", "{\"irs\":[]}", {} },
        { "mono.vxm", "{\"irs\":[{\"family\":\"Rooms\",\"name\":\"A\"}]}", { { 3, 1, 48000 } } },
        { "mixed.vxm", "{\"irs\":[{\"family\":\"Rooms\",\"name\":\"A\"},{\"family\":\"Halls\",\"name\":\"B\",\"rt60\":2}]}",
          { { 4, 2, 44100 }, { 2, 1, 8000 }, { 0, 2, 96000 } } },
    };
    for (const auto& seed : seeds)
    {
        rvb::rooms::PackWriter writer (std::string (argv[1]) + "/" + seed.file, seed.catalogue, seed.records);
        for (const auto& record : seed.records)
        {
            const std::vector<float> samples (record.frames * static_cast<size_t> (record.channels), 0.25f);
            writer.write (samples.data(), samples.size());
        }
        writer.finish();
    }
    return 0;
}
