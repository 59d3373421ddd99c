#pragma once

#include <string>

namespace rvb { class Model; }

namespace engine
{

/** The de-reverb model's strength value for a strength word ("low", "medium", "high", "xhigh"; any
    other word counts as "low"); throws "this de-reverb model has no <word> position" when the model
    has none. */
float derStrengthPosition (const rvb::Model& model, const std::string& strength);

} // namespace engine
