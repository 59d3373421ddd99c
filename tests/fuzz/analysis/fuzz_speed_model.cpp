// Arbitrary bytes as the text of the setting "engineSpeed", the stored engine speed model: what is
// read holds finite numbers only, is valid exactly when its windows, hops and seconds per window can
// give estimates, and keeps only runs with audio and a time.
#include "analysis/EngineSpeed.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;
    const auto stored = rev::EngineSpeed::readStored (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size)));
    if (! stored)
        return 0;
    const auto& m = stored->model;
    for (const auto value : { m.sepLoad, m.sepWarmup, m.sepPerWindow, m.derLoad, m.derWarmup, m.derPerWindow,
                              m.resamplePerMinute, m.writePerPartMinute, m.measurePerPart, m.launch, m.silentMix,
                              m.silentSingle, m.sepSustain, m.derSustain })
        if (! std::isfinite (value))
            __builtin_trap();
    const bool usable = m.sepChunk > 0 && m.derChunk > 0 && m.sepHop > 0 && m.derHop > 0 && m.sepPerWindow > 0.0
                     && m.derPerWindow > 0.0;
    if (m.valid != usable)
        __builtin_trap();
    for (const auto& run : stored->runs)
        if (! (run.audio > 0.0 && run.actual > 0.0 && std::isfinite (run.audio) && std::isfinite (run.actual)
               && std::isfinite (run.rate)))
            __builtin_trap();
    return 0;
}
