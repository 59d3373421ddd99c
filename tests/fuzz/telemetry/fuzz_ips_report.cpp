// Arbitrary bytes as a crash report: the reader must stay inside them, and whatever it reads must
// survive the writer and a second read unchanged. The crash analysis runs on every report read.
#include "telemetry/CrashAnalysis.h"
#include "telemetry/IpsReport.h"
#include "tests/fuzz/telemetry/JsonRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto report = rev::telem::parseIpsReport (reinterpret_cast<const char*> (data), size);
    if (! report.ok)
    {
        if (report.faultingThread != -1 || ! report.header.isNull() || ! report.body.isNull())
            __builtin_trap();
        return 0;
    }
    fuzzsupport::checkJsonRoundTrip (report.header);
    fuzzsupport::checkJsonRoundTrip (report.body);

    const auto thread = rev::telem::crashedThreadInfo (report);
    const auto kind = rev::telem::classifyThread (thread, { 1, 2 }, { 3 });
    const auto frames = rev::telem::countProductExceptionFrames (report);
    const auto module = rev::telem::crashingModule (report);
    if (kind.empty() || frames < 0 || module.size() > 200)
        __builtin_trap();
    for (const auto& image : report.images)
        (void) rev::telem::imageNamesProduct (image);
    return 0;
}
