// Random bytes as a user's EQ preset file in the "EQ Presets" folder: reading the folder must skip
// or take the file without a fault, and every band it gives must be one the EQ can use (finite
// frequency, gain and q; a type and a role of those that exist).
#include "rooms/EqPreset.h"
#include "tests/fuzz/support/FuzzHome.h"

namespace
{
bool usable (const rev::EqBand& band)
{
    return std::isfinite (band.freq) && std::isfinite (band.gain) && std::isfinite (band.q)
           && static_cast<int> (band.type) >= 0 && static_cast<int> (band.type) <= 5
           && band.role >= rev::EqRole::none && band.role <= rev::EqRole::highCut;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = [] {
        fuzzsupport::isolatedHome();
        return rev::eqPresetFolder().getChildFile ("Fuzz.sonaveleq").getFullPathName().toStdString();
    }();
    if (! fuzzsupport::writeFile (file, data, size))
        __builtin_trap();
    for (const auto& preset : rev::userEqPresets (true))
        for (const auto& band : preset.bands)
            if (! usable (band))
                __builtin_trap();
    return 0;
}
