// Writes result folders, packed as fuzz_result_folder reads them, into the folder given as the only
// argument: a folder as the engine leaves it (source, two parts, rest, "meta.json" with measured
// rooms), one of a single part without "meta.json" and one of 16-bit files at another rate.
#include "tests/fuzz/session/ResultFiles.h"
#include "tests/fuzz/support/FuzzHome.h"
#include "tests/support/ResultFolder.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_result_folder_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    const auto whole = fuzzsupport::freshFolder ("whole");
    testsupport::ResultFolder (whole)
        .source (8000, 800)
        .part ("vocals", 8000, 800)
        .part ("bass", 8000, 800)
        .rest (8000, 800)
        .meta (R"({"mode": "mix", "strength": "xhigh", "stems": {"vocals": {"t60": 0.8, "roomDb": -18.5, "spectrum": [1, 2, 3]}, "bass": {"t60": 1.2}}})");
    const auto single = fuzzsupport::freshFolder ("single");
    testsupport::ResultFolder (single).source (4000, 300).part ("drums", 4000, 300);
    const auto narrow = fuzzsupport::freshFolder ("narrow");
    const auto noise = testsupport::ResultFolder::noiseFor ("narrow", 200);
    for (const auto* name : { "source.wav", "dry_other.wav", "room_other.wav" })
        testsupport::writeWav (narrow + "/" + name, noise, 22050, testsupport::WavEncoding::int16);
    fuzzsupport::writeFile (narrow + "/meta.json", std::string (R"({"mode": "single", "strength": "low"})"));
    return fuzzseeds::writeSeeds (argv[1], { { "whole.result", sessionfuzz::packResultFolder (whole) },
                                             { "single.result", sessionfuzz::packResultFolder (single) },
                                             { "narrow.result", sessionfuzz::packResultFolder (narrow) } })
               ? 0
               : 1;
}
