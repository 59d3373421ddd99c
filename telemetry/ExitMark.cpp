#include "telemetry/ExitMark.h"

#include "platform/OwnFile.h"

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
    platform::OwnFile::createEmpty (path.c_str());
}

} // namespace rev::telem
