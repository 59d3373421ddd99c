#include "tests/support/ScopedEnvironment.h"

// Every test of this executable runs with HOME and the XDG folders inside a temporary folder, so
// nothing here can touch the real home folder.
namespace
{
const testsupport::IsolatedHome isolatedHome;
}
