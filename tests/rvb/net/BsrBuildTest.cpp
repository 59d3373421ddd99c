/*
 * Checks what the network object works out while it is built, before a window of audio is run.
 * Light models, with zero-filled tensors and chosen attributes, go through the refusal cases and
 * the shape, mask and band readers; a tiny complete network is then built to inspect its device,
 * scheduler, graph and window arithmetic. The fixture builds that network once and its tests share
 * it, including the join and overlap settings that one test changes. The test that reads the
 * settings as built must therefore run before that one, as the order of declaration has it.
 */
#include "rvb/net/Bsr.h"

#include "rvb/DeviceRecord.h"
#include "rvb/net/BsrImpl.h"
#include "tests/rvb/net/TinyNetwork.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using rvb::DeviceKind;

namespace
{
/** A model with the given attributes and zero-filled tensors of the given dims: enough for every check
    that comes before the weights are read. */
std::unique_ptr<rvb::Model> lightModel (const std::map<uint32_t, std::string>& attributes,
                                        const std::map<uint32_t, std::vector<int64_t>>& tensors)
{
    // Tensors are laid end to end in id order, which is the order of the map. For band groups (2,
    // 32) and (1, 36) the rows are "131074 0 64 2 2 32" and "131082 256 36 2 1 36": the 64 floats
    // of the first put the second at byte 256.
    std::ostringstream manifest;
    size_t floats = 0;
    for (const auto& [id, dims] : tensors)
    {
        int64_t count = 1;
        for (auto d : dims)
            count *= d;
        manifest << id << ' ' << floats * 4 << ' ' << count << ' ' << dims.size();
        for (auto d : dims)
            manifest << ' ' << d;
        manifest << '\n';
        floats += static_cast<size_t> (count);
    }
    std::string text;
    for (const auto& [key, value] : attributes)
        text += std::to_string (key) + ' ' + value + '\n';
    return std::make_unique<rvb::Model> ("light.model", std::vector<float> (floats), manifest.str(), std::move (text));
}

/** Mask estimator 0 and band groups of (bands, features per band). */
std::map<uint32_t, std::vector<int64_t>> bandTensors (const std::vector<std::pair<int64_t, int64_t>>& groups)
{
    std::map<uint32_t, std::vector<int64_t>> tensors { { 0x30000, { 1 } } };
    // Band group ids lie 8 apart: 0x20002, 0x2000a, 0x20012.
    for (size_t g = 0; g < groups.size(); ++g)
        tensors[0x20002 + 8 * static_cast<uint32_t> (g)] = { groups[g].first, groups[g].second };
    return tensors;
}

std::string buildFailure (const rvb::Model& model, DeviceKind kind = DeviceKind::Cpu)
{
    try
    {
        rvb::Bsr network (model, kind, 0);
    }
    catch (const std::exception& failure)
    {
        return failure.what();
    }
    // Matches no expected message, so a model that is wrongly accepted fails its case.
    return "no failure";
}

// A bin takes 4 features of a band's width: 2 * 32 / 4 + 36 / 4 + 4000 / 4 = 16 + 9 + 1000 = 1025,
// the bins of a 2048-point transform (2048 / 2 + 1).
const std::vector<std::pair<int64_t, int64_t>> fullSpectrum { { 2, 32 }, { 1, 36 }, { 1, 4000 } };

struct FailureCase
{
    const char* name;
    std::map<uint32_t, std::string> attributes;
    std::map<uint32_t, std::vector<int64_t>> tensors;
    DeviceKind kind;
    const char* message;
};

std::vector<FailureCase> failureCases()
{
    const auto bands = bandTensors (fullSpectrum);
    auto wrongDims = bands;
    wrongDims[0x10000] = { 128 };
    // Heads of -8 and a head width of -64 multiply to 512, just as 8 and 64 do, so the product
    // alone can't decide. A chunk of -512 is a multiple of the 512 hop, so its sign counts as
    // well. Widths 3996 and 4004 give 999 and 1001 bins, for totals of 1024 and 1026. The device
    // cases use a model without weights and still get the device message, so that check comes
    // before the weights are read.
    return {
        { "width 128", { { 3, "128" }, { 9, "2048" } }, bands, DeviceKind::Cpu, "unsupported model shape in light.model" },
        { "4 heads of 64", { { 5, "4" }, { 9, "2048" } }, bands, DeviceKind::Cpu, "unsupported model shape in light.model" },
        { "negative heads", { { 5, "-8" }, { 6, "-64" }, { 9, "2048" } }, bands, DeviceKind::Cpu,
          "unsupported model shape in light.model" },
        { "odd head width", { { 5, "512" }, { 6, "1" }, { 9, "2048" } }, bands, DeviceKind::Cpu,
          "unsupported model shape in light.model" },
        { "no layers", { { 4, "0" }, { 9, "2048" } }, bands, DeviceKind::Cpu, "unsupported model shape in light.model" },
        { "fft 1024", { { 7, "1024" }, { 9, "2048" } }, bands, DeviceKind::Cpu, "unsupported model shape in light.model" },
        { "hop 256", { { 8, "256" }, { 9, "2048" } }, bands, DeviceKind::Cpu, "unsupported model shape in light.model" },
        { "no chunk", {}, bands, DeviceKind::Cpu, "bad chunk size in light.model" },
        { "chunk 1000", { { 9, "1000" } }, bands, DeviceKind::Cpu, "bad chunk size in light.model" },
        { "chunk 0", { { 9, "0" } }, bands, DeviceKind::Cpu, "bad chunk size in light.model" },
        { "chunk -512", { { 9, "-512" } }, bands, DeviceKind::Cpu, "bad chunk size in light.model" },
        { "no tensors", { { 9, "2048" } }, {}, DeviceKind::Cpu, "model file has no mask estimators" },
        { "bands without masks", { { 9, "2048" } }, { { 0x20002, { 1, 4100 } } }, DeviceKind::Cpu,
          "model file has no mask estimators" },
        { "bands one bin short", { { 9, "2048" } }, bandTensors ({ { 2, 32 }, { 1, 36 }, { 1, 3996 } }),
          DeviceKind::Cpu, "the bands don't cover the spectrum" },
        { "bands one bin over", { { 9, "2048" } }, bandTensors ({ { 2, 32 }, { 1, 36 }, { 1, 4004 } }),
          DeviceKind::Cpu, "the bands don't cover the spectrum" },
        { "no bands", { { 9, "2048" } }, bandTensors ({}), DeviceKind::Cpu, "the bands don't cover the spectrum" },
        { "band gains of one dim", { { 9, "2048" } }, { { 0x30000, { 1 } }, { 0x20002, { 4100 } } }, DeviceKind::Cpu,
          "R141" },
        { "gpu asked for", { { 9, "2048" } }, bands, DeviceKind::Gpu, "the requested compute device isn't available" },
        { "vulkan asked for", { { 9, "2048" } }, bands, DeviceKind::Vulkan,
          "the requested compute device isn't available" },
        { "weights missing", { { 9, "2048" } }, bands, DeviceKind::Cpu, "R140" },
        { "weights of other dims", { { 9, "2048" } }, wrongDims, DeviceKind::Auto, "R141" },
    };
}
} // namespace

