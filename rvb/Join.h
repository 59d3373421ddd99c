#pragma once

namespace rvb
{

/** How consecutive network windows are joined, in frames. A join with hop 0 means "no join": the
    network then runs overlapped windows instead. The network accepts a join only when hop > 0,
    fade > 0 and hop + fade is at most its window length. */
struct Join
{
    int hop = 0;   // frames between the starts of consecutive windows
    int fade = 0;  // frames over which two consecutive windows are crossfaded
};

} // namespace rvb
