// Writes EQ preset files as the EQ editor saves them into the folder given as the only argument, a
// start for fuzz_eq_preset: a flat EQ, one with a band of every type, roles and a switched-off band,
// and one whose file has no "name" attribute.
#include "rooms/EqPreset.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_eq_preset_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    rev::Eq shaped {};
    for (int type = 0; type < 6; ++type)
        shaped[(size_t) type] = rev::usedBand (static_cast<rev::EqType> (type), 100.0f * (float) (type + 1), -3.0f + (float) type, 0.7f, 12);
    shaped[0].role = rev::EqRole::lowCut;
    shaped[6] = rev::usedBand (rev::EqType::bell, 2500.0f, 4.5f, 2.0f, 24);
    shaped[6].on = false;
    const juce::File seeds { juce::String (argv[1]) };
    for (const auto& [name, eq] : { std::pair { "Flat", rev::Eq {} }, { "Shaped", shaped } })
    {
        const auto saved = rev::saveEqPreset (name, eq);
        if (saved.outcome != rev::EqPresetSave::Outcome::saved || ! saved.file.copyFileTo (seeds.getChildFile (saved.file.getFileName())))
            return 1;
    }
    auto unnamed = seeds.getChildFile ("Shaped.sonaveleq").loadFileAsString().replace ("name=\"Shaped\"", "");
    return seeds.getChildFile ("Unnamed.sonaveleq").replaceWithText (unnamed) ? 0 : 1;
}
