#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rev
{

/** The 32-bit millisecond counter that stamps retired values: the framework's monotonic counter, or
    the test clock while one is set. Any thread. */
std::uint32_t publishedSlotMilliseconds();

/** Seam for tests: replaces the counter (nullptr restores the framework's). */
void setPublishedSlotClockForTesting (std::uint32_t (*clock)());

/** A slot through which one thread hands a shared value to others, the audio thread among them.

    Every value that a publish replaces stays alive in the retired list for more than
    `retentionMs` (until the first publish or purge after that), so that a reader that took the old
    value's raw pointer may finish with it. The value whose pointer the audio side took last stays
    alive whatever its age, until the audio side has taken another: a device that delivers no blocks
    for a while must not come back to a freed value. Values are never destroyed while the lock is
    held, nor on the audio side.

    Threads: publish and purgeRetired from any thread (the lock serialises them; they allocate);
    current from any thread but the audio thread; one audio thread per slot calls audioCurrent, which
    never waits. The lock is held only to copy or swap pointers and to move
    retired entries. */
template <typename T>
class PublishedSlot
{
public:
    static constexpr std::int32_t retentionMs = 3000;

    PublishedSlot() = default;
    PublishedSlot (const PublishedSlot&) = delete;
    PublishedSlot& operator= (const PublishedSlot&) = delete;

    /** Makes `next` the current value (leaving `next` empty), retires the value it replaces with the
        time of replacement, counts the change, then purges. */
    void publish (std::shared_ptr<T>&& next)
    {
        {
            const juce::SpinLock::ScopedLockType held (lock);
            if (value != nullptr)
                retired.push_back ({ std::move (value), publishedSlotMilliseconds() });
            value = std::move (next);
            generation.fetch_add (1, std::memory_order_acq_rel);
        }
        purgeRetired();
    }

    /** A copy of the current value (may be empty), taken under the lock. */
    std::shared_ptr<T> current() const
    {
        const juce::SpinLock::ScopedLockType held (lock);
        return value;
    }

    /** When the lock is free at the first try, stores the current value's raw pointer in `into` and
        returns true; otherwise leaves `into` as it was and returns false. A peek: it does not keep
        the value alive, so the audio path uses audioCurrent. */
    bool tryCurrentRaw (T*& into) const noexcept
    {
        if (! lock.tryEnter())
            return false;
        into = value.get();
        lock.exit();
        return true;
    }

    /** Audio thread: the current value's raw pointer when the lock is free at the first try, noted
        in the slot as the one the audio side holds; otherwise the pointer it took last (null before
        the first success). Never waits, never allocates. */
    T* audioCurrent() const noexcept
    {
        if (! lock.tryEnter())
            return audioHeld.load (std::memory_order_relaxed);
        T* taken = value.get();
        // Noted under the lock, so that a purge sees either the old note or this value as current.
        audioHeld.store (taken, std::memory_order_release);
        lock.exit();
        return taken;
    }

    /** Releases every retired value replaced more than `retentionMs` ago, except the one the audio
        side holds; the others stay, in order. The released values are destroyed after the lock is
        let go. */
    void purgeRetired()
    {
        std::vector<Retired> expired;
        {
            const juce::SpinLock::ScopedLockType held (lock);
            const auto now = publishedSlotMilliseconds();
            const T* audioSide = audioHeld.load (std::memory_order_acquire);
            std::vector<Retired> kept;
            for (auto& entry : retired)
            {
                const bool old = static_cast<std::int32_t> (now - entry.stamp) > retentionMs;
                (old && entry.value.get() != audioSide ? expired : kept).push_back (std::move (entry));
            }
            retired.swap (kept);
        }
    }

    /** Grows by one with every publish; a reader that polls for changes compares it with the value
        it saw last. */
    std::uint32_t changeCount() const noexcept { return generation.load (std::memory_order_acquire); }

    /** How many replaced values the slot still keeps alive. */
    std::size_t retiredCount() const
    {
        const juce::SpinLock::ScopedLockType held (lock);
        return retired.size();
    }

    /** Seam for tests: holds the lock while the returned object lives, as a publish or purge on
        another thread would. */
    juce::SpinLock::ScopedLockType holdLockForTesting() const { return juce::SpinLock::ScopedLockType (lock); }

private:
    struct Retired
    {
        std::shared_ptr<T> value;
        std::uint32_t stamp = 0; // millisecond counter when it was replaced
    };

    mutable juce::SpinLock lock;
    std::shared_ptr<T> value;        // the current value
    std::vector<Retired> retired;    // oldest first
    std::atomic<std::uint32_t> generation { 0 };
    mutable std::atomic<T*> audioHeld { nullptr }; // the pointer the audio side took last
};

} // namespace rev
