/*
 * Turns stage weights into consecutive slices of the overall fraction: weights 1 and 3 give the
 * second key start 0.25 and span 0.75.
 */
#include "engine/ProgressPlan.h"

#include "engine/SteadyClock.h"

namespace engine
{

ProgressPlan::ProgressPlan (const std::vector<std::pair<std::string, double>>& weights)
    : startSeconds (steadySeconds())
{
    double total = 0.0;
    for (const auto& entry : weights)
        total += entry.second;

    double before = 0.0;
    for (const auto& [key, weight] : weights)
    {
        stages[key] = { before / total, weight / total };
        before += weight;
    }
}

} // namespace engine