TEST (BsrBuild, RefusesModelsItCannotRun)
{
    for (const auto& c : failureCases())
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (buildFailure (*lightModel (c.attributes, c.tensors), c.kind), c.message);
    }
}

TEST (BsrBuild, ReadsShapeMasksAndBands)
{
    // A bare Impl lets the readers be called one at a time, without the device and weights that a
    // full build needs.
    rvb::Bsr::Impl impl;
    impl.readShape (*lightModel ({ { 9, "588800" } }, {}));
    // 588800 samples at a hop of 512 give 1150 + 1 frames; the depth of 12 is the default, as the
    // attributes don't set it.
    EXPECT_EQ (impl.frames, 1151);
    EXPECT_EQ (impl.depth, 12);

    // 0x30200 is absent, so counting stops after two and 0x30300 is not counted.
    impl.countMaskEstimators (*lightModel ({}, { { 0x30000, { 1 } }, { 0x30100, { 1 } }, { 0x30300, { 1 } } }));
    EXPECT_EQ (impl.outputCount, 2);

    impl.makeBandTable (*lightModel ({}, bandTensors (fullSpectrum)));
    ASSERT_EQ (impl.bandGroups.size(), 3u);
    ASSERT_EQ (impl.bandCount, 4);
    // Columns are first band, count, width and padded width; the padded width is the next multiple
    // of 32, so 36 becomes 64 while 32 and 4000 (125 * 32) stay.
    const int expectedGroups[3][4] = { { 0, 2, 32, 32 }, { 2, 1, 36, 64 }, { 3, 1, 4000, 4000 } };
    for (int g = 0; g < 3; ++g)
    {
        const auto& group = impl.bandGroups[static_cast<size_t> (g)];
        EXPECT_EQ (group.first, expectedGroups[g][0]);
        EXPECT_EQ (group.count, expectedGroups[g][1]);
        EXPECT_EQ (group.width, expectedGroups[g][2]);
        EXPECT_EQ (group.paddedWidth, expectedGroups[g][3]);
    }
    // Columns are group, slot within the group, first bin, width and bins. The first bins add up
    // the bins before them: 0, 8, 16, 25, and 25 + 1000 ends at 1025.
    const int expectedBands[4][5] = { { 0, 0, 0, 32, 8 }, { 0, 1, 8, 32, 8 }, { 1, 0, 16, 36, 9 }, { 2, 0, 25, 4000, 1000 } };
    for (int b = 0; b < 4; ++b)
    {
        const auto& band = impl.bands[static_cast<size_t> (b)];
        EXPECT_EQ (band.group, expectedBands[b][0]);
        EXPECT_EQ (band.slot, expectedBands[b][1]);
        EXPECT_EQ (band.firstBin, expectedBands[b][2]);
        EXPECT_EQ (band.width, expectedBands[b][3]);
        EXPECT_EQ (band.bins, expectedBands[b][4]);
    }
}

