// Writes a few small valid model files into the folder given as the only argument: a start for
// fuzz_model_file, which has to get past the checksum before it reaches the manifest.
#include "rvb/model/ModelFileWriter.h"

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
    struct Seed { const char* file; const char* manifest; const char* attributes; size_t floats; };
    const Seed seeds[] = {
        { "empty.vxm", "", "", 0 },
        { "one.vxm", "5 0 6 2 2 3\n", "3 256\n12 1\n", 6 },
        { "two.vxm", "16 0 4 1 4\n0032 16 8 2 2 4\n", "1 2\n9 \n14 0.25\n28 1\n", 12 },
        { "many.vxm", "1 0 1 1 1\n2 4 2 1 2\n3 12 6 3 1 2 3\n4 36 4 2 2 2\n", "4 12\n5 8\n6 64\n", 13 },
    };
    for (const auto& seed : seeds)
    {
        const std::vector<float> payload (seed.floats, 0.5f);
        rvb::ModelFileWriter writer (std::string (argv[1]) + "/" + seed.file, "seed", seed.manifest, seed.attributes,
                                     seed.floats);
        writer.write (payload.data(), payload.size());
        writer.finish();
    }
    return 0;
}
