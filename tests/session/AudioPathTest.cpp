/*
 * Measures heap allocations across the reads an audio callback makes, with sources, mask, slot and
 * output buffers all built before the counter starts. The reads then run one after another into
 * the same two buffers, the count must still be zero, and one deliberate allocation at the end
 * shows that the counter works.
 */
#include "scene/PublishedSlot.h"
#include "scene/ScopeMask.h"
#include "session/StemSource.h"
#include "tests/session/SessionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using rev::StemSource;

// What the audio thread calls must not allocate: reads of every shape of source, the mask's gain
// and the slot's non-waiting peek.
TEST (AudioPath, ReadsGainsAndSlotPeeksAllocateNothing)
{
    const fixtures::AudioFolder folder;
    auto plain = fixtures::taggedSource (folder, 1, 5000);
    auto combined = std::make_shared<StemSource>(); // overlapping data: reads cross a fade
    combined->stretches.push_back ({ fixtures::taggedSource (folder, 10, 5000), 0, 0, 4000 });
    combined->stretches.push_back ({ fixtures::taggedSource (folder, 20, 5000), 3000, 4000, 8000 });
    auto track = std::make_shared<StemSource>();
    track->isTrack = true;
    track->clips.push_back ({ plain, 0, 0, 5000 });
    track->clips.push_back ({ combined, 1000, 1000, 9000 });
    rev::ScopeMask mask;
    std::vector<rev::ScopeMask::Range> ranges { { 0.5, 1.5 }, { 3, 4 } };
    mask.assign (ranges);
    rev::PublishedSlot<const StemSource> slot;
    slot.publish (std::shared_ptr<const StemSource> (plain));

    // Sized before the counter exists, so that their own allocations are not counted.
    std::vector<float> left (2048), right (2048), gains (2048);
    const StemSource* peeked = nullptr;
    testsupport::AllocationCounter counter;
    // Starts 100 frames before the source, so the read also covers positions without data.
    rev::readMapped (plain->sourceReader, -100, 2048, left.data(), right.data());
    // The source has 5000 frames, so this read from 4000 runs 1048 frames past its end.
    plain->readMix (4000, 2048, left.data(), right.data());
    combined->readStretches (0, StemSource::Part::room, 3000, 2048, left.data(), right.data());
    combined->readMix (2500, 2048, left.data(), right.data());
    track->readMix (0, 2048, left.data(), right.data());
    rev::ScopeMask::gainAt (mask.ranges.data(), mask.ranges.data() + mask.ranges.size(), gains.data(), 2048, 0.0,
                            1.0 / 1000.0, 5.0);
    EXPECT_TRUE (slot.tryCurrentRaw (peeked));
    EXPECT_EQ (counter.count(), 0u);

    // Without this check a counter that never counts would pass too.
    std::vector<float> allocated (16); // the counter does see allocations
    EXPECT_EQ (counter.count(), 1u);
    EXPECT_EQ (peeked, plain.get());
}
