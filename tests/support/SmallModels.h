#pragma once

#include <string>

namespace testsupport
{

/** Writes small seeded separation and de-reverb models (one layer, one band, short windows) into
    the user's "Models" folder, so that a real analysis by sonavel_engine takes seconds. `modelmaker`
    is the path of sonavel_modelmaker. Returns the maker's error output when a run fails, else an
    empty text. */
std::string writeSmallModels (const std::string& modelmaker);

} // namespace testsupport
