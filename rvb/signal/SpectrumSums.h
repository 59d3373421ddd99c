#pragma once

#include "rvb/signal/FrameSpectra.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace rvb
{

/** Cross and auto spectra summed over the analysis frames added so far, in double precision, one
    value per bin: `cross` = sum of Y x conj(X), `autoPower` = sum of |X|^2, X the dry signal's
    transform and Y the room signal's. Frames can be taken out again, so one object can follow a
    sliding window. A plain value; one thread at a time. */
struct SpectrumSums
{
    std::vector<std::complex<double>> cross;
    std::vector<double> autoPower;
    int32_t frames = 0;

    /** `bins` zeros in both sums and no frames. Allocates when the size changes. */
    void clear (size_t bins);

    /** Adds or removes one frame's spectra, bin by bin. `frame` holds as many bins as the sums. */
    void add (const FrameSpectra& frame);
    void remove (const FrameSpectra& frame);

    /** The mean over the bins of max(0, auto sum); 0 without bins. */
    double meanAutoPower() const;
};

} // namespace rvb
