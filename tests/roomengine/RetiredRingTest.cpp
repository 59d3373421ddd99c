/*
 * Checks that retired objects are each freed once, and that retiring them neither allocates nor
 * frees. Each test first builds a Reset, which zeroes the counters shared through Tracked's
 * statics and marks the current thread as the producer. Objects then go through retire into the
 * ring or, once it is full, into the waiting list; pushOverflow moves them from the list into the
 * space that drain has made.
 */
#include "roomengine/RetiredRing.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
/** A retired object that notes the thread that frees it and how many of its kind are alive. */
struct Tracked
{
    static inline std::atomic<int> alive { 0 };
    static inline std::atomic<int> freedOnProducer { 0 };
    static inline std::thread::id producer;

    Tracked() { ++alive; }
    ~Tracked()
    {
        --alive;
        if (std::this_thread::get_id() == producer)
            ++freedOnProducer;
    }

    // Waiting objects are chained through this link, so the list needs no node of its own.
    Tracked* nextRetired = nullptr;
};

struct Reset
{
    Reset()
    {
        Tracked::alive = 0;
        Tracked::freedOnProducer = 0;
        Tracked::producer = std::this_thread::get_id();
    }
};
} // namespace

TEST (RetiredRing, ObjectsThatFindTheRingFullWaitAndAreHandedOverLaterWithoutAllocating)
{
    const Reset reset;
    rev::RetiredRing<Tracked> ring (4); // three usable entries
    std::vector<std::unique_ptr<Tracked>> made;
    // All objects exist before the counter starts, so only what retire itself does is counted.
    for (int i = 0; i < 10; ++i)
        made.push_back (std::make_unique<Tracked>());
    {
        testsupport::AllocationCounter counter;
        for (auto& object : made)
            ring.retire (std::move (object));
        ring.retire (nullptr);
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (counter.frees(), 0u);
    }
    EXPECT_TRUE (ring.hasOverflow());
    EXPECT_EQ (Tracked::alive.load(), 10) << "nothing is freed on the producer's side";

    int freed = 0;
    // Three objects sit in the ring and seven wait, so the passes free 3, 3, 3, 1 and 0.
    for (int pass = 0; pass < 5; ++pass)
    {
        freed += ring.drain();
        ring.pushOverflow();
    }
    EXPECT_EQ (freed, 10);
    EXPECT_FALSE (ring.hasOverflow());
    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (RetiredRing, FreeAllTakesWhatTheRingAndTheWaitingListHold)
{
    const Reset reset;
    {
        rev::RetiredRing<Tracked> ring (2);
        for (int i = 0; i < 5; ++i)
            ring.retire (std::make_unique<Tracked>());
        // A ring of 2 has one usable entry: one object is in it and four wait. That entry stays
        // taken, so the next two objects wait as well.
        EXPECT_EQ (ring.freeOverflow(), 4);
        EXPECT_EQ (Tracked::alive.load(), 1);
        ring.retire (std::make_unique<Tracked>());
        ring.retire (std::make_unique<Tracked>());
        EXPECT_EQ (Tracked::alive.load(), 3);
    }
    EXPECT_EQ (Tracked::alive.load(), 0) << "the destructor frees the ring and the list";
}

TEST (RetiredRing, AConsumerDrainingWhileTheProducerOverflowsGetsEveryObjectOnce)
{
    const Reset reset;
    constexpr int objects = 20000;
    rev::RetiredRing<Tracked> ring (8);
    std::vector<std::unique_ptr<Tracked>> made;
    for (int i = 0; i < objects; ++i)
        made.push_back (std::make_unique<Tracked>());

    std::atomic<bool> done { false };
    std::atomic<int> freed { 0 };
    std::thread consumer ([&] {
        while (! done.load())
        {
            freed += ring.drain();
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    for (int i = 0; i < objects; ++i)
    {
        ring.retire (std::move (made[static_cast<size_t> (i)]));
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    // The consumer must still be running here, since only its drain makes room for the waiting
    // objects.
    while (ring.hasOverflow())
    {
        ring.pushOverflow();
        std::this_thread::yield();
    }
    done.store (true);
    consumer.join();
    // Checked before the last drain, which runs on the producer's thread and would count there.
    EXPECT_EQ (Tracked::freedOnProducer.load(), 0);
    freed += ring.drain();
    EXPECT_EQ (freed.load(), objects);
    EXPECT_EQ (Tracked::alive.load(), 0);
}
