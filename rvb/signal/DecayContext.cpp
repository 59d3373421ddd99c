/*
 * Validates the window, then sizes the working buffers for one measurement.
 */
#include "rvb/signal/DecayContext.h"

#include <stdexcept>
#include <string>

namespace rvb
{

DecayContext::DecayContext (const Settings& s)
    : settings (s)
{
    if (s.windowLength < 1 || s.windowLength > s.fftSize)
        throw std::invalid_argument ("a decay estimate needs a window of 1 to " + std::to_string (s.fftSize)
                                     + " samples, not " + std::to_string (s.windowLength));
    // Must precede the resizes, which read `fft.bins`.
    fft.reset (s.fftSize);
    transfer.resize (static_cast<size_t> (fft.bins));
    response.resize (static_cast<size_t> (s.fftSize));
    // The extra leading 0 lets bins a to b sum as [b + 1] - [a], even from a = 0.
    if (s.shortMode)
        autoRunning.resize (static_cast<size_t> (fft.bins) + 1);
}

} // namespace rvb
