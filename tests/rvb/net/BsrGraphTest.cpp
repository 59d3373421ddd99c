/*
 * Builds the ggml graph of rvb::Bsr::Impl on tiny random networks and compares its masks with
 * those of a plain reference network fed the same features. The features go into the host inputs
 * in the graph's batched, padded layout, are uploaded and computed, and the outputs are cut back
 * into the reference's nested vectors, so an error in layout, rotation or conditioning shows as a
 * relative error. One test drives a single attention block through a graph of its own. The last
 * one repeats the comparison in 16-bit form on a fake GPU that computes on the CPU backend.
 */
#include "rvb/net/BsrImpl.h"

#include "rvb/DeviceRecord.h"

#include "tests/rvb/device/FakeRegistry.h"
#include "tests/rvb/net/ReferenceNetwork.h"
#include "tests/rvb/net/TinyNetwork.h"

#include "ggml-alloc.h"
#include "ggml-cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testsupport::ReferenceNetwork;
using testsupport::TinyNetwork;
using testsupport::TinySpec;

namespace
{
using Features = std::vector<std::vector<double>>;  // [band][frame * width + feature]
using Masks = std::vector<std::vector<std::vector<double>>>;  // [output][band][frame * width + value]

// The values are rounded to float before they are stored as double, so the reference and the
// 32-bit graph start from identical numbers and the measured error is that of the computation
// alone.
Features randomFeatures (const ReferenceNetwork& reference, uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal;
    Features features (static_cast<size_t> (reference.bandCount()));
    for (int b = 0; b < reference.bandCount(); ++b)
        for (int i = 0; i < reference.frames() * reference.bandWidth (b); ++i)
            features[static_cast<size_t> (b)].push_back (static_cast<float> (normal (random)));
    return features;
}

/** Writes each window's features into the network's host inputs. The padding features get a value
    that would show in every output if their weights were not zero. */
void setInputs (rvb::Bsr::Impl& impl, const std::vector<Features>& windows)
{
    for (size_t g = 0; g < impl.bandGroups.size(); ++g)
    {
        const auto& group = impl.bandGroups[g];
        // The size comes from the tensor, not from the number of windows passed in, so a window
        // slot that gets no features keeps its zeros.
        std::vector<float> host (static_cast<size_t> (ggml_nelements (impl.bandInputs[g])), 0.0f);
        for (size_t r = 0; r < windows.size(); ++r)
            for (int j = 0; j < group.count; ++j)
                for (int t = 0; t < impl.frames; ++t)
                    for (int f = 0; f < group.paddedWidth; ++f)
                    {
                        // The layout is [window][band of the group][frame][feature], the feature
                        // running fastest. With 2 bands, 9 frames and a padded width of 64, window
                        // 1, band 1, frame 2, feature 3 lands at ((1 * 2 + 1) * 9 + 2) * 64 + 3 =
                        // 1859.
                        const auto at = ((static_cast<int64_t> (r) * group.count + j) * impl.frames + t) * group.paddedWidth + f;
                        host[static_cast<size_t> (at)] =
                            f < group.width
                                ? static_cast<float> (windows[r][static_cast<size_t> (group.first + j)][static_cast<size_t> (t * group.width + f)])
                                : 7.0f;
                    }
        auto& target = impl.hostInputs[g];
        // The host buffer has one vector for each precision, and the one that matches the input
        // tensor's type has to be filled.
        if (impl.half)
        {
            target.f16.resize (host.size());
            ggml_fp32_to_fp16_row (host.data(), target.f16.data(), static_cast<int64_t> (host.size()));
        }
        else
        {
            target.f32 = host;
        }
    }
}

/** Tiny graphs spend their time in the thread barriers between operations, all the more on a busy
    machine; one thread runs them faster. */
void useOneThread (rvb::Bsr::Impl& impl)
{
    // A device may have no second backend, hence the null check below.
    for (auto* backend : { impl.device->backend(), impl.device->secondBackend() })
        if (backend != nullptr)
            rvb::useThreads (backend, 1);
}

/** Runs the graph once and returns, per window, the masks in the reference's layout. */
std::vector<Masks> runGraph (rvb::Bsr::Impl& impl, const std::vector<Features>& windows)
{
    // The order matters: the host inputs are filled, then copied to the backend, and the outputs
    // can be read only once waitCompute has returned.
    setInputs (impl, windows);
    impl.uploadInputs();
    EXPECT_TRUE (impl.startCompute());
    impl.waitCompute();
    std::vector<Masks> result (windows.size(), Masks (static_cast<size_t> (impl.outputCount)));
    std::vector<float> values;
    for (int m = 0; m < impl.outputCount; ++m)
        for (size_t g = 0; g < impl.bandGroups.size(); ++g)
        {
            const auto& group = impl.bandGroups[g];
            impl.readOutput (impl.outputs[static_cast<size_t> (m)][g], values);
            for (size_t r = 0; r < windows.size(); ++r)
                for (int j = 0; j < group.count; ++j)
                {
                    // Outputs are packed by the real width, not the padded width of the inputs.
                    // With 2 bands, 9 frames and a width of 8, band 1 of window 0 takes the values
                    // from 72 up to 144.
                    const auto first = ((static_cast<int64_t> (r) * group.count + j) * impl.frames) * group.width;
                    // Bands are appended in the order of the groups, so the index equals the band
                    // number only as long as the groups list the bands in ascending order without
                    // gaps.
                    result[r][static_cast<size_t> (m)].emplace_back (values.begin() + first,
                                                                     values.begin() + first + impl.frames * group.width);
                }
        }
    return result;
}

/** The largest difference from the reference, relative to the reference's largest magnitude. */
double relativeError (const Masks& got, const Masks& expected)
{
    // The loops follow the shape of the expected masks, so the other side must have at least as
    // many outputs, bands and values. A reference of zeros throughout would give 0 / 0, which is
    // NaN and fails the EXPECT_LT of the callers.
    double largest = 0.0, error = 0.0;
    for (size_t m = 0; m < expected.size(); ++m)
        for (size_t b = 0; b < expected[m].size(); ++b)
            for (size_t i = 0; i < expected[m][b].size(); ++i)
            {
                largest = std::max (largest, std::abs (expected[m][b][i]));
                error = std::max (error, std::abs (got[m][b][i] - expected[m][b][i]));
            }
    return error / largest;
}

// One network shape together with the way its graph is built and run.
struct NetworkCase
{
    const char* name;
    TinySpec spec;
    // Passed to build as the windows of one graph run, and also the number of random windows
    // generated.
    int windows;
    std::vector<double> strengths;  // each run once after setStrength; the first is the built-in 1.0
    bool libraryAttention = false, libraryProducts = false;  // where the network would use its own
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NetworkCase; without it a failure would print the raw bytes of the struct.
void PrintTo (const NetworkCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<NetworkCase> networkCases()
{
    TinySpec deep;
    deep.depth = 2;
    deep.outputs = 1;
    // The later specs are copies of deep, so they inherit its depth of 2 and change only what is
    // set here.
    TinySpec conditioned = deep;
    conditioned.conditioned = true;
    conditioned.outputs = 2;
    conditioned.seed = 2;
    TinySpec wideHeads = deep;
    wideHeads.heads = 4;
    wideHeads.headDim = 128;
    wideHeads.seed = 3;
    TinySpec longer;
    longer.chunk = 4096;
    // Pairs of band count and width in features, four features to a bin. The widths must cover the
    // 1025 bins of the spectrum: 4 + 3 * 40 + 2 * 1980 + 16 = 4100 = 4 * 1025.
    longer.groups = { { 1, 4 }, { 3, 40 }, { 2, 1980 }, { 1, 16 } };
    longer.seed = 4;
    longer.outputs = 1;
    return {
        { "depth1", TinySpec {}, 1, { 1.0 } },
        { "depth2", deep, 1, { 1.0 } },
        { "depth2Conditioned", conditioned, 1, { 1.0, 0.0, 0.35 } },
        { "fourHeadsOf128TwoWindowsPerRun", wideHeads, 2, { 1.0 } },
        { "nineFramesSevenBandsEightWindowsPerRun", longer, 8, { 1.0 } },
        // Our own products beside the library's attention, and the library's products throughout: each
        // reads the tokens of the other attention in its own way (a permuted view or a copy).
        { "depth2LibraryAttention", deep, 2, { 1.0 }, true, false },
        { "depth2LibraryProductsAndAttention", conditioned, 1, { 1.0, 0.35 }, true, true },
    };
}
} // namespace

class BsrGraphOnCpu : public testing::TestWithParam<NetworkCase>
{
};

// One graph is built per case and then run once for each strength, which also shows that a change
// of strength takes effect without a new build.
TEST_P (BsrGraphOnCpu, MatchesThePlainNetwork)
{
    const auto& c = GetParam();
    const auto network = testsupport::makeTinyNetwork (c.spec);
    const ReferenceNetwork reference (network);
    rvb::Bsr::Impl impl;
    impl.libraryAttention = c.libraryAttention;
    impl.libraryProducts = c.libraryProducts;
    impl.build (*network.model(), rvb::DeviceKind::Auto, c.windows);
    useOneThread (impl);
    // The bound of 1e-4 below holds for 32-bit arithmetic only, so the test stops if the automatic
    // choice of device led to the 16-bit path.
    ASSERT_FALSE (impl.half);
    ASSERT_EQ (impl.ownAttention, ! c.libraryAttention);
    ASSERT_EQ (impl.ownProducts, ! c.libraryProducts);
    // This has to be fatal: setInputs writes one slot per window, and a graph built for fewer
    // windows would make it run past the end of the host buffer.
    ASSERT_EQ (impl.windowsPerRun, c.windows);

    std::vector<Features> windows;
    // Each window has its own seed, so results that end up in the wrong slot of the batch differ
    // from the reference.
    for (int r = 0; r < c.windows; ++r)
        windows.push_back (randomFeatures (reference, 100 + static_cast<uint32_t> (r)));
    for (double strength : c.strengths)
    {
        SCOPED_TRACE (strength);
        impl.setStrength (static_cast<float> (strength));
        const auto got = runGraph (impl, windows);
        for (size_t r = 0; r < windows.size(); ++r)
            EXPECT_LT (relativeError (got[r], reference.run (windows[r], strength)), 1e-4) << "window " << r;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Networks, BsrGraphOnCpu, testing::ValuesIn (networkCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** Builds one block of `impl` alone over tokens `x` ([sequence][batch] sequences of dim values, the
    sequence running fastest) and computes it on the network's main backend. */
std::vector<float> runBlock (rvb::Bsr::Impl& impl, int block, const std::vector<float>& x, int64_t sequence,
                             int64_t batch, const std::vector<int32_t>& positions)
{
    // The last value is no_alloc: the context holds only tensor and graph descriptions, with room
    // for 512 tensors, and the allocator below provides the memory for the data.
    const ggml_init_params params { 512 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true };
    const ggml_context_ptr context (ggml_init (params));
    auto* ctx = context.get();
    auto* input = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, impl.dim, sequence * batch);
    auto* where = ggml_new_tensor_1d (ctx, GGML_TYPE_I32, sequence * batch);
    // The input and output marks keep the allocator from reusing these tensors' memory for
    // intermediate results.
    ggml_set_input (input);
    ggml_set_input (where);
    // This only adds nodes to the context; nothing is computed before ggml_backend_graph_compute.
    auto* out = impl.attentionLayer (ctx, input, impl.blocks[static_cast<size_t> (block)], sequence, batch, where);
    ggml_set_output (out);
    auto* graph = ggml_new_graph (ctx);
    ggml_build_forward_expand (graph, out);

    const ggml_gallocr_ptr allocator (ggml_gallocr_new (ggml_backend_get_default_buffer_type (impl.device->backend())));
    EXPECT_TRUE (ggml_gallocr_alloc_graph (allocator.get(), graph));
    // Data can be written only after ggml_gallocr_alloc_graph, because until then the tensors have
    // no memory behind them.
    ggml_backend_tensor_set (input, x.data(), 0, x.size() * sizeof (float));
    ggml_backend_tensor_set (where, positions.data(), 0, positions.size() * sizeof (int32_t));
    EXPECT_EQ (ggml_backend_graph_compute (impl.device->backend(), graph), GGML_STATUS_SUCCESS);
    std::vector<float> result (x.size());
    ggml_backend_tensor_get (out, result.data(), 0, result.size() * sizeof (float));
    return result;
}
} // namespace

// The graph processes the three sequences in one batch while the reference takes them one by one,
// so attention that leaks from one sequence into another shows up too.
TEST (BsrGraph, OneBlockMatchesThePlainBlock)
{
    TinySpec spec;
    spec.depth = 2;
    spec.heads = 4;
    spec.headDim = 128;
    spec.outputs = 1;
    const auto network = testsupport::makeTinyNetwork (spec);
    const ReferenceNetwork reference (network);
    rvb::Bsr::Impl impl;
    impl.build (*network.model(), rvb::DeviceKind::Cpu, 1);
    useOneThread (impl);

    // Three sequences of 11 tokens with positions far from 0, where rotation errors would show.
    const int64_t sequence = 11, batch = 3, dim = impl.dim;
    std::mt19937 random (5);
    std::normal_distribution<float> normal (0.0f, 2.0f);
    std::vector<float> x (static_cast<size_t> (dim * sequence * batch));
    for (auto& v : x)
        v = normal (random);
    std::vector<int32_t> positions;
    for (int64_t b = 0; b < batch; ++b)
        for (int64_t s = 0; s < sequence; ++s)
            positions.push_back (static_cast<int32_t> (40 * s + b));

    for (int block : { 0, 3 })
    {
        SCOPED_TRACE (block);
        const auto got = runBlock (impl, block, x, sequence, batch, positions);
        double largest = 0.0, error = 0.0;
        for (int64_t b = 0; b < batch; ++b)
        {
            ReferenceNetwork::Tokens tokens;
            std::vector<int> where;
            for (int64_t s = 0; s < sequence; ++s)
            {
                // Tokens lie sequence after sequence, so token 2 of sequence 1 starts at (1 * 11 +
                // 2) * dim = 13 * dim.
                const auto first = x.begin() + (b * sequence + s) * dim;
                tokens.emplace_back (first, first + dim);
                where.push_back (positions[static_cast<size_t> (b * sequence + s)]);
            }
            const auto expected = reference.block (block, tokens, where);
            for (int64_t s = 0; s < sequence; ++s)
                for (int64_t i = 0; i < dim; ++i)
                {
                    const double e = expected[static_cast<size_t> (s)][static_cast<size_t> (i)];
                    largest = std::max (largest, std::abs (e));
                    error = std::max (error, std::abs (got[static_cast<size_t> ((b * sequence + s) * dim + i)] - e));
                }
        }
        EXPECT_LT (error / largest, 1e-4);
    }
}

namespace
{
// A fake device and the choices that build is expected to make for it.
struct GpuCase
{
    const char* name;
    const char* device;  // a fake GPU that runs on the CPU backend
    // Copied into the fake device before the registry is made.
    bool flash16;
    // Expected values, compared with the members of the same names after build.
    bool kvHalf, explicitAttention;
};

void PrintTo (const GpuCase& c, std::ostream* out)
{
    *out << c.name;
}

const GpuCase gpuCases[] = {
    { "metalLike", "GPU0", true, false, false },
    { "cudaHalfKeys", "CUDA0", true, true, false },
    { "vulkanExplicitAttention", "Vulkan0", false, true, true },
};

class BsrGraphOnGpu : public testing::TestWithParam<GpuCase>
{
};
} // namespace

// The 16-bit path of a GPU, run on the CPU backend behind a fake GPU device: the layouts must be
// those of the 32-bit path, within the precision of 16-bit weights and activations.
TEST_P (BsrGraphOnGpu, MatchesThePlainNetworkInHalfPrecision)
{
    const auto& c = GetParam();
    TinySpec spec;
    spec.depth = 2;
    spec.conditioned = true;
    spec.outputs = 1;
    const auto network = testsupport::makeTinyNetwork (spec);
    const ReferenceNetwork reference (network);

    // The GPU comes first in the list, so devices[0] below is the one whose flash16 is set.
    auto devices = testsupport::fakeDevices (std::string (c.device) + ":gpu CPU:cpu");
    devices[0].flash16 = c.flash16;
    // Declared before impl and so destroyed after it.
    const testsupport::FakeRegistry registry (devices);
    rvb::Bsr::Impl impl;
    // Keeps what build writes to stderr out of the test log; the captured text is dropped.
    testing::internal::CaptureStderr();
    impl.build (*network.model(), rvb::DeviceKind::Gpu, 2, registry);
    testing::internal::GetCapturedStderr();
    useOneThread (impl);
    EXPECT_TRUE (impl.onGpu);
    EXPECT_TRUE (impl.half);
    EXPECT_EQ (impl.kvHalf, c.kvHalf);
    EXPECT_EQ (impl.explicitAttention, c.explicitAttention);
    // The name is that of the backend that really computes, not the fake device's.
    EXPECT_EQ (impl.deviceName(), "CPU fp16");
    EXPECT_EQ (impl.blocks[0].qkvg->type, GGML_TYPE_F16);
    EXPECT_EQ (impl.bandInputs[0]->type, GGML_TYPE_F16);
    // Weights of the products and the inputs are 16-bit, but this norm has to stay in 32 bits.
    EXPECT_EQ (impl.blocks[0].attnNorm->type, GGML_TYPE_F32);
    const auto record = rvb::lastDevice();
    EXPECT_EQ (record.name, "CPU fp16");
    EXPECT_TRUE (record.onGpu);

    const std::vector<Features> windows { randomFeatures (reference, 7), randomFeatures (reference, 8) };
    // A strength other than the built-in 1.0 takes the conditioning through the 16-bit path as
    // well.
    impl.setStrength (0.5f);
    const auto got = runGraph (impl, windows);
    for (size_t r = 0; r < windows.size(); ++r)
        EXPECT_LT (relativeError (got[r], reference.run (windows[r], 0.5)), 3e-3) << "window " << r;
}

INSTANTIATE_TEST_SUITE_P (Devices, BsrGraphOnGpu, testing::ValuesIn (gpuCases),
                          [] (const auto& info) { return std::string (info.param.name); });
