#pragma once

#include <complex>
#include <vector>

namespace rvb
{

/** The spectra of one analysis frame in single precision, one value per bin: the cross spectrum
    sum of Y x conj(X) and the auto spectrum sum of |X|^2 over the frame's channels, X being the
    dry signal's transform and Y the room signal's. */
struct FrameSpectra
{
    std::vector<std::complex<float>> cross;
    std::vector<float> autoPower;

    /** Sets both spectra to `bins` zeros. Allocates when the size changes. */
    void clear (size_t bins)
    {
        cross.assign (bins, {});
        autoPower.assign (bins, 0.0f);
    }
};

} // namespace rvb
