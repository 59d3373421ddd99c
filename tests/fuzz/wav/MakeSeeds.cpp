// Writes a WAV file of every layout readWav takes into the folder given as the only argument: a
// start for fuzz_wav_read.
#include "tests/fuzz/wav/WavSeeds.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_wav_read_seeds FOLDER\n");
        return 1;
    }
    return fuzzseeds::writeSeeds (argv[1], fuzzseeds::wavSeeds()) ? 0 : 1;
}
