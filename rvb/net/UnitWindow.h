#pragma once

#include <cstdint>

namespace rvb
{

/** One window of the unit loop: a stretch of one sound unit, its spans laid end to end. */
struct UnitWindow
{
    int32_t unit = 0;     // index into the unit list
    int64_t offset = 0;   // position of the window inside the unit
    int32_t length = 0;   // frames of real content, at most one window
    bool first = false;   // first window of its unit: no fade-in
    bool last = false;    // last window of its unit: no fade-out

    bool operator== (const UnitWindow&) const = default;
};

} // namespace rvb
