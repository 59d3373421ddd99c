/*
 * Creates the network's weight tensors on the device and fills them from the model, rearranging
 * stored layouts into the ones the graph multiplies with. loadWeights declares the tensors, has
 * the device allocate them together, then fills blocks, band groups and masks in turn. The band
 * table, precision flags and output count must be set beforehand, because they decide shapes and
 * types. Host copies of device weights pass through Scratch, which wipes them at the end of their
 * scope, while the conditioning weights stay in host memory for setStrength.
 */
#include "rvb/net/BsrImpl.h"

#include "rvb/model/Model.h"
#include "rvb/model/Wipe.h"

#include <algorithm>

namespace rvb
{
namespace
{
    constexpr int qkvRows = 1536; // q, k and v of 512 each
    constexpr int hiddenUnits = 1024;
    constexpr int conditionUnits = 64;

    // Gives the first model id of a block: 16 ids per block, two blocks per layer. Layer 3's
    // frequency block (step 1) starts at 0x10000 + 96 + 16 = 0x10070.
    uint32_t blockBase (int layer, int step)
    {
        return 0x10000u + 32u * static_cast<uint32_t> (layer) + 16u * static_cast<uint32_t> (step);
    }

    /** A host copy of weights that is wiped however its scope ends. */
    struct Scratch
    {
        std::vector<float> values;
        ~Scratch() { wipeFloats (values); }
        float& operator[] (int64_t i) { return values[static_cast<size_t> (i)]; }
    };

