#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace testsupport
{

/** The wall clock now, in milliseconds since the epoch (the clock files' times are on). */
inline std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

/** Sets the modification time of `file` (not of what a link there names) to `ageMs` ago. */
inline void setAge (const std::filesystem::path& file, std::int64_t ageMs)
{
    const auto ms = nowMs() - ageMs;
    const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) (ms / 1000), (long) (ms % 1000) * 1000000 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace testsupport
