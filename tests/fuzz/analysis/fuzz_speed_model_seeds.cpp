// Writes stored engine speed models into the folder given as the only argument, a start for
// fuzz_speed_model: a benchmarked model with runs of both kinds, the device probe's provisional one,
// and an older one with numbers as text and a run without its time.
#include "tests/fuzz/Seeds.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_speed_model_seeds FOLDER\n");
        return 1;
    }
    fuzzseeds::Seed measured { "measured.json", {} };
    fuzzseeds::putText (measured.bytes,
                        R"({"stamp":"/home/user/.local/share/Quorvane Labs/Sonavel/Engine/sonavel_engine|1767200000000",)"
                        R"("device":"CPU fp32","adapter":"AMD EPYC","sepChunk":588800,"sepHop":441728,"derChunk":261120,)"
                        R"("derHop":195968,"sepLoad":2.5,"sepWarmup":1.25,"derWarmup":0.5,"sepPerWindow":40.5,"derLoad":0.75,)"
                        R"("derPerWindow":6.25,"resamplePerMinute":0.3,"writePerPartMinute":0.05,"measurePerPart":0.6,)"
                        R"("launch":0.4,"silentMix":0.12,"silentSingle":0.08,"sepSustain":1.1,"derSustain":0.0,)"
                        R"("provisional":false,"runs":[{"audio":180.0,"rate":44100.0,"parts":6,"single":false,"actual":780.0},)"
                        R"({"audio":12.5,"rate":48000.0,"parts":1,"single":true,"actual":31.0}]})");
    fuzzseeds::Seed probed { "probed.json", {} };
    fuzzseeds::putText (probed.bytes,
                        R"({"stamp":"/usr/bin/sonavel_engine|1|cpu","device":"CPU fp32","adapter":"","sepChunk":588800,)"
                        R"("sepHop":441728,"derChunk":261120,"derHop":195968,"sepLoad":3.0,"derLoad":1.0,"sepPerWindow":1.6,)"
                        R"("derPerWindow":0.585,"provisional":true,"runs":[]})");
    fuzzseeds::Seed older { "older.json", {} };
    fuzzseeds::putText (older.bytes,
                        R"({"device":"MTL","sepChunk":"588800","derChunk":261120,"sepPerWindow":"0.5","derPerWindow":1e400,)"
                        R"("provisional":"yes","runs":[{"audio":30},{"audio":"60","actual":"90","parts":"two"}]})");
    return fuzzseeds::writeSeeds (argv[1], { measured, probed, older }) ? 0 : 1;
}