namespace
{
/** A built front object for a window of 588800 samples (1151 frames), shared by the tests below. */
class BuiltBsr : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::TinySpec spec;
        spec.chunk = 588800;
        spec.outputs = 1;
        auto tiny = testsupport::makeTinyNetwork (spec);
        tiny.attributes[10] = "2";
        tiny.attributes[1] = "2";
        // release() hands the model to the static pointer, so TearDownTestSuite has to delete it.
        model = tiny.model().release();
        network = new rvb::Bsr (*model, DeviceKind::Auto, 0);
    }

    static void TearDownTestSuite()
    {
        delete network;
        delete model;
    }

    static rvb::Model* model;
    static rvb::Bsr* network;
};

rvb::Model* BuiltBsr::model = nullptr;
rvb::Bsr* BuiltBsr::network = nullptr;
} // namespace

TEST_F (BuiltBsr, RunsOnTheCpuBesideBlasWhenBuiltWithIt)
{
    EXPECT_EQ (network->chunkSize(), 588800);
    EXPECT_EQ (network->deviceName(), "CPU fp32");
    EXPECT_FALSE (network->onGpu());
    EXPECT_FALSE (network->isConditioned());
    EXPECT_EQ (network->overlap(), 2);
    EXPECT_EQ (network->join().hop, 0);
    EXPECT_EQ (network->silentWindowsPassed(), 0);
    EXPECT_EQ (network->secondsPerWindow(), 0.0);
    const auto record = rvb::lastDevice();
    EXPECT_EQ (record.name, "CPU fp32");
    EXPECT_EQ (record.adapter, network->adapterName());
    EXPECT_FALSE (record.onGpu);

    const auto& impl = network->internals();
    EXPECT_FALSE (impl.half || impl.kvHalf || impl.explicitAttention || impl.halfGate);
    EXPECT_TRUE (impl.fused);
    EXPECT_TRUE (impl.skipQuiet);
    EXPECT_EQ (impl.windowsPerRun, 1);
    auto* scheduler = impl.device->scheduler();
    if (ggml_backend_dev_by_name ("BLAS") != nullptr)
    {
        // The scheduler prefers backends with a lower index and needs the CPU last, so BLAS is
        // offered the operations it supports and the CPU takes the rest.
        ASSERT_EQ (ggml_backend_sched_get_n_backends (scheduler), 2);
        EXPECT_STREQ (ggml_backend_name (ggml_backend_sched_get_backend (scheduler, 0)), "BLAS");
        EXPECT_STREQ (ggml_backend_name (ggml_backend_sched_get_backend (scheduler, 1)), "CPU");
        EXPECT_GE (impl.splits, 1);
    }
    else
    {
        // The CPU alone: the whole graph is one split, with no waiting between two thread pools.
        ASSERT_EQ (ggml_backend_sched_get_n_backends (scheduler), 1);
        EXPECT_STREQ (ggml_backend_name (ggml_backend_sched_get_backend (scheduler, 0)), "CPU");
        EXPECT_EQ (impl.splits, 1);
    }

    // The spectral framing: a periodic Hann window of 2048 points and its square.
    ASSERT_EQ (impl.stft.window.size(), 2048u);
    // The periodic form is 0.5 - 0.5 cos(2 pi n / 2048): 0.5 at a quarter, 1 at the middle, and
    // point 1 mirrors point 2047. A window symmetric over its 2048 points would mirror point 0
    // with 2047 instead.
    EXPECT_EQ (impl.stft.window[0], 0.0f);
    EXPECT_EQ (impl.stft.window[512], 0.5f);
    EXPECT_EQ (impl.stft.window[1024], 1.0f);
    EXPECT_EQ (impl.stft.window[1], impl.stft.window[2047]);
    EXPECT_EQ (impl.stft.windowSquared[700], impl.stft.window[700] * impl.stft.window[700]);
    EXPECT_EQ (impl.stft.cachedFrames, -1);
    EXPECT_EQ (impl.stft.fft.n, 2048);
}

