#pragma once

namespace rev::ui
{

/** Where a value sits along a control's travel, 0..1, for a row of the part parameter table (row
    clamped to 0..18). The travel bends so that the row's skew centre lies at 0.5 when the centre is
    strictly inside the range; otherwise it is linear. */
float paramPosition (int row, float value);

/** The inverse: the row's value at `position` (clamped to 0..1; 0 gives the minimum). */
float paramValueAt (int row, float position);

} // namespace rev::ui
