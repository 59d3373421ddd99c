#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport
{

/** Holds a lock on `lockFile` (created when missing) in a child process for the life of the object,
    as another running copy of the program holds an owner lock (through platform::FileLock, as the
    program does): exclusive, or shared when `shared` is set. `locked` says whether the child got
    the lock. The child exits when the object goes.

    With `switchAloneMs` of 0 or more (a shared lock), the child also makes its lock exclusive and
    shared again as fast as it can until then, and whenever it gets the file alone keeps it for
    `switchAloneMs` first, as a remover at work does. */
class LockInOtherProcess
{
public:
    explicit LockInOtherProcess (const std::string& lockFile, bool shared = false, int switchAloneMs = -1);
    ~LockInOtherProcess();

    LockInOtherProcess (const LockInOtherProcess&) = delete;
    LockInOtherProcess& operator= (const LockInOtherProcess&) = delete;

    bool locked = false;

private:
    int release[2] { -1, -1 };
    pid_t child = -1;
};

} // namespace testsupport