TEST_F (BuiltBsr, TimeBlocksAttendAlongFramesAndFrequencyBlocksAlongBands)
{
    const auto& impl = network->internals();
    ASSERT_TRUE (impl.ownAttention);  // the CPU's: q [headDim, heads, sequence, batch]
    int timeBlocks = 0, freqBlocks = 0;
    for (int i = 0; i < ggml_graph_n_nodes (impl.graph); ++i)
    {
        const auto* node = ggml_graph_node (impl.graph, i);
        const std::string name = ggml_get_name (node);
        // The network's own attention shows up in the graph as custom nodes, told apart by name;
        // src[0] is q and src[1] is k.
        if (node->op != GGML_OP_CUSTOM || name.find ("attention") == std::string::npos)
            continue;
        const auto* q = node->src[0];
        const auto* k = node->src[1];
        if (name == "time:attention")
        {
            ++timeBlocks;
            EXPECT_EQ (k->ne[2], 1151);  // sequence: the frames of one band
            EXPECT_EQ (q->ne[2], 1151);
            EXPECT_EQ (q->ne[3], impl.bandCount);
        }
        else
        {
            EXPECT_EQ (name, "freq:attention");
            ++freqBlocks;
            EXPECT_EQ (k->ne[2], impl.bandCount);  // sequence: the bands of one frame
            EXPECT_EQ (q->ne[2], impl.bandCount);
            EXPECT_EQ (q->ne[3], 1151);
        }
        EXPECT_EQ (q->ne[0], 64);
        EXPECT_EQ (q->ne[1], 8);
    }
    // One attention of each kind per layer; these counts also catch a loop that matched no node at
    // all.
    EXPECT_EQ (timeBlocks, impl.depth);
    EXPECT_EQ (freqBlocks, impl.depth);
}

