#pragma once

namespace rvb
{

/** Makes the tensor library's CPU threads sleep, rather than spin, while they wait for each other.

    The threads meet at a barrier after every operation of a graph. By default the OpenMP runtime spins
    at each barrier for a long while (milliseconds) before it sleeps; on a machine with more runnable
    threads than cores, those spins burn the very time slices that the late threads need, and a network
    runs many times slower than its share of the machine allows. The runtime reads its wait policy only
    once, when the program is loaded, so this sets OMP_WAIT_POLICY to "passive" and starts the program
    again (the same executable, arguments and process id). It does nothing when OMP_WAIT_POLICY or
    GOMP_SPINCOUNT is already set, which is also how the started program knows it is done.

    Call it first in main, before any thread exists. Returns when nothing was to be done, or when the
    restart failed (the program then runs with the default policy). */
void restartWithPassiveThreadWaits (char** argv);

/** Whether the wait policy of the running program is the one restartWithPassiveThreadWaits sets. */
bool threadWaitsArePassive();

} // namespace rvb
