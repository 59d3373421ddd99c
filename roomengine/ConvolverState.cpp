/*
 * Sizes the delay line's flat arrays and maps a channel and slot to a place in them.
 */
#include "roomengine/ConvolverState.h"

#include "roomengine/PartitionSet.h"

#include <algorithm>

namespace rev
{

// Members initialise in declaration order, so slotCount and real must stay declared before imag.
ConvolverState::ConvolverState (int slots)
    : slotCount (std::max (slots, 1)),
      real (static_cast<size_t> (slotCount) * 2 * PartitionSet::kBins, 0.0f),
      imag (real.size(), 0.0f),
      earlySet (static_cast<size_t> (slotCount), -1),
      switchSet (static_cast<size_t> (slotCount), -1),
      switchSpectrum (static_cast<size_t> (slotCount), -1)
{
}

int ConvolverState::slotsFor (int irSamples) noexcept
{
    const int k = std::max (irSamples, 0);
    return std::max (1, partitionCount (k) + (k + 511) / 2048 + 8);
}

size_t ConvolverState::offset (int channel, int slot) const noexcept
{
    // With 10 slots, channel 1, slot 0 starts at 10 x 516 = 5160.
    return static_cast<size_t> (channel * slotCount + slot) * PartitionSet::kBins;
}

} // namespace rev
