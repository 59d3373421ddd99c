// Writes decay-track caches into the folder given as the only argument, a start for
// fuzz_decay_cache: the file as the tracker writes it for both parts (keys written as "@VOCALS" and
// "@DRUMS"), one of another version, one whose entry has a stale key, and an empty object.
#include "tests/fuzz/Seeds.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_decay_cache_seeds FOLDER\n");
        return 1;
    }
    const auto bytes = [] (const char* text) {
        fuzzseeds::Bytes made;
        fuzzseeds::putText (made, text);
        return made;
    };
    return fuzzseeds::writeSeeds (
               argv[1],
               { { "both.json", bytes (R"({"version": 5, "vocals": {"key": "@VOCALS", "start": 0.05, "hop": 0.1, "t60": [0.5, 0.813, 0.0, 1.2, 2.0]}, )"
                                       R"("drums": {"key": "@DRUMS", "start": 0.05, "hop": 0.1, "t60": [0.3]}})") },
                 { "old.json", bytes (R"({"version": 4, "vocals": {"key": "@VOCALS", "start": 0.05, "hop": 0.1, "t60": [0.5]}})") },
                 { "stale.json", bytes (R"({"version": 5, "vocals": {"key": "1:2:3", "start": 0.05, "hop": 0.1, "t60": [0.5]}})") },
                 { "empty.json", bytes ("{}") } })
               ? 0
               : 1;
}
