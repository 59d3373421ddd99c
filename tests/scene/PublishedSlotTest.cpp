#include "scene/PublishedSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
std::atomic<std::uint32_t> fakeNow { 0 };

std::uint32_t fakeClock()
{
    return fakeNow.load();
}

/** Drives the slots' clock by hand. */
class PublishedSlotTest : public ::testing::Test
{
protected:
    void SetUp() override { rev::setPublishedSlotClockForTesting (fakeClock); }
    void TearDown() override { rev::setPublishedSlotClockForTesting (nullptr); }
};
} // namespace

TEST_F (PublishedSlotTest, APublishIntoAnEmptySlotRetiresNothing)
{
    rev::PublishedSlot<const int> slot;
    EXPECT_EQ (slot.current(), nullptr);
    auto value = std::make_shared<const int> (7);
    slot.publish (std::move (value));
    EXPECT_EQ (value, nullptr);
    ASSERT_NE (slot.current(), nullptr);
    EXPECT_EQ (*slot.current(), 7);
    EXPECT_EQ (slot.retiredCount(), 0u);
    EXPECT_EQ (slot.changeCount(), 1u);

    const int* raw = nullptr;
    EXPECT_TRUE (slot.tryCurrentRaw (raw));
    EXPECT_EQ (raw, slot.current().get());
}

TEST_F (PublishedSlotTest, ReplacedValuesLiveUntilMoreThanThreeSecondsOldAndAPurgeRuns)
{
    struct Case
    {
        const char* name;
        std::uint32_t firstReplaced;  // clock when the first value is replaced
        std::uint32_t secondReplaced; // and when its successor is
    };
    const Case cases[] = {
        { "plain", 1000, 1500 },
        { "across the counter's wrap", 0xFFFFFF00u, 0xFFFFFF00u + 500u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::PublishedSlot<const int> slot;
        auto first = std::make_shared<const int> (1);
        auto second = std::make_shared<const int> (2);
        const std::weak_ptr<const int> firstAlive = first, secondAlive = second;
        fakeNow = c.firstReplaced - 10;
        slot.publish (std::move (first));
        fakeNow = c.firstReplaced;
        slot.publish (std::move (second));
        fakeNow = c.secondReplaced;
        slot.publish (std::make_shared<const int> (3));
        EXPECT_EQ (slot.retiredCount(), 2u);
        EXPECT_EQ (slot.changeCount(), 3u);

        fakeNow = c.firstReplaced + 3000; // exactly three seconds: kept
        slot.purgeRetired();
        EXPECT_FALSE (firstAlive.expired());

        fakeNow = c.firstReplaced + 3001; // older than three seconds, but no purge yet
        EXPECT_FALSE (firstAlive.expired());
        slot.purgeRetired();
        EXPECT_TRUE (firstAlive.expired());
        EXPECT_FALSE (secondAlive.expired());
        EXPECT_EQ (slot.retiredCount(), 1u);

        fakeNow = c.secondReplaced + 3001; // a publish purges too
        slot.publish (std::make_shared<const int> (4));
        EXPECT_TRUE (secondAlive.expired());
        EXPECT_EQ (slot.retiredCount(), 1u); // the value 3, replaced just now
        EXPECT_EQ (*slot.current(), 4);
    }
}

namespace
{
/** A value that, when destroyed, tries the lock of the slot that held it. */
struct LockProbe
{
    rev::PublishedSlot<LockProbe>* slot = nullptr;
    bool* lockWasFree = nullptr;

    ~LockProbe()
    {
        LockProbe* ignored = nullptr;
        *lockWasFree = slot->tryCurrentRaw (ignored);
    }
};
} // namespace

TEST_F (PublishedSlotTest, ReleasedValuesAreDestroyedAfterTheLockIsLetGo)
{
    rev::PublishedSlot<LockProbe> slot;
    bool lockWasFree = false;
    fakeNow = 0;
    slot.publish (std::shared_ptr<LockProbe> (new LockProbe { &slot, &lockWasFree }));
    slot.publish (std::make_shared<LockProbe>());
    fakeNow = 3001;
    slot.purgeRetired();
    EXPECT_TRUE (lockWasFree);

    // The last value must not try the slot while the slot itself goes.
    LockProbe* last = nullptr;
    ASSERT_TRUE (slot.tryCurrentRaw (last));
    last->slot = &slot;
    last->lockWasFree = &lockWasFree;
    slot.publish (nullptr);
    fakeNow = 6002;
    lockWasFree = false;
    slot.purgeRetired();
    EXPECT_TRUE (lockWasFree);
}

namespace
{
/** Records on which thread it was destroyed. */
struct Witness
{
    explicit Witness (std::shared_ptr<std::atomic<bool>> goneFlag) : gone (std::move (goneFlag)) {}
    ~Witness()
    {
        gone->store (true);
        destroyedOn = std::this_thread::get_id();
    }

    std::shared_ptr<std::atomic<bool>> gone;
    static inline std::thread::id destroyedOn {};
};

struct Published
{
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>> (false);
    const Witness* raw = nullptr;
};

Published publishWitness (rev::PublishedSlot<const Witness>& slot)
{
    Published published;
    auto value = std::make_shared<const Witness> (published.gone);
    published.raw = value.get();
    slot.publish (std::move (value));
    return published;
}

/** Runs `f` on a thread of its own, standing for the audio thread. */
template <typename F>
std::thread::id onAudioThread (F&& f)
{
    std::thread::id id;
    std::thread audio ([&] { id = std::this_thread::get_id(); f(); });
    audio.join();
    return id;
}
} // namespace

TEST_F (PublishedSlotTest, TheValueTheAudioSideHoldsOutlivesTheRetentionUntilItTakesANewerOne)
{
    fakeNow = 1000;
    rev::PublishedSlot<const Witness> slot;
    const auto first = publishWitness (slot);
    const Witness* audioHas = nullptr;
    const auto audioThread = onAudioThread ([&] { audioHas = slot.audioCurrent(); });
    ASSERT_EQ (audioHas, first.raw);

    // Ten seconds of publishes and purges while the audio side is held off (a stopped device).
    std::vector<Published> later;
    for (int second = 1; second <= 10; ++second)
    {
        fakeNow += 1000;
        later.push_back (publishWitness (slot));
        slot.purgeRetired();
    }
    EXPECT_FALSE (first.gone->load());
    EXPECT_TRUE (later[0].gone->load());      // retired and never taken: released as before
    EXPECT_FALSE (later[8].gone->load());     // retired two seconds ago

    // While the lock is busy the audio side keeps what it took last; that is still alive.
    {
        const auto busy = slot.holdLockForTesting();
        onAudioThread ([&] { audioHas = slot.audioCurrent(); });
    }
    EXPECT_EQ (audioHas, first.raw);
    EXPECT_FALSE (first.gone->load());

    // The audio side takes the newest; the next purge releases the old one on the purging thread.
    onAudioThread ([&] { audioHas = slot.audioCurrent(); });
    EXPECT_EQ (audioHas, later.back().raw);
    EXPECT_FALSE (first.gone->load());
    slot.purgeRetired();
    EXPECT_TRUE (first.gone->load());
    EXPECT_EQ (Witness::destroyedOn, std::this_thread::get_id());
    EXPECT_NE (Witness::destroyedOn, audioThread);
}
