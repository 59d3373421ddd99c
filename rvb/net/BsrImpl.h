#pragma once

#include "rvb/net/Bsr.h"

#include "rvb/device/NetworkDevice.h"
#include "rvb/net/FusedOps.h"
#include "rvb/net/Stft.h"
#include "rvb/net/WindowRunner.h"

#include "ggml-cpp.h"

#include <memory>
#include <string>
#include <vector>

namespace rvb
{

/** Everything a built network holds: hyper-parameters, band table, device and weights, inputs and
    graph. Built once by build(); the front object Bsr owns it alone.

    Shapes in comments are ggml's, innermost first. A token is one band in one spectral frame of one
    window; N = frames x bandCount x windowsPerRun tokens. The time layout orders tokens [frames, bands,
    windows] (frames fastest), the frequency layout [bands, frames, windows]. */
struct Bsr::Impl
{
    struct BandGroup
    {
        int first = 0;        // index of its first band
        int count = 0;        // bands in the group
        int width = 0;        // features per band: 4 per bin (left re, left im, right re, right im)
        int paddedWidth = 0;  // width rounded up to a multiple of 32
    };

    struct Band
    {
        int group = 0;
        int slot = 0;      // position inside its group
        int firstBin = 0;
        int width = 0;
        int bins = 0;      // width / 4
    };

    /** One transformer block. Matrices are 16-bit when `half`, vectors always 32-bit. */
    struct BlockWeights
    {
        ggml_tensor* attnNorm = nullptr;  // [dim]
        ggml_tensor* qkvg = nullptr;      // [dim, 1536 + heads (+ zero rows up to a multiple of 16 on the CPU)]:
                                          // q, k, v, then one gate logit per head
        ggml_tensor* gateBias = nullptr;  // [heads]
        ggml_tensor* outProj = nullptr;   // [512, dim]
        ggml_tensor* ffNorm = nullptr;    // [dim]
        ggml_tensor* ff1 = nullptr;       // [dim, 1024]
        ggml_tensor* ff1Bias = nullptr;   // [1024]
        ggml_tensor* ff2 = nullptr;       // [1024, dim]
        ggml_tensor* ff2Bias = nullptr;   // [dim]
    };

    /** One network output: a hidden layer per band, then a gated output layer per band. */
    struct MaskEstimator
    {
        ggml_tensor* hidden = nullptr;      // [dim, 1024, bandCount]
        ggml_tensor* hiddenBias = nullptr;  // [1024, 1, bandCount]
        std::vector<ggml_tensor*> valueWeight, gateWeight;  // per group [1024, width, count]
        std::vector<ggml_tensor*> valueBias, gateBias;      // per group [width, 1, count]
    };

    /** The host copy of one band group's input, in the type of its input tensor. */
    struct HostInput
    {
        std::vector<float> f32;
        std::vector<ggml_fp16_t> f16;
    };

    Impl() = default;
    ~Impl();
    Impl (const Impl&) = delete;
    Impl& operator= (const Impl&) = delete;

    /** Checks the model, opens the device and builds the network on it; see Bsr::Bsr. */
    void build (const Model& model, DeviceKind kind, int windowsPerRun, const DeviceRegistry& registry = ggmlRegistry());

    // ---- build steps
    void readShape (const Model& model);
    void countMaskEstimators (const Model& model);
    void makeBandTable (const Model& model);
    void openBackends (DeviceKind kind, const DeviceRegistry& registry);
    void choosePrecision();
    void loadWeights (const Model& model);
    void makeInputs();
    void buildGraph();
    /** weights x x on the chosen kernels: our own packed product where it runs, else ggml_mul_mat. */
    ggml_tensor* product (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x) const;
    /** The product followed by `epilogue`: folded into our own product's blocks where that runs (32-bit
        results), else a pass of its own after the product. */
    ggml_tensor* product (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x, const Epilogue& epilogue) const;
    /** weights x (RMS norm of x's columns times normWeight), then `epilogue`: the norm folded into our own
        product where that runs, else the library's norm (16-bit when `half`) before the product. */
    ggml_tensor* normedProduct (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x, ggml_tensor* normWeight,
                                const Epilogue& epilogue) const;
    ggml_tensor* attentionLayer (ggml_context* ctx, ggml_tensor* x, const BlockWeights& weights, int64_t sequence,
                                 int64_t batch, ggml_tensor* positions);
    void makeScheduler();
    void setStrength (float strength);

    std::string deviceName() const;
    std::string adapterName() const;

