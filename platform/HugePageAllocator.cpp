#include "platform/HugePageAllocator.h"

#include <cstdlib>
#include <sys/mman.h>

namespace rev::platform
{
namespace
{
    constexpr std::size_t hugePageBytes = std::size_t (2) << 20;
}

void* allocateHugePageBacked (std::size_t bytes)
{
    // Rounded up to whole huge pages: aligned_alloc asks for a multiple of the alignment.
    const auto rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    void* memory = std::aligned_alloc (hugePageBytes, rounded == 0 ? hugePageBytes : rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    // Only advice: without transparent huge pages the memory works as it is.
    ::madvise (memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void freeHugePageBacked (void* memory) noexcept
{
    std::free (memory);
}

} // namespace rev::platform
