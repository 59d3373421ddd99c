// Writes CAF files of every route the import takes into the folder given as the only argument: a
// start for fuzz_caf_chunks.
#include "tests/fuzz/caf/AudioSeeds.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_caf_chunks_seeds FOLDER\n");
        return 1;
    }
    return fuzzseeds::writeSeeds (argv[1], fuzzseeds::cafSeeds()) ? 0 : 1;
}
