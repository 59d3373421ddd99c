#pragma once

#include <cstddef>
#include <new>

namespace rev::platform
{

/** Memory for large arrays that a thread streams through again and again (packed weights, caches
    read every frame): aligned to 2 MB and, where the system offers it, backed by huge pages, so that
    walking tens of megabytes costs a handful of address translations instead of thousands. Falls
    back to plain aligned memory; never fails quietly (throws std::bad_alloc). Any thread. */
void* allocateHugePageBacked (std::size_t bytes);
void freeHugePageBacked (void* memory) noexcept;

/** A standard allocator over the functions above, for `std::vector`. Allocate before the elements
    are first written (as the vector does), so that the pages are made huge when first touched. */
template <typename T>
struct HugePageAllocator
{
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator (const HugePageAllocator<U>&) noexcept {}

    T* allocate (std::size_t count) { return static_cast<T*> (allocateHugePageBacked (count * sizeof (T))); }
    void deallocate (T* memory, std::size_t) noexcept { freeHugePageBacked (memory); }

    template <typename U>
    bool operator== (const HugePageAllocator<U>&) const noexcept { return true; }
};

} // namespace rev::platform
