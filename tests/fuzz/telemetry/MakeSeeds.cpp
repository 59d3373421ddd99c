// Writes a few crash reports into the folder given as the only argument: a start for fuzz_ips_report.
// A header line, then the body with a host's main thread and a product thread crashing in a plug-in.
#include "tests/fuzz/Seeds.h"

#include <cstdio>

namespace
{
// Must stay on one line, because report() puts a newline after it to mark where the body starts.
const char* const header = R"({"app_name":"Host","app_version":"12.1","bug_type":"309","os_version":"macOS 14.4","incident_id":"A-1"})";

// The indexes count from 0 and must agree with the arrays. Faulting thread 1 is "Sonavel room",
// whose frames point at image 0, the system library, and then image 2, the plug-in. Image 2 has no
// base or size and its frame no offset, so the reader also meets absent fields.
const char* const body = R"({
  "pid" : 4242, "procName" : "Host", "procPath" : "/Applications/Host.app/Contents/MacOS/Host",
  "procLaunch" : "2024-05-01 10:10:10.1234 +0200", "captureTime" : "2024-05-01 10:12:00.0000 +0200",
  "exception" : {"type":"EXC_BAD_ACCESS","signal":"SIGSEGV","subtype":"KERN_INVALID_ADDRESS at 0x0"},
  "faultingThread" : 1,
  "usedImages" : [
    {"name":"libsystem_kernel.dylib","path":"/usr/lib/system/libsystem_kernel.dylib","base":4096,"size":8192},
    {"name":"Host","path":"/Applications/Host.app/Contents/MacOS/Host","base":65536,"size":1024},
    {"name":"Sonavel","path":"/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel"}
  ],
  "threads" : [
    {"id":100,"queue":"com.apple.main-thread","frames":[{"imageIndex":1,"imageOffset":16}]},
    {"id":200,"name":"Sonavel room","frames":[{"imageIndex":0,"imageOffset":32,"symbol":"__pthread_kill"},{"imageIndex":2}]}
  ],
  "lastExceptionBacktrace" : [{"imageIndex":2},{"imageIndex":1}]
})";

// The header must hold no newline of its own, or the body would seem to start early.
fuzzseeds::Seed report (const char* name, const char* headerText, const char* bodyText)
{
    fuzzseeds::Seed seed { name, {} };
    fuzzseeds::putText (seed.bytes, headerText);
    fuzzseeds::putText (seed.bytes, "\n");
    fuzzseeds::putText (seed.bytes, bodyText);
    return seed;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_ips_report_seeds FOLDER\n");
        return 1;
    }
    const std::vector<fuzzseeds::Seed> seeds {
        report ("crash.ips", header, body),
        report ("escapes.ips", R"({"app_name":"H\u00e9\ud83d\ude00","bug_type":"309"})", R"({"threads":[{"id":1,"name":"a\tb\\c"}],"faultingThread":0})"),
        report ("empty-body.ips", header, "{}"),
    };
    // A failed write gives exit code 1, the same as a wrong argument count.
    return fuzzseeds::writeSeeds (argv[1], seeds) ? 0 : 1;
}
