#include "telemetry/ExitMark.h"

#include "platform/ModulePin.h"
#include "platform/OwnFile.h"

namespace rev::telem
{
namespace
{
    /** Marks the exit where the static mark used to be destroyed: in the reverse order of making. */
    struct MarkAtExit
    {
        ExitMark& mark;
        ~MarkAtExit() { mark.markExit(); }
    };
} // namespace

ExitMark& ExitMark::get()
{
    static ExitMark* const mark = []
    {
        auto* made = new ExitMark();
        platform::releaseAtUnload ([made] { delete made; });
        return made;
    }();
    static const MarkAtExit markAtExit { *mark };
    return *mark;
}

void ExitMark::markExit()
{
    exiting = true;
    std::unique_lock<std::mutex> held (mutex, std::try_to_lock);
    if (! held.owns_lock() || path.empty())
        return;
    platform::OwnFile::createEmpty (path.c_str());
}

} // namespace rev::telem
