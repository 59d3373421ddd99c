/*
 * Names EQ band types and compares whole EQs without regard to which slot holds a band. A
 * comparison copies the used bands of both sides, sorts the copies into one fixed order and checks
 * them pair by pair within small tolerances. The inputs stay untouched, and no state is kept
 * between calls.
 */
#include "rooms/EqModel.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <vector>

namespace rev
{
namespace eq
{

const char* bandTypeName (int type)
{
    // Indexed by the type value, so the order has to follow the EqType numbering.
    constexpr const char* names[] = { "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Band cut" };
    return type >= 0 && type < kEqTypeCount ? names[type] : "";
}

bool isFlat (const Eq& eq)
{
    return std::none_of (eq.begin(), eq.end(), [] (const EqBand& b) { return b.used && b.on; });
}

} // namespace eq

namespace
{
// Frequency first, then type; the remaining fields only break ties, so that equal bands in other
// slots always pair up. strong_order keeps the ordering total even for NaN fields.
bool sortsBefore (const EqBand& a, const EqBand& b)
{
    const auto order = [] (const EqBand& x, const EqBand& y) {
        if (auto c = std::strong_order (x.freq, y.freq); c != 0) return c;
        if (auto c = x.type <=> y.type; c != 0) return c;
        if (auto c = x.on <=> y.on; c != 0) return c;
        if (auto c = std::strong_order (x.gain, y.gain); c != 0) return c;
        if (auto c = std::strong_order (x.q, y.q); c != 0) return c;
        return x.slope <=> y.slope;
    };
    return order (a, b) < 0;
}

std::vector<EqBand> usedInFrequencyOrder (const Eq& eq)
{
    std::vector<EqBand> used;
    std::copy_if (eq.begin(), eq.end(), std::back_inserter (used), [] (const EqBand& b) { return b.used; });
    std::sort (used.begin(), used.end(), sortsBefore);
    return used;
}

bool sameBand (const EqBand& a, const EqBand& b)
{
    if (a.type != b.type || a.on != b.on)
        return false;
    // Written as a negated <= so that a NaN frequency or q counts as different. The frequency
    // tolerance is relative: 1 Hz at 1000 Hz, 10 Hz at 10 kHz.
    if (! (std::abs (a.freq - b.freq) <= 0.001f * a.freq) || ! (std::abs (a.q - b.q) <= 0.001f))
        return false;
    if (a.type == EqType::lowCut || a.type == EqType::highCut)
        return a.slope == b.slope;
    return std::abs (a.gain - b.gain) <= 0.01f;
}
} // namespace

bool sameEq (const Eq& a, const Eq& b)
{
    const auto usedA = usedInFrequencyOrder (a);
    const auto usedB = usedInFrequencyOrder (b);
    // The four-iterator form gives false when the counts differ; two EQs without used bands are
    // equal.
    return std::equal (usedA.begin(), usedA.end(), usedB.begin(), usedB.end(), sameBand);
}

} // namespace rev
