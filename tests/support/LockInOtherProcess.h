#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport
{

/** Holds an exclusive flock on `lockFile` (created when missing) in a child process for the life of
    the object, as another running copy of the program holds its owner lock. `locked` says whether the
    child got the lock. The child exits when the object goes. */
class LockInOtherProcess
{
public:
    explicit LockInOtherProcess (const std::string& lockFile);
    ~LockInOtherProcess();

    LockInOtherProcess (const LockInOtherProcess&) = delete;
    LockInOtherProcess& operator= (const LockInOtherProcess&) = delete;

    bool locked = false;

private:
    int release[2] { -1, -1 };
    pid_t child = -1;
};

} // namespace testsupport
