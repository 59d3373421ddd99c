#pragma once

#include <cstdint>

namespace rev
{

/** How a per-part parameter's value reads: its unit, and which text form the formatter gives it.
    The numbers are stored (saved states, undo steps), so they never change. */
enum class ParamKind : int32_t
{
    Decibels = 0,      // a level in dB
    Percent = 1,       // a percentage
    Milliseconds = 2,  // a time in milliseconds
    Hertz = 3,         // a frequency in Hz (no row of the part table uses it)
    OnOff = 4,         // a switch; the host sees a boolean parameter
    EarlyLate = 5,     // a balance from early (negative) to late (positive)
    SignedPercent = 6, // a percentage with a sign
};

} // namespace rev
