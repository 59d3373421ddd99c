#pragma once

#include <unistd.h>
#include <utility>

namespace rev::platform
{

/** Owns one open file descriptor and closes it when it goes; -1 holds none. Movable, not copyable.
    Any thread; closing never throws. */
class Descriptor
{
public:
    Descriptor() noexcept = default;
    explicit Descriptor (int opened) noexcept : fd (opened) {}
    ~Descriptor() { reset(); }

    Descriptor (Descriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd = std::exchange (other.fd, -1);
        }
        return *this;
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

    /** Gives up ownership: the caller closes what this returns. */
    int release() noexcept { return std::exchange (fd, -1); }

    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};

} // namespace rev::platform
