// Arbitrary bytes as a minidump: the reader must stay inside them and keep to its limits, and a dump
// that does not read must give nothing at all.
#include "telemetry/MinidumpInfo.h"
#include "telemetry/SessionMatch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto info = rev::telem::readMinidump (data, size);
    if (! info.ok)
    {
        if (info.timeDateStamp != 0 || info.hasException || info.exceptionCode != 0 || ! info.modules.empty()
            || info.pid != 0 || info.processCreateTime != 0)
            __builtin_trap();
        return 0;
    }
    // 8192 modules; 32768 code units of a name give at most 3 bytes each in UTF-8.
    if (info.modules.size() > 8192 || (! info.hasException && info.exceptionCode != 0))
        __builtin_trap();
    for (const auto& name : info.modules)
        if (name.size() > 32768 * 3)
            __builtin_trap();
    const auto ids = rev::telem::law::recordIds (info);
    (void) rev::telem::law::matchSession ({ 1, 1000, 2000 }, ids);
    return 0;
}
