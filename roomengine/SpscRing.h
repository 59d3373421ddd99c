#pragma once

#include <atomic>
#include <vector>

namespace rev
{

/** A fixed ring of `size` entries for one producer thread and one consumer thread, one entry always
    kept free (so it holds size - 1). Neither side allocates, locks or waits; the constructor allocates. */
template <typename T>
class SpscRing
{
public:
    explicit SpscRing (int size) : entries (static_cast<size_t> (size < 2 ? 2 : size)) {}

    SpscRing (const SpscRing&) = delete;
    SpscRing& operator= (const SpscRing&) = delete;

    /** Producer: appends `value`; false (and nothing stored) when the ring is full. */
    bool push (const T& value) noexcept
    {
        const int end = writeEnd.load (std::memory_order_relaxed);
        const int next = advance (end);
        if (next == readStart.load (std::memory_order_acquire))
            return false;
        entries[static_cast<size_t> (end)] = value;
        writeEnd.store (next, std::memory_order_release);
        return true;
    }

    /** Consumer: takes the oldest entry into `value`; false when the ring is empty. */
    bool pop (T& value) noexcept
    {
        const int start = readStart.load (std::memory_order_relaxed);
        if (start == writeEnd.load (std::memory_order_acquire))
            return false;
        value = entries[static_cast<size_t> (start)];
        readStart.exchange (advance (start), std::memory_order_acq_rel);
        return true;
    }

    int size() const noexcept { return static_cast<int> (entries.size()); }

private:
    int advance (int index) const noexcept { return index + 1 == size() ? 0 : index + 1; }

    std::vector<T> entries;
    std::atomic<int> readStart { 0 };
    std::atomic<int> writeEnd { 0 };
};

} // namespace rev
