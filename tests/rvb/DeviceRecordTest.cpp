/*
 * One thread keeps swapping the stored device between two records while another reads copies,
 * whose fields must all come from the same record.
 */
#include "rvb/DeviceRecord.h"

#include <gtest/gtest.h>

#include <thread>

TEST (DeviceRecord, CopiesAreNeverHalfOldHalfNew)
{
    // Stored before the writer starts, so that the first read already finds one of the two.
    rvb::storeDevice ({ "A fp32", "a", false });
    std::thread writer ([] {
        for (int i = 0; i < 20000; ++i)
            rvb::storeDevice (i % 2 ? rvb::DeviceRecord { "A fp32", "a", false }
                                    : rvb::DeviceRecord { "B fp16", "b", true });
    });
    for (int i = 0; i < 20000; ++i)
    {
        const auto copy = rvb::lastDevice();
        ASSERT_EQ (copy.adapter, copy.name == "A fp32" ? "a" : "b");
        ASSERT_EQ (copy.onGpu, copy.name != "A fp32");
    }
    writer.join();
}
