/*
 * Builds a small network with seeded random weights and packs it into an rvb::Model.
 * makeTinyNetwork() fills a map from tensor id to tensor, with the ids and layouts
 * ReferenceNetwork reads, and model() serialises that map into one float payload plus a text
 * manifest and attribute list. Both sides thus work from the same weights.
 */
#include "tests/rvb/net/TinyNetwork.h"

#include <cmath>
#include <random>
#include <sstream>

namespace testsupport
{
namespace
{
    // All tensors draw from one generator, so a tensor's values depend on everything drawn before
    // it. Adding, resizing or reordering put() calls changes the weights that follow, even with
    // the same seed.
    class Filler
    {
    public:
        explicit Filler (uint32_t seed) : random (seed) {}

        // Fills a tensor with values around centre, at most about spread away. The count is the
        // product of dims.
        HostTensor uniform (std::vector<int64_t> dims, float centre, float spread)
        {
            int64_t count = 1;
            for (auto d : dims)
                count *= d;
            HostTensor t { std::move (dims), std::vector<float> (static_cast<size_t> (count)) };
            for (auto& v : t.values)
                v = centre + spread * unit (random);
            return t;
        }

    private:
        std::mt19937 random;
        std::uniform_real_distribution<float> unit { -1.0f, 1.0f };
    };

    // Spread that keeps a weighted sum about equally large whatever its number of inputs. 256
    // inputs give 0.0625; with inputs of size 1 the sum then deviates by about 0.58, as it would
    // for any other count.
    float fanIn (int64_t inputs)
    {
        return 1.0f / std::sqrt (static_cast<float> (inputs));
    }
} // namespace

TinyNetwork makeTinyNetwork (const TinySpec& spec)
{
    TinyNetwork net;
    net.spec = spec;
    Filler fill (spec.seed);
    constexpr int dim = 256;
    auto put = [&] (uint32_t id, HostTensor t) { net.tensors[id] = std::move (t); };

    for (int layer = 0; layer < spec.depth; ++layer)
        for (int step = 0; step < 2; ++step)
        {
            // Steps 0 and 1 correspond to blocks 2 * layer and 2 * layer + 1 in
            // ReferenceNetwork::block, which derives the same base.
            const uint32_t base = 0x10000u + 32u * layer + 16u * step;
            put (base + 0, fill.uniform ({ dim }, 1.0f, 0.2f));
            put (base + 2, fill.uniform ({ 1536, dim }, 0.0f, fanIn (dim)));
            put (base + 4, fill.uniform ({ spec.heads, dim }, 0.0f, fanIn (dim)));
            put (base + 5, fill.uniform ({ spec.heads }, 0.0f, 0.5f));
            put (base + 6, fill.uniform ({ dim, 512 }, 0.0f, fanIn (512)));
            put (base + 8, fill.uniform ({ dim }, 1.0f, 0.2f));
            put (base + 10, fill.uniform ({ 1024, dim }, 0.0f, fanIn (dim)));
            put (base + 11, fill.uniform ({ 1024 }, 0.0f, 0.1f));
            put (base + 12, fill.uniform ({ dim, 1024 }, 0.0f, fanIn (1024)));
            put (base + 13, fill.uniform ({ dim }, 0.0f, 0.1f));
        }
    put (16, fill.uniform ({ dim }, 1.0f, 0.2f));

    for (size_t g = 0; g < spec.groups.size(); ++g)
    {
        const int64_t n = spec.groups[g].first, w = spec.groups[g].second;
        const uint32_t id = 0x20000u + 8u * static_cast<uint32_t> (g);
        // From here on the band within the group is the outermost dimension and the input comes
        // before the output, unlike the block tensors above, where rows are outputs.
        put (id, fill.uniform ({ n, w, dim }, 0.0f, fanIn (w)));
        put (id + 1, fill.uniform ({ n, dim }, 0.0f, 0.1f));
        put (id + 2, fill.uniform ({ n, w }, 1.0f, 0.3f));
        for (int m = 0; m < spec.outputs; ++m)
        {
            const uint32_t mask = 0x30000u + 256u * static_cast<uint32_t> (m) + 8u * static_cast<uint32_t> (g);
            put (mask, fill.uniform ({ n, dim, 1024 }, 0.0f, fanIn (dim)));
            put (mask + 1, fill.uniform ({ n, 1024 }, 0.0f, 0.1f));
            // Twice the band width, because each feature needs a value and a gate.
            put (mask + 2, fill.uniform ({ n, 1024, 2 * w }, 0.0f, fanIn (1024)));
            put (mask + 3, fill.uniform ({ n, 2 * w }, 0.0f, 0.3f));
        }
    }

    // Drawn last, so switching the condition on leaves all the weights above unchanged for a given
    // seed.
    if (spec.conditioned)
    {
        put (32, fill.uniform ({ 64, 4 }, 0.0f, 1.0f));
        put (33, fill.uniform ({ 64 }, 0.0f, 0.3f));
        for (uint32_t c = 0; c < static_cast<uint32_t> (2 * spec.depth); ++c)
        {
            put (256 + 2 * c, fill.uniform ({ 2 * dim, 64 }, 0.0f, 0.1f));
            put (257 + 2 * c, fill.uniform ({ 2 * dim }, 0.0f, 0.1f));
        }
    }

    net.attributes = { { 4, std::to_string (spec.depth) }, { 5, std::to_string (spec.heads) },
                       { 6, std::to_string (spec.headDim) }, { 9, std::to_string (spec.chunk) } };
    if (spec.conditioned)
        net.attributes[12] = "1";
    return net;
}

// The map iterates in ascending id order, which fixes the order of the payload. Each manifest line
// holds id, byte offset, value count, number of dimensions and the dimensions themselves.
std::unique_ptr<rvb::Model> TinyNetwork::model (const std::string& name) const
{
    std::vector<float> payload;
    std::ostringstream manifest;
    for (const auto& [id, t] : tensors)
    {
        // The offset is the payload size before this tensor is appended, so this line must come
        // before the insert. In a conditioned network the first lines are "16 0 256 1 256" and "32
        // 1024 256 2 64 4", as 256 floats take 1024 bytes.
        manifest << id << ' ' << payload.size() * sizeof (float) << ' ' << t.values.size() << ' ' << t.dims.size();
        for (auto d : t.dims)
            manifest << ' ' << d;
        manifest << '\n';
        payload.insert (payload.end(), t.values.begin(), t.values.end());
    }
    std::string attributeText;
    for (const auto& [key, value] : attributes)
        attributeText += std::to_string (key) + ' ' + value + '\n';
    return std::make_unique<rvb::Model> (name, std::move (payload), manifest.str(), std::move (attributeText));
}

} // namespace testsupport
