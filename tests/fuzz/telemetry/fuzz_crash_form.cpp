// Arbitrary bytes as a crash form: the reader must stay inside them, keep to its limits and hand on
// only a part that begins as a minidump, which is then read too. The same bytes go through the
// record identity of a crash report text.
#include "telemetry/CrashForm.h"
#include "telemetry/MinidumpInfo.h"
#include "telemetry/SessionMatch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto form = rev::telem::readCrashForm (bytes);
    if (! form.hasDump && (! form.dump.empty() || ! form.fields.empty()))
        __builtin_trap();
    if (form.hasDump && (form.dump.size() < 4 || form.dump.compare (0, 4, "MDMP") != 0 || form.dump.size() > size))
        __builtin_trap();
    if (form.fields.size() > 511)
        __builtin_trap();
    for (const auto& field : form.fields)
        if (field.value.size() > 4096 || (! field.value.empty() && (field.value.back() == '\r' || field.value.back() == '\n')))
            __builtin_trap();
    if (form.hasDump)
        (void) rev::telem::readMinidump (form.dump);

    const auto ids = rev::telem::law::recordIds ("report.crash", bytes, 1);
    if (ids.pid < 0 || ids.pid > 99999999999 || ids.launchMs != 0)
        __builtin_trap();
    return 0;
}
