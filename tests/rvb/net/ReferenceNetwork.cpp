/*
 * Computes a forward pass of the band-split network with plain loops in double precision. The
 * constructor flattens the spec's groups into one entry per band. run() projects each band's
 * features to 256-wide tokens, passes them through block() twice per layer, first along the frames
 * of a band and then across the bands of a frame, and turns the normalised tokens into gated
 * values per output. In a conditioned network, conditioning() supplies a scale and shift that are
 * applied before each of these passes. Weights are looked up by numeric id in the TinyNetwork,
 * which is held by reference and must outlive this object.
 */
#include "tests/rvb/net/ReferenceNetwork.h"

#include <cmath>
#include <numbers>

namespace testsupport
{
namespace
{
    // Token width. The flat weight offsets below are computed from it, so it has to agree with the
    // dimensions makeTinyNetwork gives its tensors.
    constexpr int dim = 256;

    // GELU through the error function, not its tanh approximation: gelu (1) = 0.5 * (1 + erf
    // (0.7071)) = 0.8413.
    double gelu (double d)
    {
        return 0.5 * d * (1.0 + std::erf (d / std::sqrt (2.0)));
    }

    double sigmoid (double d)
    {
        return 1.0 / (1.0 + std::exp (-d));
    }

    // Divides x by its root mean square and multiplies each channel by its gain; no mean is
    // subtracted. The gain needs at least x.size() values, as the indexing is unchecked.
    std::vector<double> rmsNorm (const std::vector<double>& x, const HostTensor& gain)
    {
        double squares = 0.0;
        for (double v : x)
            squares += v * v;
        // The small term keeps the division finite for an all-zero x, which then stays zero. For x
        // = {3, 4} the mean square is 12.5 and the scale 0.2828, giving {0.849, 1.131} before the
        // gain.
        const double scale = 1.0 / std::sqrt (squares / static_cast<double> (x.size()) + 1e-24);
        std::vector<double> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = x[i] * scale * gain.values[i];
        return y;
    }

