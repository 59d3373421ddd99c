#pragma once

#include "live/RtLayer.h"
#include "live/RtLinear.h"
#include "live/RtPackedWeightCache.h"
#include "live/RtStepContext.h"
#include "live/RtTimeCache.h"
#include "live/RtWorkerPool.h"
#include "rvb/model/Model.h"
#include "rvb/signal/RealFft.h"

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rev
{

/** The Live de-reverb network, built from a parsed model file by `buildRtModel`, with every working
    buffer of the per-frame processing allocated up front so that a frame allocates nothing.

    Owned by the Live de-reverb. The weights point into the parsed model it holds, the packed panels
    into the shared packed buffer it references, so both live exactly as long as the model. Built
    and reset while no frame runs; processed by one thread at a time (with its worker pool). */
struct RtModel
{
    int fftSize = 0, hopSize = 0, channelCount = 0, binCount = 0, modelWidth = 0, layerCount = 0;
    int headCount = 0, headWidth = 0, ffnFactor = 0, timeContext = 0, lookaheadFrames = 0;
    int filterTaps = 0, binFeatures = 0, conditionWidth = 0, bandCount = 0;
    float levelSmoothing = 0.0f;
    bool strengthConditioned = false;
    std::vector<int> bandWidths, bandStarts;
    /** Band indices by falling width: the per-band steps hand out the longest tasks first, so that the
        threads finish together instead of all waiting for the widest band taken last. */
    std::vector<int> bandsWidestFirst;

    std::unique_ptr<rvb::Model> parsedModel;
    std::map<std::string, float> strengths;

    std::vector<std::pair<const float*, const float*>> bandNorms;   // (gamma, beta), 2·C·W_b each
    std::vector<RtLinear> bandInputLinears, bandOutputLinears;
    std::vector<RtLayer> layers;
    const float* finalNormGamma = nullptr;
    const float* finalNormBeta = nullptr;
    RtLinear filterHead, gateHead, conditionLinear;
    std::vector<RtLinear> modulationLinears;

    std::vector<float> bandInput, bandNormInput;   // B × band input stride
    std::vector<float> x, y;                       // B × D
    std::vector<float> qkv;                        // B × 3D
    std::vector<float> attn;                       // B × D
    std::vector<float> hidden;                     // B × G
    std::vector<float> scores;                     // max(H·B·B, H·B·T)
    std::vector<float> modulation;                 // 4·layerCount rows of D
    std::vector<float> geluScratch;                // 2·max(E·F, G·B)
    std::vector<float> binFeat;                    // F × E
    int bandInputStride = 0;
    RtWorkerPool pool;
    std::vector<float> ropeInvFreq;                // d/2
    int64_t frameCounter = 0;
    std::vector<float> filterCoef;                 // F × P·C·2
    std::vector<float> gate;                       // F
    std::vector<RtTimeCache> timeCaches;
    std::vector<float> lastLevel, smoothedLevel;   // B
    bool warm = false;
    std::vector<float> historyRing;                // R × 2C × F
    int historySlot = 0, historyLength = 0;
    std::vector<float> window, windowSquared;      // N
    std::vector<float> input[2];
    std::vector<float> overlapAdd[2];
    std::vector<float> output[2];
    std::vector<float> windowSquareSum;
    int64_t inputBase = 0, inputTotal = 0, framesDone = 0, accumulatorBase = 0, outputProduced = 0, outputConsumed = 0;
    std::vector<float> frameBuffer;                // N
    std::vector<float> frameSpectrum, outputSpectrum;   // 2C × F
    std::vector<float> timeBuffer;                 // N
    std::unique_ptr<rvb::RealFft> fftPlan;
    std::shared_ptr<RtPackedBuffer> packedWeights;
    std::vector<float> conditionHidden;            // conditionWidth: the strength step's hidden units
    std::vector<std::complex<float>> binScratch;   // F: the transforms' bins, in and out

    /** Appends `count` samples of each channel (`right` null: `left` for both), runs every frame the
        input now reaches through the network and appends the finished output samples to `output`.
        Output sample i stands for input sample i; it becomes final lookaheadFrames + 1 hops after
        its frame was analysed. The caller reads from `outputConsumed` on and trims the front.
        Allocates only when the sample buffers outgrow what the reset reserved. One thread at a time
        (it dispatches to the worker pool). */
    void processFrames (const float* left, const float* right, int count);

    /** The network's task steps. Each writes only its own band's, head's or bin block's part of the
        working buffers, so the tasks of one step may run at once on the pool. */
    void embedBand (int band, const RtStepContext& context);
    void bandAttentionHead (int head, const RtStepContext& context);
    void timeAttention (int band, const RtStepContext& context);
    void bandHead (int band, const RtStepContext& context);
    void binHeads (int block, const RtStepContext& context);
    void deepFilter (int block, const RtStepContext& context);

    /** One dense layer over `rows` band tokens, split over the pool, GELU on the result when asked. */
    void linear (const RtLinear& layer, int rows, const float* in, int inStride, float* out, int outStride, bool gelu);

    /** The feed-forward block over all band tokens: x += down(GELU(up(norm(x)))). */
    void feedForward (const float* gamma, const float* beta, const RtLinear& up, const RtLinear& down);

    using Step = void (RtModel::*) (int, const RtStepContext&);

    /** Runs `step` for the task indices 0..tasks−1 through the pool, or in index order on the calling
        thread when the pool has no workers or the step runs `alone`. With `order`, task i runs
        `step` for order[i]. */
    void runStep (Step step, int tasks, bool alone, const RtStepContext& context, const int* order = nullptr);

    /** Bins per task of the per-bin steps. */
    static constexpr int binBlock = 129;

    /** Tasks of the per-bin steps: ⌈binCount/129⌉. */
    int binBlockCount() const { return (binCount + binBlock - 1) / binBlock; }

    /** Recomputes the strength modulation table for the conditioning value x (nothing when the model
        takes no strength). Allocates nothing. */
    void setStrength (float x);

    /** Finished output samples not yet taken by the reader. */
    int64_t finishedOutput() const { return static_cast<int64_t> (output[0].size()) - outputConsumed; }

    /** Marks `count` finished output samples as taken. The taken front of the output buffers is erased
        only once more than 32768 samples have been taken, not at every call. */
    void consumeOutput (int64_t count);

    /** Empties the streaming state (time caches, levels, history, sample buffers, counters), keeping
        and reserving the buffers' storage. */
    void reset();
};

/** Normalises the n values of `in` to mean 0 and variance 1 (eps 1e-5), then scales by gamma and
    shifts by beta into `out` (which may be `in`). */
void rtLayerNorm (const float* in, int n, const float* gamma, const float* beta, float* out);

/** Builds `model` from `parsed`, which it takes over (the previous parsed model goes). Throws "R701"
    for a file of another format, "unsupported realtime model shape in " + the name or "the bands don't
    cover the spectrum in " + the name for shapes it cannot run, "R140"/"R141" for missing or misshapen
    tensors, and the number conversion's exception for attribute texts that are no numbers. Afterwards
    the strength is 1.0 and the stream is reset. */
void buildRtModel (RtModel& model, std::unique_ptr<rvb::Model> parsed);

/** The float data of tensor `id` after checking its dims exactly ("R140" missing, "R141" other dims). */
const float* rtTensor (const rvb::Model& parsed, uint32_t id, const std::vector<int64_t>& dims);

/** The dense layer stored at `id` (weights [out, in]) and `id` + 1 (bias [out]), without panels. */
RtLinear loadRtLinear (const rvb::Model& parsed, uint32_t id, int out, int in);

/** A real attribute: `fallback` when missing or empty, else the text converted with std::stod. */
double rtAttributeReal (const rvb::Model& parsed, uint32_t key, double fallback);

} // namespace rev
