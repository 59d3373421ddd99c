/*
 * Sets the OpenMP wait policy through the environment, which survives execv, so the restarted
 * program finds it set and returns at the first check.
 */
#include "rvb/device/ThreadWaits.h"

#include <cstdlib>
#include <strings.h>
#include <unistd.h>

namespace rvb
{
namespace
{
    const char* const policyVariable = "OMP_WAIT_POLICY";
} // namespace

void restartWithPassiveThreadWaits (char** argv)
{
    if (std::getenv (policyVariable) != nullptr || std::getenv ("GOMP_SPINCOUNT") != nullptr || argv == nullptr)
        return;
    if (::setenv (policyVariable, "passive", 0) != 0)
        return;
    ::execv ("/proc/self/exe", argv);
}

bool threadWaitsArePassive()
{
    const char* policy = std::getenv (policyVariable);
    // Case is ignored, so "PASSIVE" counts too.
    return policy != nullptr && ::strcasecmp (policy, "passive") == 0;
}

} // namespace rvb
