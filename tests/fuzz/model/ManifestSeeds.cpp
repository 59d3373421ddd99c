// Writes the seed models' manifests and attributes, as fuzz_manifest reads its input, into the
// folder given as the only argument.
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/model/ModelSeeds.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_manifest_seeds FOLDER\n");
        return 1;
    }
    std::vector<fuzzseeds::Seed> seeds;
    for (const auto& model : fuzzseeds::modelSeeds)
    {
        // The payload's size in floats (2 bytes, little-endian), the manifest, a NUL, the attributes.
        fuzzseeds::Bytes bytes { uint8_t (model.floats), uint8_t (model.floats >> 8) };
        fuzzseeds::putText (bytes, model.manifest);
        bytes.push_back (0);
        fuzzseeds::putText (bytes, model.attributes);
        seeds.push_back ({ std::string (model.name) + ".txt", bytes });
    }
    return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
}