    // Returns the tensor so that it can be created, named and stored in one expression. A format
    // with fewer than two placeholders ignores the surplus numbers.
    ggml_tensor* named (ggml_tensor* tensor, const char* format, int a, int b = 0)
    {
        ggml_format_name (tensor, format, a, b);
        return tensor;
    }
} // namespace

void Bsr::Impl::loadWeights (const Model& model)
{
    const int groups = static_cast<int> (bandGroups.size());
    // Nine tensors for each of the 2 x depth blocks, the final norm, two per band group, and for
    // each mask two hidden ones plus four per group. Depth 12 with 6 groups and one output gives
    // 216 + 1 + 12 + 26 = 255. A tensor added below has to be counted here too.
    const int tensorsNeeded = 18 * depth + 1 + 2 * groups + outputCount * (2 + 4 * groups);
    auto* ctx = device->makeWeightContext (std::max (4096, tensorsNeeded));
    const auto matrixType = half ? GGML_TYPE_F16 : GGML_TYPE_F32;
    auto matrix = [&] (int64_t ne0, int64_t ne1, int64_t ne2 = 1) {
        return ggml_new_tensor_3d (ctx, matrixType, ne0, ne1, ne2);
    };
    auto vector32 = [&] (int64_t ne0, int64_t ne1 = 1, int64_t ne2 = 1) {
        return ggml_new_tensor_3d (ctx, GGML_TYPE_F32, ne0, ne1, ne2);
    };

    // On the CPU the joint projection gets zero rows up to a multiple of 16, the row count for which
    // the tiled product kernels take their fastest path; nothing reads the extra outputs.
    const int qkvgRows = fused ? (qkvRows + heads + 15) / 16 * 16 : qkvRows + heads;
    blocks.assign (static_cast<size_t> (2 * depth), {});
    for (int c = 0; c < 2 * depth; ++c)
    {
        auto& b = blocks[static_cast<size_t> (c)];
        b.attnNorm = named (vector32 (dim), "blk.%d.attnNorm", c);
        // With 8 heads this is 1544 rows, or 1552 when fused.
        b.qkvg = named (matrix (dim, qkvgRows), "blk.%d.qkvg", c);
        b.gateBias = named (vector32 (heads), "blk.%d.gateBias", c);
        b.outProj = named (matrix (512, dim), "blk.%d.outProj", c);
        b.ffNorm = named (vector32 (dim), "blk.%d.ffNorm", c);
        b.ff1 = named (matrix (dim, hiddenUnits), "blk.%d.ff1", c);
        b.ff1Bias = named (vector32 (hiddenUnits), "blk.%d.ff1Bias", c);
        b.ff2 = named (matrix (hiddenUnits, dim), "blk.%d.ff2", c);
        b.ff2Bias = named (vector32 (dim), "blk.%d.ff2Bias", c);
    }
    finalNorm = named (vector32 (dim), "finalNorm", 0);
    bandWeights.clear();
    bandBiases.clear();
    for (int g = 0; g < groups; ++g)
    {
        const auto& group = bandGroups[static_cast<size_t> (g)];
        bandWeights.push_back (named (matrix (group.paddedWidth, dim, group.count), "band.%d.weight", g));
        bandBiases.push_back (named (vector32 (dim, 1, group.count), "band.%d.bias", g));
    }
    masks.assign (static_cast<size_t> (outputCount), {});
    for (int m = 0; m < outputCount; ++m)
    {
        auto& mask = masks[static_cast<size_t> (m)];
        mask.hidden = named (matrix (dim, hiddenUnits, bandCount), "mask.%d.hidden", m);
        mask.hiddenBias = named (vector32 (hiddenUnits, 1, bandCount), "mask.%d.hiddenBias", m);
        for (int g = 0; g < groups; ++g)
        {
            const auto& group = bandGroups[static_cast<size_t> (g)];
            mask.valueWeight.push_back (named (matrix (hiddenUnits, group.width, group.count), "mask.%d.%d.value", m, g));
            mask.gateWeight.push_back (named (matrix (hiddenUnits, group.width, group.count), "mask.%d.%d.gate", m, g));
            mask.valueBias.push_back (named (vector32 (group.width, 1, group.count), "mask.%d.%d.valueBias", m, g));
            mask.gateBias.push_back (named (vector32 (group.width, 1, group.count), "mask.%d.%d.gateBias", m, g));
        }
    }
    // All weight tensors must be declared before this call, and the uploads below need the memory
    // it provides.
    if (! device->allocateWeights())
        fail ("not enough memory for the model weights");

    // Every host copy is wiped as soon as it has been transformed or uploaded.
    auto put = [&] (ggml_tensor* tensor, uint32_t id, std::vector<int64_t> dims) {
        // Dimensions are given outermost first, the reverse of ggml's order. The ff1 matrix is
        // requested as { hiddenUnits, dim } and held as [dim, hiddenUnits], which is the same
        // order in memory, so the values go up unchanged.
        Scratch host { model.floats (id, dims) };
        uploadAndWipe (tensor, host.values);
    };

    for (int layer = 0; layer < depth; ++layer)
        for (int step = 0; step < 2; ++step)
        {
            const auto base = blockBase (layer, step);
            const auto& b = blocks[static_cast<size_t> (2 * layer + step)];
            put (b.attnNorm, base + 0, { dim });
            // The joint projection: q, k and v rows, then one gate row per head. Rows of inputs are
            // already ggml's [inputs, outputs] layout.
            // Copied into a vector of the final size, so that no reallocation leaves an unwiped copy.
            Scratch qkvg { std::vector<float> (static_cast<size_t> (qkvgRows) * static_cast<size_t> (dim), 0.0f) };
            {
                const Scratch qkv { model.floats (base + 2, { qkvRows, dim }) };
                const Scratch gates { model.floats (base + 4, { heads, dim }) };
                // std::copy returns the end of the q, k and v rows, so the gate rows start at row
                // 1536, where attentionLayer looks for the gate logits. Any padding rows after
                // them keep their initial zeros.
                const auto gatesAt = std::copy (qkv.values.begin(), qkv.values.end(), qkvg.values.begin());
                std::copy (gates.values.begin(), gates.values.end(), gatesAt);
            }
            uploadAndWipe (b.qkvg, qkvg.values);
            put (b.gateBias, base + 5, { heads });
            put (b.outProj, base + 6, { dim, 512 });
            put (b.ffNorm, base + 8, { dim });
            put (b.ff1, base + 10, { hiddenUnits, dim });
            put (b.ff1Bias, base + 11, { hiddenUnits });
            put (b.ff2, base + 12, { dim, hiddenUnits });
            put (b.ff2Bias, base + 13, { dim });
        }
    put (finalNorm, 16, { dim });

    for (int g = 0; g < groups; ++g)
    {
        const auto& group = bandGroups[static_cast<size_t> (g)];
        const int64_t n = group.count, w = group.width, padded = group.paddedWidth;
        const auto id = 0x20000u + 8u * static_cast<uint32_t> (g);
        // Per band w rows of dim outputs become dim rows of paddedWidth inputs, each input scaled by
        // the band's norm gain; the padding inputs get zero weights.
        {
            Scratch weights { model.floats (id, { n, w, dim }) };
            Scratch gains { model.floats (id + 2, { n, w }) };
            Scratch folded { std::vector<float> (static_cast<size_t> (n * dim * padded), 0.0f) };
            for (int64_t j = 0; j < n; ++j)
                for (int64_t f = 0; f < w; ++f)
                {
                    // Scaling a weight by its input's gain gives the same product as scaling the
                    // input, so the graph needs no separate step for the gains.
                    const float gain = gains[j * w + f];
                    // This also transposes. With dim 256, w = 12 and padded = 32, band 1, feature
                    // 3, output 5 is read at 15 * 256 + 5 = 3845 and written at 261 * 32 + 3 =
                    // 8355.
                    for (int64_t o = 0; o < dim; ++o)
                        folded[(j * dim + o) * padded + f] = weights[(j * w + f) * dim + o] * gain;
                }
            uploadAndWipe (bandWeights[static_cast<size_t> (g)], folded.values);
        }
        put (bandBiases[static_cast<size_t> (g)], id + 1, { n, dim });
    }

    for (int m = 0; m < outputCount; ++m)
    {
        auto& mask = masks[static_cast<size_t> (m)];
        // The model stores the hidden layer by band group, but the device holds one tensor over
        // all bands. These buffers therefore span every band, are filled piece by piece in the
        // group loop, and go up only after it.
        Scratch hidden { std::vector<float> (static_cast<size_t> (bandCount) * hiddenUnits * dim) };
        Scratch hiddenBias { std::vector<float> (static_cast<size_t> (bandCount) * hiddenUnits) };
        for (int g = 0; g < groups; ++g)
        {
            const auto& group = bandGroups[static_cast<size_t> (g)];
            const int64_t n = group.count, w = group.width;
            // Each mask has 256 ids and each group 8 of them, so ids stay distinct for up to 32
            // groups. Mask 1, group 2 starts at 0x30000 + 256 + 16 = 0x30110.
            const auto id = 0x30000u + 256u * static_cast<uint32_t> (m) + 8u * static_cast<uint32_t> (g);

            // Per band dim rows of 1024 outputs become 1024 rows of dim inputs.
            {
                Scratch layer { model.floats (id, { n, dim, hiddenUnits }) };
                for (int64_t j = 0; j < n; ++j)
                {
                    // j counts within the group; group.first turns it into the network-wide band
                    // that places the data in the shared buffer.
                    const int64_t band = group.first + j;
                    // With dim 256, input 2 of unit 3 in the first band is read at 2 * 1024 + 3 =
                    // 2051 and written at 3 * 256 + 2 = 770.
                    for (int64_t i = 0; i < dim; ++i)
                        for (int64_t u = 0; u < hiddenUnits; ++u)
                            hidden[(band * hiddenUnits + u) * dim + i] = layer[(j * dim + i) * hiddenUnits + u];
                }
                // The biases are already ordered by band and then unit, so a group's block is
                // copied whole to its first band's place.
                Scratch bias { model.floats (id + 1, { n, hiddenUnits }) };
                std::copy (bias.values.begin(), bias.values.end(),
                           hiddenBias.values.begin() + static_cast<ptrdiff_t> (group.first) * hiddenUnits);
            }

            // Per band 1024 rows of 2w outputs (w values, then w gates) become two sets of w rows of
            // 1024 inputs.
            {
                Scratch output { model.floats (id + 2, { n, hiddenUnits, 2 * w }) };
                Scratch value { std::vector<float> (static_cast<size_t> (n * w * hiddenUnits)) };
                Scratch gate { std::vector<float> (value.values.size()) };
                for (int64_t j = 0; j < n; ++j)
                    for (int64_t u = 0; u < hiddenUnits; ++u)
                        for (int64_t o = 0; o < w; ++o)
                        {
                            // A stored row has 2w entries, so an output's gate lies w places after
                            // its value. With w = 12, unit 1 and output 2 of band 0, the value is
                            // at 24 + 2 = 26 and the gate at 38; both go to 2 * 1024 + 1 = 2049 in
                            // their own buffers.
                            const int64_t from = (j * hiddenUnits + u) * 2 * w + o;
                            const int64_t to = (j * w + o) * hiddenUnits + u;
                            value[to] = output[from];
                            gate[to] = output[from + w];
                        }
                uploadAndWipe (mask.valueWeight[static_cast<size_t> (g)], value.values);
                uploadAndWipe (mask.gateWeight[static_cast<size_t> (g)], gate.values);
            }
            {
                Scratch outputBias { model.floats (id + 3, { n, 2 * w }) };
                Scratch valueBias { std::vector<float> (static_cast<size_t> (n * w)) };
                Scratch gateBias { std::vector<float> (valueBias.values.size()) };
                for (int64_t j = 0; j < n; ++j)
                    for (int64_t o = 0; o < w; ++o)
                    {
                        valueBias[j * w + o] = outputBias[j * 2 * w + o];
                        gateBias[j * w + o] = outputBias[j * 2 * w + w + o];
                    }
                uploadAndWipe (mask.valueBias[static_cast<size_t> (g)], valueBias.values);
                uploadAndWipe (mask.gateBias[static_cast<size_t> (g)], gateBias.values);
            }
        }
        uploadAndWipe (mask.hidden, hidden.values);
        uploadAndWipe (mask.hiddenBias, hiddenBias.values);
    }

    if (conditioned)
    {
        // These remain in ordinary host vectors because setStrength reads them again on each call
        // for a conditioned model.
        condWeight1 = model.floats (32, { conditionUnits, 4 });
        condBias1 = model.floats (33, { conditionUnits });
        condWeight2.clear();
        condBias2.clear();
        for (uint32_t c = 0; c < static_cast<uint32_t> (2 * depth); ++c)
        {
            // Weights and biases alternate in the id sequence: block 5 uses 266 and 267. Each
            // holds 2 x dim outputs, scale offsets first and then shifts, as setStrength splits
            // them.
            condWeight2.push_back (model.floats (256 + 2 * c, { 2 * dim, conditionUnits }));
            condBias2.push_back (model.floats (257 + 2 * c, { 2 * dim }));
        }
    }
}

} // namespace rvb
