#include "app/DesktopOpen.h"

#include "app/ChildProcess.h"
#include "platform/ProgramSearch.h"

#include <thread>
#include <unistd.h>

namespace rev
{

bool openWithDesktop (const juce::String& target)
{
    const auto opener = platform::findOnPath ("xdg-open");
    if (opener.empty())
        return false;
    childproc::Child child;
    if (! childproc::spawn (child, { juce::String (opener.string()), target }))
        return false;

    // xdg-open may stay until the program it started ends (a browser started for the first time):
    // read its output so that it never blocks on a full pipe, and collect it when it is gone.
    std::thread ([child]() mutable {
        char buffer[4096];
        while (::read (child.stdoutFd, buffer, sizeof buffer) > 0)
        {
        }
        while (! childproc::waitFor (child))
        {
        }
        childproc::reapOrKill (child);
    }).detach();
    return true;
}

} // namespace rev
