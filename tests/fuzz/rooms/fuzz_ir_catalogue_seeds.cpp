// Writes room pack catalogues into the folder given as the only argument, each after its two bytes
// of record count, a start for fuzz_ir_catalogue: the catalogue the room-pack maker writes for two
// short rooms (one of them swelling), with every value measured, and a few written by hand (no
// rooms, a room with its name and family only, values of the wrong kinds).
#include "rvb/rooms/Pack.h"
#include "tests/fuzz/Seeds.h"
#include "tools/roompackmaker/PackMaker.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace
{
fuzzseeds::Seed catalogueSeed (const char* name, size_t records, const std::string& text)
{
    fuzzseeds::Seed seed { name, { static_cast<uint8_t> (records & 0xFF), static_cast<uint8_t> (records >> 8) } };
    seed.bytes.insert (seed.bytes.end(), text.begin(), text.end());
    return seed;
}

/** The catalogue of a pack the maker makes (written next to the seeds for a moment). */
std::string madeCatalogue (const std::string& folder)
{
    roompack::RoomRecipe plain;
    plain.family = "Rooms";
    plain.name = "Small Room";
    plain.rt60 = 0.3;
    roompack::RoomRecipe swell = plain;
    swell.family = "Special";
    swell.name = "Swell 2";
    swell.reverse = roompack::Reverse::swell;
    swell.seed = 2;
    roompack::PackOptions options;
    options.sampleRate = 8000;
    options.maxLength = 0.5;
    options.threads = 1;
    const auto path = folder + "/made.vxm.tmp";
    roompack::makePack ({ plain, swell }, options, path);
    const auto text = rvb::rooms::Pack::open (path)->catalogueText();
    std::filesystem::remove (path);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_ir_catalogue_seeds FOLDER\n");
        return 1;
    }
    try
    {
        const std::vector<fuzzseeds::Seed> seeds {
            catalogueSeed ("made.json", 2, madeCatalogue (argv[1])),
            catalogueSeed ("empty.json", 0, R"({"irs":[]})"),
            catalogueSeed ("names-only.json", 2, R"({"irs":[{"family":"Halls","name":"Hall 10"},{"family":"Halls","name":"hall 9"}]})"),
            catalogueSeed ("odd-values.json", 1,
                          R"({"irs":[{"family":"Plates","name":"Plate","rt60":"2.5","length":null,"swells":"yes",)"
                          R"("envelope":[0,-3,"x"],"features":[1,2,3],"brightness":1e39}]})"),
        };
        return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "fuzz_ir_catalogue_seeds: %s\n", e.what());
        return 1;
    }
}