    /** out[o] = bias[o] + sum over i of weights[(row0 + o) * inputs + i] x[i]: rows are outputs. */
    std::vector<double> rows (const HostTensor& weights, int64_t row0, int64_t outputs, const std::vector<double>& x,
                              const HostTensor* bias = nullptr)
    {
        // The row length is taken from x, not from weights.dims, so an x of another length than
        // the tensor's column count would read from the wrong offsets.
        const auto inputs = static_cast<int64_t> (x.size());
        std::vector<double> out (static_cast<size_t> (outputs));
        for (int64_t o = 0; o < outputs; ++o)
        {
            double sum = bias != nullptr ? bias->at (o) : 0.0;
            for (int64_t i = 0; i < inputs; ++i)
                sum += weights.at ((row0 + o) * inputs + i) * x[static_cast<size_t> (i)];
            out[static_cast<size_t> (o)] = sum;
        }
        return out;
    }
} // namespace

// Bands are numbered through the groups in order. Groups {2, 32}, {1, 36}, {1, 4000} give
// bandGroup 0 0 1 2 and bandSlot 0 1 0 0; the slot selects the band's part of its group's tensors,
// whose outermost dimension is the band.
ReferenceNetwork::ReferenceNetwork (const TinyNetwork& network) : net (network)
{
    for (size_t g = 0; g < net.spec.groups.size(); ++g)
        for (int j = 0; j < net.spec.groups[g].first; ++j)
        {
            bandGroup.push_back (static_cast<int> (g));
            bandSlot.push_back (j);
        }
}

int ReferenceNetwork::bandWidth (int band) const
{
    return net.spec.groups[static_cast<size_t> (bandGroup[static_cast<size_t> (band)])].second;
}

// Gated self-attention followed by a feed-forward step. Each normalises its input first and adds
// the unnormalised input back to its result. Nothing is masked: each token attends to the whole
// sequence, and order matters only through `positions`, which needs one entry per token.
ReferenceNetwork::Tokens ReferenceNetwork::block (int c, const Tokens& x, const std::vector<int>& positions) const
{
    const int heads = net.spec.heads, headDim = net.spec.headDim;
    // Even c is the first block of a layer, odd c the second. For c = 3 this gives 0x10000 + 32 +
    // 16 = 0x10030, the base makeTinyNetwork uses for layer 1, step 1.
    const uint32_t base = 0x10000u + 32u * static_cast<uint32_t> (c / 2) + 16u * static_cast<uint32_t> (c % 2);
    const auto& qkv = net.tensor (base + 2);
    const auto& gateRows = net.tensor (base + 4);
    const auto sequence = x.size();

    Tokens q (sequence), k (sequence), v (sequence), gates (sequence);
    for (size_t s = 0; s < sequence; ++s)
    {
        const auto a = rmsNorm (x[s], net.tensor (base + 0));
        // One tensor of 1536 rows stacks queries, keys and values, 512 rows each. heads * headDim
        // must therefore be 512, as with 8 and 64, because the loops below index by h * headDim +
        // d.
        q[s] = rows (qkv, 0, 512, a);
        k[s] = rows (qkv, 512, 512, a);
        v[s] = rows (qkv, 1024, 512, a);
        gates[s] = rows (gateRows, 0, heads, a);
        // Rotary positions: pairs (2i, 2i + 1) of every head turn by position x 10000^(-2i / headDim).
        for (auto* vectors : { &q[s], &k[s] })
            for (int h = 0; h < heads; ++h)
                for (int i = 0; i < headDim / 2; ++i)
                {
                    // With headDim 64, position 1 turns pair i = 0 by 1 radian and pair i = 16 by
                    // 10000^-0.5 = 0.01; position 0 turns nothing. Values are not rotated, so
                    // position affects only the attention scores.
                    const double angle = positions[s] * std::pow (10000.0, -2.0 * i / headDim);
                    auto& pair0 = (*vectors)[static_cast<size_t> (h * headDim + 2 * i)];
                    auto& pair1 = (*vectors)[static_cast<size_t> (h * headDim + 2 * i + 1)];
                    // Both old values are copied first: pair0 is a reference and is overwritten
                    // before the second formula needs its former value.
                    const double x0 = pair0, x1 = pair1;
                    pair0 = x0 * std::cos (angle) - x1 * std::sin (angle);
                    pair1 = x0 * std::sin (angle) + x1 * std::cos (angle);
                }
    }

    Tokens out (sequence);
    const double scale = 1.0 / std::sqrt (static_cast<double> (headDim));
    for (size_t s = 0; s < sequence; ++s)
    {
        std::vector<double> gated (512, 0.0);
        for (int h = 0; h < heads; ++h)
        {
            std::vector<double> scores (sequence);
            double largest = -1e300;
            for (size_t t = 0; t < sequence; ++t)
            {
                double dot = 0.0;
                for (int d = 0; d < headDim; ++d)
                    dot += q[s][static_cast<size_t> (h * headDim + d)] * k[t][static_cast<size_t> (h * headDim + d)];
                scores[t] = dot * scale;
                largest = std::max (largest, scores[t]);
            }
            double total = 0.0;
            // Softmax. Subtracting the largest score makes the greatest exponent 0, so exp cannot
            // overflow and the total is at least 1, while the ratios stay the same. The assignment
            // inside the sum also stores each exponential for the weighting below.
            for (auto& score : scores)
                total += (score = std::exp (score - largest));
            // The gate comes from the attending token s alone and scales the whole head. Its bias
            // is added here because the projection above was made without one.
            const double gate = sigmoid (gates[s][static_cast<size_t> (h)] + net.tensor (base + 5).at (h));
            for (int d = 0; d < headDim; ++d)
            {
                double sum = 0.0;
                for (size_t t = 0; t < sequence; ++t)
                    sum += scores[t] / total * v[t][static_cast<size_t> (h * headDim + d)];
                gated[static_cast<size_t> (h * headDim + d)] = sum * gate;
            }
        }
        // x1 is the attention result plus the original token. It feeds the feed-forward step and
        // is also what that step adds back, so x[s] must not be used again further down.
        auto x1 = rows (net.tensor (base + 6), 0, dim, gated);
        for (int i = 0; i < dim; ++i)
            x1[static_cast<size_t> (i)] += x[s][static_cast<size_t> (i)];
        auto f = rows (net.tensor (base + 10), 0, 1024, rmsNorm (x1, net.tensor (base + 8)), &net.tensor (base + 11));
        for (auto& value : f)
            value = gelu (value);
        out[s] = rows (net.tensor (base + 12), 0, dim, f, &net.tensor (base + 13));
        for (int i = 0; i < dim; ++i)
            out[s][static_cast<size_t> (i)] += x1[static_cast<size_t> (i)];
    }
    return out;
}

// Sends four features of the strength through 64 GELU units, then through one linear layer per
// block. Reads tensors that exist only in a conditioned network; tensor() throws if they are
// absent.
std::vector<std::pair<std::vector<double>, std::vector<double>>> ReferenceNetwork::conditioning (double strength) const
{
    const double features[4] = { strength, strength * strength, std::sin (std::numbers::pi * strength),
                                 std::cos (std::numbers::pi * strength) };
    std::vector<double> units (64);
    for (int i = 0; i < 64; ++i)
    {
        double sum = net.tensor (33).at (i);
        for (int j = 0; j < 4; ++j)
            sum += net.tensor (32).at (i * 4 + j) * features[j];
        units[static_cast<size_t> (i)] = gelu (sum);
    }
    std::vector<std::pair<std::vector<double>, std::vector<double>>> blocks;
    for (uint32_t c = 0; c < static_cast<uint32_t> (2 * net.spec.depth); ++c)
    {
        // 512 outputs per block: the first 256 are the scale, the last 256 the shift.
        const auto o = rows (net.tensor (256 + 2 * c), 0, 2 * dim, units, &net.tensor (257 + 2 * c));
        std::vector<double> scale (o.begin(), o.begin() + dim), shift (o.begin() + dim, o.end());
        // The weights describe the scale as an offset from 1, so an all-zero output would leave
        // the tokens unchanged.
        for (auto& s : scale)
            s += 1.0;
        blocks.emplace_back (scale, shift);
    }
    return blocks;
}

// Values are addressed as [output][band][t * width + feature] in the result and likewise per band
// in the input. Input sizes are not checked, and `strength` is ignored unless the spec is
// conditioned.
std::vector<std::vector<std::vector<double>>> ReferenceNetwork::run (const std::vector<std::vector<double>>& input,
                                                                     double strength) const
{
    const int bands = bandCount(), frameCount = frames();
    // x[band][frame] holds one token.
    std::vector<Tokens> x (static_cast<size_t> (bands), Tokens (static_cast<size_t> (frameCount)));
    for (int b = 0; b < bands; ++b)
    {
        const int g = bandGroup[static_cast<size_t> (b)], j = bandSlot[static_cast<size_t> (b)];
        const int64_t w = bandWidth (b);
        const auto& weights = net.tensor (0x20000u + 8u * g);
        const auto& bias = net.tensor (0x20001u + 8u * g);
        const auto& gain = net.tensor (0x20002u + 8u * g);
        for (int t = 0; t < frameCount; ++t)
        {
            std::vector<double> y (dim);
            for (int o = 0; o < dim; ++o)
            {
                // The feature is the outer weight dimension here and the channel the inner one,
                // the transpose of what rows() expects. With w = 32, slot 1 and feature 3 the row
                // is 35, so its channel 0 sits at 35 * 256 = 8960. The gain acts on the feature
                // before the projection.
                double sum = bias.at (j * dim + o);
                for (int64_t f = 0; f < w; ++f)
                    sum += weights.at ((j * w + f) * dim + o) * gain.at (j * w + f)
                         * input[static_cast<size_t> (b)][static_cast<size_t> (t * w + f)];
                y[static_cast<size_t> (o)] = sum;
            }
            x[static_cast<size_t> (b)][static_cast<size_t> (t)] = y;
        }
    }

    const auto condition = net.spec.conditioned ? conditioning (strength)
                                                : std::vector<std::pair<std::vector<double>, std::vector<double>>> {};
    // Changes the tokens in place, with the same scale and shift for each band and frame, so it
    // must run exactly once before block c.
    auto modulate = [&] (int c) {
        if (condition.empty())
            return;
        for (auto& band : x)
            for (auto& token : band)
                for (int i = 0; i < dim; ++i)
                    token[static_cast<size_t> (i)] = token[static_cast<size_t> (i)] * condition[static_cast<size_t> (c)].first[static_cast<size_t> (i)]
                                                   + condition[static_cast<size_t> (c)].second[static_cast<size_t> (i)];
    };

    for (int layer = 0; layer < net.spec.depth; ++layer)
    {
        modulate (2 * layer);
        std::vector<int> framePositions (static_cast<size_t> (frameCount));
        for (int t = 0; t < frameCount; ++t)
            framePositions[static_cast<size_t> (t)] = t;
        // Each band is its own sequence of frames; bands do not mix in this pass.
        for (auto& band : x)
            band = block (2 * layer, band, framePositions);

        modulate (2 * layer + 1);
        std::vector<int> bandPositions (static_cast<size_t> (bands));
        for (int b = 0; b < bands; ++b)
            bandPositions[static_cast<size_t> (b)] = b;
        for (int t = 0; t < frameCount; ++t)
        {
            // x is stored band first, so the tokens of one frame are gathered into a sequence and
            // written back afterwards. Frames do not mix here, which is why updating x in place
            // does not disturb the frames still to come.
            Tokens across (static_cast<size_t> (bands));
            for (int b = 0; b < bands; ++b)
                across[static_cast<size_t> (b)] = x[static_cast<size_t> (b)][static_cast<size_t> (t)];
            across = block (2 * layer + 1, across, bandPositions);
            for (int b = 0; b < bands; ++b)
                x[static_cast<size_t> (b)][static_cast<size_t> (t)] = across[static_cast<size_t> (b)];
        }
    }
    for (auto& band : x)
        for (auto& token : band)
            token = rmsNorm (token, net.tensor (16));

    std::vector<std::vector<std::vector<double>>> outputs (static_cast<size_t> (net.spec.outputs));
    for (int m = 0; m < net.spec.outputs; ++m)
        for (int b = 0; b < bands; ++b)
        {
            const int g = bandGroup[static_cast<size_t> (b)], j = bandSlot[static_cast<size_t> (b)];
            const int64_t w = bandWidth (b);
            // Output 1, group 2 gives 0x30000 + 256 + 16 = 0x30110. The spacing leaves room for 32
            // groups before the ids of the next output begin.
            const uint32_t id = 0x30000u + 256u * m + 8u * g;
            const auto& hidden = net.tensor (id);
            const auto& hiddenBias = net.tensor (id + 1);
            const auto& layer = net.tensor (id + 2);
            const auto& layerBias = net.tensor (id + 3);
            std::vector<double> out (static_cast<size_t> (frameCount * w));
            for (int t = 0; t < frameCount; ++t)
            {
                const auto& features = x[static_cast<size_t> (b)][static_cast<size_t> (t)];
                std::vector<double> h (1024);
                for (int u = 0; u < 1024; ++u)
                {
                    double sum = hiddenBias.at (j * 1024 + u);
                    for (int i = 0; i < dim; ++i)
                        sum += hidden.at ((static_cast<int64_t> (j) * dim + i) * 1024 + u) * features[static_cast<size_t> (i)];
                    h[static_cast<size_t> (u)] = std::tanh (sum);
                }
                std::vector<double> value (static_cast<size_t> (w)), gate (static_cast<size_t> (w));
                for (int64_t o = 0; o < w; ++o)
                {
                    value[static_cast<size_t> (o)] = layerBias.at (j * 2 * w + o);
                    // A slot has 2 * w biases, values first and gates second: with w = 32, slot 1
                    // has its values from 64 and its gates from 96.
                    gate[static_cast<size_t> (o)] = layerBias.at (j * 2 * w + w + o);
                }
                for (int u = 0; u < 1024; ++u)
                {
                    // The hidden unit is the outer dimension, so each unit's row is added to all
                    // outputs in turn. Its first w weights feed the values, the next w the gates.
                    const float* row = layer.values.data() + (static_cast<int64_t> (j) * 1024 + u) * 2 * w;
                    for (int64_t o = 0; o < w; ++o)
                    {
                        value[static_cast<size_t> (o)] += row[o] * h[static_cast<size_t> (u)];
                        gate[static_cast<size_t> (o)] += row[w + o] * h[static_cast<size_t> (u)];
                    }
                }
                for (int64_t o = 0; o < w; ++o)
                    out[static_cast<size_t> (t * w + o)] = value[static_cast<size_t> (o)] * sigmoid (gate[static_cast<size_t> (o)]);
            }
            outputs[static_cast<size_t> (m)].push_back (std::move (out));
        }
    return outputs;
}

} // namespace testsupport
