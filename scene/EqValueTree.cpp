/*
 * Converts an EQ to a juce value tree and back. Writing turns the used bands into children with
 * named properties; reading passes each property through OutsideNumber with a fallback, then
 * applies the range checks for type, role and the float fields. Slot numbers are not stored, so a
 * band's position after reading comes from child order alone. Both directions share one set of
 * identifiers.
 */
#include "scene/EqValueTree.h"

#include "app/OutsideNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev
{
namespace
{
// Renaming the band tag or a property key makes existing saved trees read as if that band or
// property were absent.
const juce::Identifier eqTag { "EQ" };
const juce::Identifier bandTag { "BAND" };
const juce::Identifier typeKey { "type" };
const juce::Identifier onKey { "on" };
const juce::Identifier freqKey { "freq" };
const juce::Identifier gainKey { "gain" };
const juce::Identifier qKey { "q" };
const juce::Identifier slopeKey { "slope" };
const juce::Identifier roleKey { "role" };

// The type a tone-control role requires; a role on any other type is dropped.
EqType typeOwnedBy (int32_t role)
{
    // The default also catches EqRole::none, so the caller must rule that out first.
    switch (role)
    {
        case EqRole::lowCut: return EqType::lowCut;
        case EqRole::lowShelf: return EqType::lowShelf;
        case EqRole::highShelf: return EqType::highShelf;
        default: return EqType::highCut;
    }
}

juce::ValueTree bandToTree (const EqBand& band)
{
    juce::ValueTree child (bandTag);
    child.setProperty (typeKey, static_cast<int> (band.type), nullptr);
    child.setProperty (onKey, band.on, nullptr);
    child.setProperty (freqKey, static_cast<double> (band.freq), nullptr);
    child.setProperty (gainKey, static_cast<double> (band.gain), nullptr);
    child.setProperty (qKey, static_cast<double> (band.q), nullptr);
    child.setProperty (slopeKey, static_cast<int> (band.slope), nullptr);
    // Left out for none, which the reader supplies as its fallback.
    if (band.role != EqRole::none)
        child.setProperty (roleKey, static_cast<int> (band.role), nullptr);
    return child;
}

/** A number property as a float; the default where it is missing, not a number, not finite or
    beyond the float range (a file may hold "nan" or "inf", and one such value would silence the
    filter that plays it for good). */
float finiteProperty (const juce::ValueTree& child, const juce::Identifier& key, float fallback)
{
    const auto value = OutsideNumber::toDouble (child.getProperty (key), static_cast<double> (fallback));
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    // A NaN fails this comparison too, and 1e39 is refused before the cast, whose result would be
    // undefined out of range.
    return std::abs (value) <= largest ? static_cast<float> (value) : fallback;
}

EqBand bandFromTree (const juce::ValueTree& child)
{
    const EqBand defaults;
    EqBand band;
    band.used = true;
    band.type = static_cast<EqType> (std::clamp (OutsideNumber::toInt (child.getProperty (typeKey), 0), 0, kEqTypeCount - 1));
    band.on = OutsideNumber::toBool (child.getProperty (onKey), defaults.on);
    band.freq = finiteProperty (child, freqKey, defaults.freq);
    band.gain = finiteProperty (child, gainKey, defaults.gain);
    band.q = finiteProperty (child, qKey, defaults.q);
    band.slope = OutsideNumber::toInt (child.getProperty (slopeKey), defaults.slope);
    band.role = std::clamp (OutsideNumber::toInt (child.getProperty (roleKey), EqRole::none), EqRole::none, EqRole::highCut);
    // Needs both clamped values: role 1 with type 3 stays, role 1 with type 0 is dropped while the
    // band is kept.
    if (band.role != EqRole::none && band.type != typeOwnedBy (band.role))
        band.role = EqRole::none;
    return band;
}
} // namespace

juce::ValueTree eqToValueTree (const Eq& eq)
{
    juce::ValueTree tree (eqTag);
    for (const auto& band : eq)
        if (band.used)
            tree.appendChild (bandToTree (band), nullptr);
    return tree;
}

Eq eqFromValueTree (const juce::ValueTree& tree)
{
    Eq eq {};
    size_t slot = 0;
    for (int i = 0; i < tree.getNumChildren() && slot < eq.size(); ++i)
    {
        const auto child = tree.getChild (i);
        // The slot advances only here, so a foreign child followed by two bands fills slots 0 and
        // 1.
        if (child.hasType (bandTag))
            eq[slot++] = bandFromTree (child);
    }
    return eq;
}

} // namespace rev
