#include "app/DesktopOpen.h"

#include "app/ChildProcess.h"
#include "platform/LateWork.h"
#include "platform/ProgramSearch.h"

#include <unistd.h>

namespace rev
{

bool openWithDesktop (const juce::String& target, std::function<void()> whenFailed)
{
    const auto opener = platform::findOnPath ("xdg-open");
    if (opener.empty())
        return false;
    // What the opener and the programs it tries print (a dozen lines for each that is missing) is
    // theirs: none of it reaches the application's terminal. A failure is told by the exit status.
    childproc::Child child;
    if (! childproc::spawn (child, { juce::String (opener.string()), target }, childproc::ErrorOutput::discarded))
        return false;

    // xdg-open may stay until the program it started ends (a browser started for the first time):
    // read its output so that it never blocks on a full pipe, and collect it when it is gone.
    if (platform::finishLater ([child, failed = std::move (whenFailed)]() mutable {
            char buffer[4096];
            while (::read (child.stdoutFd, buffer, sizeof buffer) > 0)
            {
            }
            while (! childproc::waitFor (child))
            {
            }
            const bool succeeded = child.exitedNormally() && child.exitCode() == 0;
            childproc::reapOrKill (child);
            if (! succeeded && failed)
                failed();
        }))
        return true;
    childproc::reapOrKill (child); // no thread to collect it later
    return false;
}

} // namespace rev
