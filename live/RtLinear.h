#pragma once

namespace rev
{

/** One dense layer of the Live network: out_j = bias_j + Σ_k weights_jk · v_k. The weights and the
    bias point into the parsed model's payload; the packed panels into the shared packed buffer (null
    unless packed for the avx2 back end). Owns nothing. */
struct RtLinear
{
    const float* weights = nullptr;   // outCount rows of inCount values
    const float* bias = nullptr;      // outCount values
    int outCount = 0;
    int inCount = 0;
    const float* packedPanels = nullptr;
};

} // namespace rev
