#pragma once

#include "tests/rvb/net/TinyNetwork.h"

#include <vector>

namespace testsupport
{

/** The band-split network computed plainly, in double precision, from the weights as the model
    container holds them. Written from the network's formulas alone, to check the ggml graph. */
class ReferenceNetwork
{
public:
    using Tokens = std::vector<std::vector<double>>;  // [token][channel]

    explicit ReferenceNetwork (const TinyNetwork& network);

    /** One window. `input[b]` holds band b's features, frame by frame (frames x width values).
        Returns, per output and band, frames x width mask values. */
    std::vector<std::vector<std::vector<double>>> run (const std::vector<std::vector<double>>& input,
                                                       double strength) const;

    /** Transformer block `c` over one sequence of tokens at the given positions. */
    Tokens block (int c, const Tokens& x, const std::vector<int>& positions) const;

    int bandCount() const { return static_cast<int> (bandGroup.size()); }
    int bandWidth (int band) const;
    int frames() const { return net.spec.chunk / 512 + 1; }

private:
    /** Per block, the scale (first) and shift (second) of the strength condition. */
    std::vector<std::pair<std::vector<double>, std::vector<double>>> conditioning (double strength) const;

    const TinyNetwork& net;
    std::vector<int> bandGroup, bandSlot;
};

} // namespace testsupport
