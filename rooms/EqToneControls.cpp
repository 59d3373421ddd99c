/*
 * Turns the position of a simple tone control into a band of an EQ. The role stored in a band is
 * the link: a control finds its band by role, claims a free slot when it has none, and gives the
 * slot back at a neutral value. New and existing bands pass through the same last step, so the
 * same limits hold for both.
 */
#include "rooms/EqToneControls.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
bool isNeutral (int role, float value)
{
    switch (role)
    {
        case EqRole::highCut: return value >= 19800.0f;
        case EqRole::lowCut: return value <= 20.2f;
        default: return std::abs (value) < 0.05f;
    }
}

EqBand newToneBand (int role, const ToneShelfDefaults& shelves, float value)
{
    // A cut takes the raw value as its frequency here; applyToneValue must follow to clamp it.
    EqBand band { true, true, EqType::bell, 1000.0f, 0.0f, 1.0f, 12, role };
    switch (role)
    {
        case EqRole::lowCut: band.type = EqType::lowCut; band.freq = value; band.q = 0.7071f; break;
        case EqRole::lowShelf: band.type = EqType::lowShelf; band.freq = shelves.lowShelfHz; band.q = shelves.lowShelfQ; break;
        case EqRole::highShelf: band.type = EqType::highShelf; band.freq = shelves.highShelfHz; band.q = shelves.highShelfQ; break;
        default: band.type = EqType::highCut; band.freq = value; band.q = 0.7071f; break;
    }
    return band;
}

void applyToneValue (EqBand& band, int role, float value)
{
    switch (role)
    {
        case EqRole::highCut: band.freq = std::clamp (value, 1000.0f, 20000.0f); break;
        case EqRole::lowCut: band.freq = std::clamp (value, 20.0f, 1000.0f); break;
        // Only the gain changes, so an existing shelf keeps the frequency and Q it has.
        default: band.gain = std::clamp (value, -12.0f, 12.0f); break;
    }
    // Moving a control also revives a band that was switched off.
    band.on = true;
}
} // namespace

bool assignToneBand (Eq& eq, int role, const ToneShelfDefaults& shelves, float value)
{
    if (role < EqRole::lowCut || role > EqRole::highCut)
        return false;
    auto owner = std::find_if (eq.begin(), eq.end(), [role] (const EqBand& b) { return b.used && b.role == role; });
    if (isNeutral (role, value))
    {
        if (owner != eq.end())
            *owner = EqBand {};
        return true;
    }
    if (owner == eq.end())
    {
        owner = std::find_if (eq.begin(), eq.end(), [] (const EqBand& b) { return ! b.used; });
        if (owner == eq.end())
            return false;
        *owner = newToneBand (role, shelves, value);
    }
    applyToneValue (*owner, role, value);
    return true;
}

} // namespace rev