    // ---- device call layer: every call into the backend goes through these
    template <typename Call>
    decltype (auto) deviceCall (Call&& call) const
    {
        return device->call (std::forward<Call> (call));
    }
    [[noreturn]] void fail (const std::string& message) const { device->fail (message); }
    void settleDevice() noexcept;
    bool supportsFlashAttention (ggml_type kv) const;
    void upload (ggml_tensor* tensor, const std::vector<float>& values) { device->upload (tensor, values); }
    void uploadAndWipe (ggml_tensor* tensor, std::vector<float>& values) { device->uploadAndWipe (tensor, values); }
    void uploadConditioning (int block, const std::vector<float>& scale, const std::vector<float>& shift);
    /** Writes every group's host input (hostInputs) into its input tensor, in group order. */
    void uploadInputs();
    bool startCompute();
    void waitCompute();
    void readOutput (const ggml_tensor* output, std::vector<float>& values) const;

    // ---- windows: framing, runner and loops (BsrWindows.cpp)
    using WindowFeed = rvb::WindowFeed;
    using WindowTake = rvb::WindowTake;
    using WindowBatch = rvb::WindowBatch;
    /** Scales each window of the batch to unit RMS, transforms it and writes the band features into
        hostInputs (zeros wherever no window or band feature lies). */
    void prepareInputs (WindowBatch& batch);
    /** Reads every output tensor into the batch's host copies. */
    void fetchOutputs (WindowBatch& batch);
    /** Multiplies each window's spectra by the network's masks, clears the DC bin and transforms back:
        batch.results[slot][output] is chunk left samples, then chunk right samples. */
    void applyMasks (WindowBatch& batch);
    /** Takes `count` windows through the network; see WindowRunner. */
    void runWindows (int64_t count, const WindowFeed& feed, const WindowTake& take);
    std::vector<Stereo> demixJoined (const Stereo& input, Join join, const Progress& progress);
    std::vector<Stereo> demix (const Stereo& input, int batchSize, int overlap, const Progress& progress);
    std::vector<Stereo> demixUnits (const Stereo& input, const std::vector<SoundUnit>& units, Join join,
                                    const Progress& progress);

    // ---- hyper-parameters
    int dim = 256;
    int depth = 12;
    int heads = 8;
    int headDim = 64;
    int chunk = 0;
    int frames = 0;        // chunk / 512 + 1 spectral frames per window
    int outputCount = 0;   // mask estimators
    bool conditioned = false;
    int windowsPerRun = 1;
    bool skipQuiet = false;
    int graphSize = 16384;

    // ---- band table
    std::vector<BandGroup> bandGroups;
    std::vector<Band> bands;
    int bandCount = 0;

    // ---- spectral framing
    Stft stft;

    // ---- device
    std::unique_ptr<NetworkDevice> device;  // main and second backend, buffers, scheduler
    bool onGpu = false, isCuda = false, isVulkan = false, isMetal = false;
    bool half = false, kvHalf = false, explicitAttention = false, fused = false, halfGate = false, ownAttention = false;
    bool ownProducts = false;
    // Set before build() to keep the library's attention or products where ours could run (for comparisons).
    bool libraryAttention = false, libraryProducts = false;
    int splits = 0;

    // ---- weights
    std::vector<BlockWeights> blocks;  // 2 x depth: layer L's time block is 2L, its frequency block 2L + 1
    ggml_tensor* finalNorm = nullptr;  // [dim]
    std::vector<ggml_tensor*> bandWeights;  // per group [paddedWidth, dim, count], norm gains folded in
    std::vector<ggml_tensor*> bandBiases;   // per group [dim, 1, count]
    std::vector<MaskEstimator> masks;
    std::vector<float> condWeight1, condBias1;               // [64 x 4], [64] (conditioned models)
    std::vector<std::vector<float>> condWeight2, condBias2;  // per block [2 dim x 64], [2 dim]

    // ---- inputs and graph
    std::vector<ggml_tensor*> bandInputs;  // per group [paddedWidth, frames, count, windowsPerRun]
    std::vector<HostInput> hostInputs;     // per group, same layout
    ggml_tensor* timePositions = nullptr;  // [N] int32: token i's frame, i mod frames
    ggml_tensor* freqPositions = nullptr;  // [N] int32: token i's band, i mod bandCount
    std::vector<ggml_tensor*> scaleInputs, shiftInputs;  // per block [dim] (conditioned models)
    ggml_cgraph* graph = nullptr;
    std::vector<std::vector<ggml_tensor*>> outputs;  // [output][group] [width, frames, count, windowsPerRun]

    // ---- runs
    double secondsPerWindow = 0.0;
    int64_t skippedWindows = 0;
};

} // namespace rvb
