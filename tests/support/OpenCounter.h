#pragma once

#include <string>

namespace testsupport
{

/** Counts the opens of one file, in this process or any other, from the moment it is made: a lock
    that is only tried is opened once, one waited for is opened again at every poll. */
class OpenCounter
{
public:
    explicit OpenCounter (const std::string& path);
    ~OpenCounter();

    OpenCounter (const OpenCounter&) = delete;
    OpenCounter& operator= (const OpenCounter&) = delete;

    bool watching = false;

    /** The opens since the last call. */
    int take();

private:
    int fd;
};

} // namespace testsupport
