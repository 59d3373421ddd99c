#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace rvb
{

/** The windows that one graph run of the network takes, with everything the host keeps for them
    between feeding and handing over. The window runner alternates two of these, so that one batch
    is prepared or finished on the CPU while the device computes the other.

    Every buffer is resized in place when the batch is reused, never released between batches. */
struct WindowBatch
{
    /** One window's input spectra, kept from the forward transform to the mask application. */
    struct Spectra
    {
        std::vector<std::complex<float>> left;   // frames x 1025 bins, bin-major
        std::vector<std::complex<float>> right;
        float scale = 1.0f;                       // the window's RMS, at least 1e-5
    };

    std::vector<int64_t> indices;               // window indices, ascending, at most windows per run
    std::vector<std::vector<float>> left;       // per slot, one window of samples
    std::vector<std::vector<float>> right;
    std::vector<Spectra> spectra;               // per slot
    std::vector<std::vector<std::vector<float>>> outputs;  // [network output][band group]: host copy
    std::vector<std::vector<std::vector<float>>> results;  // [slot][network output]: left then right samples
    std::vector<std::complex<float>> masked;    // one masked spectrum at a time, frames x 1025 bins

    bool empty() const noexcept { return indices.empty(); }
};

} // namespace rvb
