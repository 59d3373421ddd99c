#include "rvb/DeviceRecord.h"

#include <mutex>

namespace rvb
{
namespace
{
    struct GuardedRecord
    {
        std::mutex mutex;
        DeviceRecord record;
    };

    // Built on first use, whether that is a read or a write, and alive until the process exits.
    GuardedRecord& processRecord()
    {
        static GuardedRecord instance;
        return instance;
    }
} // namespace

DeviceRecord lastDevice()
{
    auto& guarded = processRecord();
    std::lock_guard lock (guarded.mutex);
    return guarded.record;
}

void storeDevice (DeviceRecord record)
{
    auto& guarded = processRecord();
    std::lock_guard lock (guarded.mutex);
    guarded.record = std::move (record);
}

} // namespace rvb