TEST_F (BuiltBsr, JoinAndOverlapDecideTheWindowCount)
{
    const int chunk = 588800;
    EXPECT_THROW (network->demixUnits ({}, {}, {}), std::runtime_error);

    struct JoinCase { int hop, fade; bool accepted; };
    // A join is taken when hop and fade are above zero and together fit in the chunk: 529920 +
    // 58880 is exactly 588800, and one sample more of fade is refused.
    const JoinCase joins[] = { { chunk - 58880, 58880, true }, { chunk - 58880, 58881, false }, { 0, 100, false },
                               { 100, 0, false }, { -1, 100, false }, { 441728, 58880, true } };
    rvb::Join kept;
    for (const auto& j : joins)
    {
        SCOPED_TRACE (std::to_string (j.hop) + "/" + std::to_string (j.fade));
        if (j.accepted)
        {
            network->setJoin ({ j.hop, j.fade });
            kept = { j.hop, j.fade };
        }
        else
        {
            try
            {
                network->setJoin ({ j.hop, j.fade });
                ADD_FAILURE() << "accepted";
            }
            catch (const std::runtime_error& failure)
            {
                EXPECT_STREQ (failure.what(), "bad window join");
            }
        }
        // After a refusal the earlier join must still be in place, hence the comparison with the
        // last accepted pair.
        EXPECT_EQ (network->join().hop, kept.hop);
        EXPECT_EQ (network->join().fade, kept.fade);
    }

    // Overlap 0 leaves the join alone, whereas the 4 set further down drops it.
    network->setOverlap (0);
    EXPECT_EQ (network->join().hop, 441728);
    struct CountCase { int64_t frames, windows; };
    // With a join the first window takes a whole chunk and each further hop, begun or full, adds
    // one: one sample past the chunk gives 2, and 441729 past it gives 3.
    for (const auto& c : { CountCase { 0, 0 }, CountCase { -5, 0 }, CountCase { 1, 1 }, CountCase { chunk, 1 },
                           CountCase { chunk + 1, 2 }, CountCase { chunk + 441728, 2 }, CountCase { chunk + 441729, 3 } })
        EXPECT_EQ (network->windowCount (c.frames), c.windows) << c.frames;

    network->setOverlap (4);
    EXPECT_EQ (network->join().hop, 0);
    EXPECT_EQ (network->overlap(), 4);
    // Without a join the step is 588800 / 4 = 147200, and up to 883200 samples the count is the
    // length over the step, rounded up. 883200 is 2 * (588800 - 147200); past it the counts fit a
    // length grown by that amount: (883201 + 883200) / 147200 is just over 12, so 13.
    for (const auto& c : { CountCase { 0, 0 }, CountCase { 147200, 1 }, CountCase { 147201, 2 },
                           CountCase { 883200, 6 }, CountCase { 883201, 13 }, CountCase { 1000000, 13 } })
        EXPECT_EQ (network->windowCount (c.frames), c.windows) << c.frames;

    try
    {
        network->demixUnits ({}, {}, {});
        ADD_FAILURE() << "no failure";
    }
    catch (const std::runtime_error& failure)
    {
        EXPECT_STREQ (failure.what(), "demixUnits needs a join");
    }
}

TEST (BsrBuild, ConditionedModelsGetOneScaleAndShiftPerBlock)
{
    for (bool conditioned : { false, true })
    {
        SCOPED_TRACE (conditioned);
        testsupport::TinySpec spec;
        spec.depth = 3;
        spec.outputs = 1;
        spec.conditioned = conditioned;
        // The model is a temporary gone after this line, so the checks below rest on what the
        // network kept for itself.
        rvb::Bsr network (*testsupport::makeTinyNetwork (spec).model(), DeviceKind::Cpu, 0);
        const auto& impl = network.internals();
        EXPECT_EQ (network.isConditioned(), conditioned);
        // Three layers of one time and one frequency block make 6; a conditioned model gets a
        // scale and a shift input for each block.
        EXPECT_EQ (impl.blocks.size(), 6u);
        EXPECT_EQ (impl.scaleInputs.size(), conditioned ? 6u : 0u);
        EXPECT_EQ (impl.shiftInputs.size(), conditioned ? 6u : 0u);
        network.setStrength (0.25f);  // nothing to do without the condition
    }
}
