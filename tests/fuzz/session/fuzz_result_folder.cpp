// Random bytes as an analysis result folder that an earlier run (or an older build) left: the input
// packs the folder's files (ResultFiles.h), and loading it must give a whole source or an error
// message, never a fault.
#include "tests/fuzz/session/ResultFiles.h"
#include "tests/fuzz/support/FuzzHome.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzsupport::isolatedHome();
        sessionfuzz::useQuickDecayTracks();
        return true;
    }();
    (void) ready;
    const auto folder = fuzzsupport::freshFolder ("result");
    sessionfuzz::unpackResultFolder (data, size, folder);
    sessionfuzz::loadAndCheck (folder);
    fuzzsupport::deliverMessages();
    return 0;
}
