// Writes a file of every kind the content sniffing recognises into the folder given as the only
// argument: a start for fuzz_audio_sniff.
#include "tests/fuzz/caf/AudioSeeds.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_audio_sniff_seeds FOLDER\n");
        return 1;
    }
    return fuzzseeds::writeSeeds (argv[1], fuzzseeds::sniffSeeds()) ? 0 : 1;
}
