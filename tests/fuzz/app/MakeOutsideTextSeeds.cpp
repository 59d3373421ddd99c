// Writes names into the folder given as the only argument, a start for fuzz_outside_text: the
// tests' table of names that are not UTF-8 (every ill-formed pattern at the start, in the middle and
// at the end, short and long) and well-formed names of one to four bytes a character.
#include "tests/fuzz/Seeds.h"
#include "tests/support/NotUtf8Names.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_outside_text_seeds FOLDER\n");
        return 1;
    }
    std::vector<fuzzseeds::Seed> seeds;
    const auto names = testsupport::notUtf8Names();
    for (size_t i = 0; i < names.size(); ++i)
        seeds.push_back ({ "not-utf8-" + std::to_string (i), fuzzseeds::Bytes (names[i].bytes.begin(), names[i].bytes.end()) });
    for (const auto* text : { "Song 01.wav", "Stra\xc3\x9f" "e \xe2\x80\x94 \xe4\xb8\xad \xf0\x9f\x8e\xb5.flac", "\xef\xbf\xbd.wav" })
    {
        fuzzseeds::Bytes bytes;
        fuzzseeds::putText (bytes, text);
        seeds.push_back ({ "utf8-" + std::to_string (seeds.size()), bytes });
    }
    return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
}
