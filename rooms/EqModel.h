#pragma once

#include "scene/EqBand.h"

namespace rev
{
namespace eq
{

/** The display name of a band type ("Bell", "Low shelf", "High shelf", "Low cut", "High cut",
    "Band cut"), or "" for any other value. Any thread. */
const char* bandTypeName (int type);

/** True when no band is both used and on. Any thread. */
bool isFlat (const Eq& eq);

} // namespace eq

/** Whether two EQs sound the same, as the EQ editor judges it to mark a matching preset: the same
    number of used bands, which pair up in frequency order with the same type and on flag, a
    frequency within 0.1 %, a q within 0.001, and for Low cut and High cut the same slope, for the
    other types a gain within 0.01 dB. Slots and roles do not matter. Any thread. */
bool sameEq (const Eq& a, const Eq& b);

} // namespace rev
