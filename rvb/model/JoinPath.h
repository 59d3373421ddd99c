#pragma once

#include <string>

namespace rvb
{

/** The path of `name` inside `folder`: an empty folder gives `name` unchanged; an absolute `name`
    replaces the folder; otherwise one "/" joins them unless the folder already ends in one.
    Touches no file. */
std::string joinPath (const std::string& folder, const std::string& name);

} // namespace rvb
