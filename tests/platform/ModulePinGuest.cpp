// A module of the tests' own for ModulePinTest: a shared library that keeps one object for its life
// (platform::makeForModuleLife) and says on standard output when that object is given back, so that
// a host sees whether and when the module lets it go.
#include "platform/ModulePin.h"

#include <unistd.h>

namespace
{
struct ReleaseNote
{
    ~ReleaseNote()
    {
        const char line[] = "released\n";
        [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, line, sizeof line - 1);
    }
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void keepForModuleLife()
{
    static auto* const note = rev::platform::makeForModuleLife<ReleaseNote>();
    (void) note;
}

extern "C" __attribute__ ((visibility ("default"))) bool pinModule()
{
    return rev::platform::pinThisModule();
}
