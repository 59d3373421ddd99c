#pragma once

// Seeds of the audio import's fuzz targets, built byte by byte.
#include "tests/fuzz/Seeds.h"

namespace fuzzseeds
{
/** CAF files of every route the import takes: linear PCM of each sample format for the PCM reader,
    AAC and ALAC with their cookies and packet tables for the MP4 rewrite. */
std::vector<Seed> cafSeeds();

/** For the content sniffing: the CAF seeds, the MP4 file the rewrite makes of the AAC one, a WAV
    file and the opening bytes of every other kind it recognises. */
std::vector<Seed> sniffSeeds();

} // namespace fuzzseeds
