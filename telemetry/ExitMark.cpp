#include "telemetry/ExitMark.h"

#include <cstdio>

namespace rev::telem
{

ExitMark& ExitMark::get()
{
    static ExitMark mark;
    return mark;
}

ExitMark::~ExitMark()
{
    exiting = true;
    std::unique_lock<std::mutex> held (mutex, std::try_to_lock);
    if (! held.owns_lock() || path.empty())
        return;
    if (auto* file = std::fopen (path.c_str(), "wb"))
        std::fclose (file);
}

} // namespace rev::telem
