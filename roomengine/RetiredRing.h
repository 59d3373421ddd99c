#pragma once

#include "roomengine/SpscRing.h"

#include <memory>

namespace rev
{

/** Hands the objects that the audio thread lets go of to the thread that frees them: a fixed ring for
    one producer and one consumer, and, on the producer's side, a list of the objects that found the
    ring full, pushed again (before anything newer) on every later retire or pushOverflow. Nothing is
    lost and nothing is freed on the producer's side.

    T carries the list's link, a plain `T* nextRetired` that owns nothing: the ring owns the objects
    on its list, and a retired object never owns another. The producer takes the link out of an
    object before it publishes the object and never touches it afterwards, since the consumer may
    free it at once.

    Threads: retire and pushOverflow on the producer (audio) thread, never allocating, freeing,
    locking or waiting; drain on the consumer thread; freeOverflow on the producer's side while no
    retire runs; freeAll (and the destructor) while neither side runs. The constructor allocates. */
template <typename T>
class RetiredRing
{
public:
    /** A ring of `size` entries (size - 1 usable). */
    explicit RetiredRing (int size) : ring (size) {}
    ~RetiredRing() { freeAll(); }

    RetiredRing (const RetiredRing&) = delete;
    RetiredRing& operator= (const RetiredRing&) = delete;

    /** Producer: hands `object` (may be null) over, keeping it on the list while the ring is full. */
    void retire (std::unique_ptr<T> object) noexcept
    {
        if (object == nullptr)
            return;
        pushOverflow();
        T* raw = object.release();
        raw->nextRetired = nullptr;
        if (overflow == nullptr && ring.push (raw))
            return;
        raw->nextRetired = overflow;
        overflow = raw;
    }

    /** Producer: moves what waits on the list into the ring, as far as it has room. */
    void pushOverflow() noexcept
    {
        while (overflow != nullptr)
        {
            T* const waiting = overflow;
            T* const next = waiting->nextRetired;
            waiting->nextRetired = nullptr;
            if (! ring.push (waiting))
            {
                waiting->nextRetired = next;
                return;
            }
            overflow = next; // `waiting` may be freed by now: it is not touched again
        }
    }

    /** True while objects wait on the producer's list. Producer. */
    bool hasOverflow() const noexcept { return overflow != nullptr; }

    /** Consumer: frees everything in the ring; returns how many objects. */
    int drain() noexcept
    {
        int freed = 0;
        T* object = nullptr;
        while (ring.pop (object))
        {
            delete object;
            ++freed;
        }
        return freed;
    }

    /** Producer's side, while no retire runs: frees what waits on the list (one by one: no object
        reaches another through ownership, so nothing recurses). Returns how many objects. */
    int freeOverflow() noexcept
    {
        int freed = 0;
        while (overflow != nullptr)
        {
            T* const next = overflow->nextRetired;
            delete overflow;
            overflow = next;
            ++freed;
        }
        return freed;
    }

    /** While neither side runs: frees everything the ring and the list hold. */
    int freeAll() noexcept { return drain() + freeOverflow(); }

private:
    SpscRing<T*> ring;
    T* overflow = nullptr; // the newest object that found the ring full; older ones follow its link
};

} // namespace rev
