#pragma once

#include <memory>
#include <vector>

namespace rev
{

/** The frequency-domain delay line of a PartitionedConvolver: S slots, each holding the spectrum of one
    complete 512-sample input block (zero-padded to 1024; 516 values per channel) and the convolver's
    table indices of the head that was current for that block, of the head that replaced it inside the
    block (if any) and of the windowed spectrum kept for that switch (-1 = none).

    Built on the render thread, all zeros and -1; owned by a convolver once it takes it, which hands it
    back for freeing (see PartitionedConvolver). */
struct ConvolverState
{
    /** Builds S = max(1, slots) empty slots. Allocates. */
    explicit ConvolverState (int slots);

    /** The slot count the render thread gives a response of `irSamples` samples: its partitions, a
        quarter as many again, plus 8. */
    static int slotsFor (int irSamples) noexcept;

    float* realOf (int channel, int slot) noexcept { return real.data() + offset (channel, slot); }
    float* imagOf (int channel, int slot) noexcept { return imag.data() + offset (channel, slot); }
    const float* realOf (int channel, int slot) const noexcept { return real.data() + offset (channel, slot); }
    const float* imagOf (int channel, int slot) const noexcept { return imag.data() + offset (channel, slot); }

    int slotCount;
    /** S x 1032 values: S left slots of 516, then S right slots. */
    std::vector<float> real;
    std::vector<float> imag;
    std::vector<int> earlySet;
    std::vector<int> switchSet;
    std::vector<int> switchSpectrum;

    /** The link of a retired ring's waiting list (RetiredRing); owns nothing. */
    ConvolverState* nextRetired = nullptr;

private:
    size_t offset (int channel, int slot) const noexcept;
};

} // namespace rev
