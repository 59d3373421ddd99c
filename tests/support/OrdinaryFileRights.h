#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport
{

/** While it lives, the calling thread meets file permissions as an ordinary user does: the
    superuser's rights to pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave the thread's
    effective set and come back at the end. The test machines run the tests as the superuser, whom a
    folder without write permission stops not at all.

    Capabilities belong to each thread: threads started meanwhile (an export, a cache job) start
    with the lowered set and keep it for their lives. A process without those rights is left as it
    is. Not copyable. */
class OrdinaryFileRights
{
public:
    OrdinaryFileRights()
    {
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            lowered[i] = saved[i];
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            lowered[CAP_TO_INDEX (capability)].effective &= ~CAP_TO_MASK (capability);
        isLowered = ::syscall (SYS_capset, &header, lowered) == 0;
    }

    ~OrdinaryFileRights()
    {
        if (isLowered)
            ::syscall (SYS_capset, &header, saved);
    }

    OrdinaryFileRights (const OrdinaryFileRights&) = delete;
    OrdinaryFileRights& operator= (const OrdinaryFileRights&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[_LINUX_CAPABILITY_U32S_3] {};
    bool isLowered = false;
};

} // namespace testsupport
