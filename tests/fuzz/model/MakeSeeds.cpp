// Writes a few small valid model files into the folder given as the only argument: a start for
// fuzz_model_file, which has to get past the checksum before it reaches the manifest.
#include "rvb/model/ModelFileWriter.h"
#include "tests/fuzz/model/ModelSeeds.h"

#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_model_seeds FOLDER\n");
        return 1;
    }
    for (const auto& seed : fuzzseeds::modelSeeds)
    {
        const std::vector<float> payload (seed.floats, 0.5f);
        rvb::ModelFileWriter writer (std::string (argv[1]) + "/" + seed.name + ".vxm", "seed", seed.manifest,
                                     seed.attributes, seed.floats);
        writer.write (payload.data(), payload.size());
        writer.finish();
    }
    return 0;
}
