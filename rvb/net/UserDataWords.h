#pragma once

#include <cstdint>

namespace rvb
{

/** Two 32-bit words carried by value in a custom graph operation's user data, so that the operation
    owns no memory for its parameters: `low` in the pointer's low half, `high` in its high one. */
static_assert (sizeof (uintptr_t) >= 2 * sizeof (uint32_t));

inline void* userDataWords (uint32_t low, uint32_t high)
{
    return reinterpret_cast<void*> ((static_cast<uintptr_t> (high) << 32) | low);
}

inline uint32_t lowWordOf (const void* userData)
{
    return static_cast<uint32_t> (reinterpret_cast<uintptr_t> (userData));
}

inline uint32_t highWordOf (const void* userData)
{
    return static_cast<uint32_t> (reinterpret_cast<uintptr_t> (userData) >> 32);
}

} // namespace rvb
