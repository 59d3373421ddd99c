#pragma once

namespace rev::platform
{

/** Keeps the shared library that holds this code (a plug-in's module) loaded until the process
    ends, as if it had been opened with RTLD_NODELETE: a host's later dlclose leaves it in place.
    Call it before anything can run the module's code after its last instance is gone (a thread left
    to finish, a handler another library keeps a pointer to). In a program's own executable there is
    nothing to pin. Any thread; the first call decides, later calls return its answer. True when the
    module is pinned or is the executable. */
bool pinThisModule();

} // namespace rev::platform
