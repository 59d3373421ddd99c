// Writes markers of other sessions into the folder given as the only argument, a start for
// fuzz_marker: a plug-in's in a host with every key the service writes, the standalone program's
// with its crash reporter, an older form with few keys, and one whose log tail lies elsewhere.
#include "tests/fuzz/Seeds.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_marker_seeds FOLDER\n");
        return 1;
    }
    fuzzseeds::Seed plugin { "plugin.json", {} };
    fuzzseeds::putText (plugin.bytes,
                        R"({"hostPath":"/usr/bin/ardour7","host":"Ardour","format":"VST3","version":"1.0.0",)"
                        R"("releasePrefix":"sonavel@","startMs":1767200000000,"beatMs":1767210000000,)"
                        R"("logFile":"/home/user/.config/Quorvane Labs/Sonavel/telemetry/log-4242-0a1b.txt",)"
                        R"("crashSdk":false,"sourceCommit":"0123456789abcdef0123456789abcdef01234567","pid":4242,)"
                        R"("launchMs":1767199999000,"mainThreadMs":1767209990000,"mainThreadStallMs":12000,)"
                        R"("teardownMs":1767209999000,"audioThreads":[4243,4250]})");
    fuzzseeds::Seed standalone { "standalone.json", {} };
    fuzzseeds::putText (standalone.bytes,
                        R"({"hostPath":"/opt/Sonavel/Sonavel","host":"Sonavel","format":"Standalone","version":"1.0.0",)"
                        R"("startMs":1767100000000,"beatMs":1767100090000,"logFile":"","crashSdk":true,"pid":77,)"
                        R"("mainThreadStallMs":0})");
    fuzzseeds::Seed older { "older.json", {} };
    fuzzseeds::putText (older.bytes, R"({"host":"H\u00e9te","format":"LV2","beatMs":1700000000000})");
    fuzzseeds::Seed elsewhere { "log-elsewhere.json", {} };
    fuzzseeds::putText (elsewhere.bytes,
                        R"({"format":"VST3","startMs":0,"beatMs":1767210000000,)"
                        R"("logFile":"/home/user/.config/Quorvane Labs/Sonavel/telemetry/../install-id"})");
    return fuzzseeds::writeSeeds (argv[1], { plugin, standalone, older, elsewhere }) ? 0 : 1;
}
