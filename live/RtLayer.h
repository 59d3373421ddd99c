#pragma once

#include "live/RtLinear.h"

#include <array>

namespace rev
{

/** One transformer layer of the Live network: eight norm vectors of D floats, then its eight dense
    layers. Points into the model's payload; owns nothing. */
struct RtLayer
{
    const float* bandAttentionGamma = nullptr;
    const float* bandAttentionBeta = nullptr;
    const float* ff1Gamma = nullptr;
    const float* ff1Beta = nullptr;
    const float* timeAttentionGamma = nullptr;
    const float* timeAttentionBeta = nullptr;
    const float* ff2Gamma = nullptr;
    const float* ff2Beta = nullptr;

    RtLinear bandQkv, bandOut, ff1Up, ff1Down, timeQkv, timeOut, ff2Up, ff2Down;

    /** The eight dense layers in the order above. */
    std::array<RtLinear*, 8> linears() { return { &bandQkv, &bandOut, &ff1Up, &ff1Down, &timeQkv, &timeOut, &ff2Up, &ff2Down }; }
    std::array<const RtLinear*, 8> linears() const { return { &bandQkv, &bandOut, &ff1Up, &ff1Down, &timeQkv, &timeOut, &ff2Up, &ff2Down }; }

    /** The eight norm vectors in the order above. */
    std::array<const float**, 8> norms()
    {
        return { &bandAttentionGamma, &bandAttentionBeta, &ff1Gamma, &ff1Beta, &timeAttentionGamma, &timeAttentionBeta, &ff2Gamma, &ff2Beta };
    }
};

} // namespace rev
