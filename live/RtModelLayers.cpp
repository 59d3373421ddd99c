/*
 * Holds the network's steps. embedBand turns each band's bins into a token in x, the two
 * attentions mix tokens across bands and across past frames with feedForward after each, and
 * bandHead, binHeads and deepFilter turn the tokens into per-bin filters and apply them. Data
 * passes through shared RtModel buffers such as qkv, scores and attn, so the steps rely on that
 * order. Steps given a task index write only the slices it selects, which lets their tasks run at
 * the same time.
 */
#include "live/RtActivations.h"
#include "live/RtGemm.h"
#include "live/RtIsa.h"
#include "live/RtModel.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    std::size_t at (int a) { return static_cast<std::size_t> (a); }

    // Adds in eight separate lanes, which allows vector adds without reordering floats, then folds
    // the lanes pairwise and adds the tail singly. For n = 19, 16 values go through the lanes and
    // 3 through the tail.
    float sum8 (const float* v, int n)
    {
        float lanes[8] = {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int l = 0; l < 8; ++l)
                lanes[l] += v[i + l];
        float total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        for (; i < n; ++i)
            total += v[i];
        return total;
    }

    float squaredDeviation8 (const float* v, int n, float mean)
    {
        float lanes[8] = {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int l = 0; l < 8; ++l)
            {
                const float d = v[i + l] - mean;
                lanes[l] += d * d;
            }
        float total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        for (; i < n; ++i)
            total += (v[i] - mean) * (v[i] - mean);
        return total;
    }

    float dot (const float* a, const float* b, int n)
    {
        float total = 0.0f;
        for (int i = 0; i < n; ++i)
            total += a[i] * b[i];
        return total;
    }

    /** Element i and element i + d/2 turn together by the frame's angle i. */
    void rotate (float* head, int d, const float* cosines, const float* sines)
    {
        const int half = d / 2;
        for (int i = 0; i < half; ++i)
        {
            const float u = head[i], w = head[i + half];
            head[i] = u * cosines[i] - w * sines[i];
            head[i + half] = w * cosines[i] + u * sines[i];
        }
    }

    /** Asks for `floats` values from `first` on to be brought into cache. A head's keys or values are
        one block of a few kilobytes, evicted by the weights since the last frame: asked for at once,
        all its lines are on their way together, instead of one or two at a time as the loops reach
        them (the hardware's prefetchers stop at every page). */
    void prefetchBlock (const float* first, std::size_t floats)
    {
        for (std::size_t i = 0; i < floats; i += 16)
            __builtin_prefetch (first + i, 0, 3);
    }

    // Scores one query against n cached keys. Row i of keys holds component i of every key, so 32
    // keys are scored side by side. Whole groups are read, so stride must cover n rounded up to
    // 32: for n = 40, slots 32 to 63 are read but only eight scores written.
    void cacheScores (const float* q, const float* keys, int d, int stride, int n, float* out, float scale)
    {
        if (rtIsa() == RtIsa::avx2)
        {
            rtCacheScoresAvx2 (q, keys, d, stride, n, out, scale);
            return;
        }
        for (int t0 = 0; t0 < n; t0 += 32)
        {
            float sums[32] = {};
            for (int i = 0; i < d; ++i)
            {
                const float* row = keys + at (i) * at (stride) + at (t0);
                for (int t = 0; t < 32; ++t)
                    sums[t] += q[i] * row[t];
            }
            for (int t = 0; t < std::min (32, n - t0); ++t)
                out[t0 + t] = scale * sums[t];
        }
    }

    // Weights 0 to n - 1 belong to the cached values and weight n to the current frame's. Each
    // value is one contiguous row, unlike the keys in cacheScores. With n = 0 the result is p[0] *
    // current.
    void cacheMix (const float* p, int n, const float* values, const float* current, int d, float* out)
    {
        if (d == 32 && rtIsa() == RtIsa::avx2)
        {
            rtCacheMixAvx2 (p, n, values, current, out);
            return;
        }
        for (int i = 0; i < d; ++i)
            out[i] = p[n] * current[i];
        for (int t = 0; t < n; ++t)
        {
            const float* value = values + at (t) * at (d);
            for (int i = 0; i < d; ++i)
                out[i] += p[t] * value[i];
        }
    }

    /** `rows` rows of `in` through a dense layer on the calling thread (the pool's tasks call it): from
        the packed panels where the layer has them, GELU on the result when asked. */
    void layerProduct (const RtLinear& layer, int rows, const float* in, float* out, bool gelu)
    {
        const int N = layer.outCount, K = layer.inCount;
        if (layer.packedPanels != nullptr && rtIsa() == RtIsa::avx2)
        {
            rtGemmPacked (rows, 0, (N + 15) / 16, N, K, in, K, layer.packedPanels, layer.bias, gelu, out, N);
            return;
        }
        rtGemm (rows, 0, N, K, in, K, layer.weights, layer.bias, out, N, false);
        if (gelu)
            for (int r = 0; r < rows; ++r)
                rtGeluOnBackEnd (out + at (r) * at (N), N, nullptr); // no shared scratch: concurrent tasks call it
    }
} // namespace

// n must be positive. The 1e-5 keeps a constant row from dividing by zero; such a row comes out
// close to beta.
void rtLayerNorm (const float* in, int n, const float* gamma, const float* beta, float* out)
{
    const float mean = sum8 (in, n) / static_cast<float> (n);
    const float variance = squaredDeviation8 (in, n, mean) / static_cast<float> (n);
    const float inverse = 1.0f / std::sqrt (variance + 1e-5f);
    for (int i = 0; i < n; ++i)
        out[i] = (in[i] - mean) * inverse * gamma[i] + beta[i];
}

void RtModel::embedBand (int band, const RtStepContext&)
{
    const auto b = at (band);
    const int width = bandWidths[b], start = bandStarts[b], n = 2 * channelCount * width;
    float* raw = bandInput.data() + b * at (bandInputStride);
    // The slot needs n + 2 floats, since two level features follow the normalised bins.
    float* normalised = bandNormInput.data() + b * at (bandInputStride);

    for (int row = 0; row < 2 * channelCount; ++row)
        std::copy_n (frameSpectrum.data() + at (row) * at (binCount) + at (start), width, raw + row * width);

    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += static_cast<double> (raw[i]) * static_cast<double> (raw[i]);
    const float meanSquare = static_cast<float> (squares / static_cast<double> (n));
    // Half the log of the mean square is the log of the RMS. The 1e-10 bounds silence at about
    // -11.5.
    const float level = 0.5f * std::log (meanSquare + 1e-10f);

    float change = 0.0f, deviation = 0.0f;
    // The norm below removes the band's loudness; these two features bring back how it moves. The
    // average is updated first: with levelSmoothing 0.1, an average of -4 and a level of -2 give
    // -3.8 and a deviation of 1.8. On the first frame both features stay 0.
    if (warm)
    {
        smoothedLevel[b] = (1.0f - levelSmoothing) * smoothedLevel[b] + levelSmoothing * level;
        change = level - lastLevel[b];
        deviation = level - smoothedLevel[b];
    }
    else
    {
        smoothedLevel[b] = level;
    }
    lastLevel[b] = level;

    rtLayerNorm (raw, n, bandNorms[b].first, bandNorms[b].second, normalised);
    normalised[n] = change;
    normalised[n + 1] = deviation;

    layerProduct (bandInputLinears[b], 1, normalised, x.data() + b * at (modelWidth), false);
}

// A qkv row holds modelWidth floats each of queries, keys and values, with a head's share at head
// * headWidth in each. Every band's query is scored against every band's key, and the softmaxed
// rows mix the values into this head's columns of attn.
void RtModel::bandAttentionHead (int head, const RtStepContext& context)
{
    const int B = bandCount, D = modelWidth, d = headWidth;
    const float* q = qkv.data() + at (head * d);
    float* S = scores.data() + at (head) * at (B) * at (B);
    rtAttnGemm (true, B, B, d, q, 3 * D, context.scale, q + D, 3 * D, S, B);
    rtSoftmaxRows (S, B, B, B);
    rtAttnGemm (false, B, d, B, S, B, 1.0f, q + 2 * D, 3 * D, attn.data() + at (head * d), D);
}

// Lets one band attend to its own past frames and the current one: a first pass rotates and
// scores, a second mixes values and stores this frame's key and value. Cached keys keep their own
// frame's rotation, so scores reflect the distance between frames and the ring's slot order
// doesn't matter.
void RtModel::timeAttention (int band, const RtStepContext& context)
{
    const int D = modelWidth, d = headWidth, H = headCount, T = timeContext;
    // Key rows are padded to whole groups of 32 for cacheScores: cap 40 gives 64.
    const int cap = T - 1, padded = (cap + 31) / 32 * 32;
    auto& cache = *context.cache;
    const int n = cache.fillCount, pos = cache.writePosition;
    float* row = qkv.data() + at (band) * at (3 * D);
    float* bandScores = scores.data() + at (band) * at (H) * at (T);

    const auto keyFloats = at (d) * at (padded), valueFloats = at (cap) * at (d);
    const float* bandKeys = cache.keys.data() + at (band * H) * keyFloats;
    const float* bandValues = cache.values.data() + at (band * H) * valueFloats;
    if (n > 0)
        prefetchBlock (bandKeys, keyFloats);

    for (int h = 0; h < H; ++h)
    {
        if (n > 0)
            prefetchBlock (h + 1 < H ? bandKeys + at (h + 1) * keyFloats : bandValues, h + 1 < H ? keyFloats : valueFloats);
        float* q = row + h * d;
        float* k = row + D + h * d;
        rotate (q, d, context.cosines, context.sines);
        rotate (k, d, context.cosines, context.sines);

        float* headScores = bandScores + h * T;
        const float* keys = bandKeys + at (h) * keyFloats;
        if (n > 0)
            cacheScores (q, keys, d, padded, n, headScores, context.scale);
        // The current frame's own score goes last, at index n, which is at most timeContext - 1
        // and so fits the row.
        headScores[n] = context.scale * dot (q, k, d);
    }

    rtSoftmaxRows (bandScores, H, n + 1, T);

    for (int h = 0; h < H; ++h)
    {
        const auto slotBase = at (band * H + h);
        const float* k = row + D + h * d;
        const float* v = row + 2 * D + h * d;
        float* values = cache.values.data() + slotBase * at (cap) * at (d);
        if (n > 0 && h + 1 < H)
            prefetchBlock (bandValues + at (h + 1) * valueFloats, valueFloats);
        // The mix must come before the store: in a full ring slot pos still holds the oldest
        // frame, which takes part in this mix. With timeContext 5, frame 10 mixes frames 6 to 9
        // with itself and then overwrites 6.
        cacheMix (bandScores + h * T, n, values, v, d, attn.data() + at (band) * at (D) + at (h * d));

        if (cap < 1)
            continue;
        float* keys = cache.keys.data() + slotBase * at (d) * at (padded);
        // A key is spread down column pos, one component per row, as cacheScores reads it.
        for (int i = 0; i < d; ++i)
            keys[at (i) * at (padded) + at (pos)] = k[i];
        std::copy_n (v, d, values + at (pos) * at (d));
    }
}

void RtModel::bandHead (int band, const RtStepContext&)
{
    const auto b = at (band);
    float* features = binFeat.data() + at (bandStarts[b]) * at (binFeatures);
    // attn holds the activated tokens from headInput here, not attention results.
    layerProduct (bandOutputLinears[b], 1, attn.data() + b * at (modelWidth), features, true);
}

void RtModel::binHeads (int block, const RtStepContext&)
{
    // The last block may be short: with blocks of 64 and 481 bins, block 7 would start at 448 and
    // have 33 rows.
    const int first = block * binBlock, rows = std::min (binBlock, binCount - first);
    const int E = binFeatures, coefficients = filterTaps * channelCount * 2;
    const float* features = binFeat.data() + at (first) * at (E);
    layerProduct (filterHead, rows, features, filterCoef.data() + at (first) * at (coefficients), false);
    layerProduct (gateHead, rows, features, gate.data() + first, false);
}

void RtModel::deepFilter (int block, const RtStepContext&)
{
    const int first = block * binBlock, last = std::min (first + binBlock, binCount);
    const int C = channelCount, F = binCount, R = historyLength, coefficients = filterTaps * C * 2;
    const auto spectrumFloats = at (2 * C) * at (F);

    // The sigmoid replaces the raw gate in place, so this may run only once per binHeads pass. A
    // raw 0 becomes 0.5.
    for (int f = first; f < last; ++f)
        gate[at (f)] = 1.0f / (1.0f + std::exp (-gate[at (f)]));

    // Tap by tap over the block's bins, so that the frame a tap reads is found once per block: each
    // bin still sums its taps in the same order.
    float sumReal[binBlock], sumImag[binBlock];
    for (int c = 0; c < C; ++c)
    {
        std::fill_n (sumReal, last - first, 0.0f);
        std::fill_n (sumImag, last - first, 0.0f);
        for (int q = 0; q < filterTaps; ++q)
        {
            // Tap 0 reads the frame being output and later taps older ones. The current frame is
            // not in the ring yet, hence the separate case. With a ring of 5, slot 1 and back 3,
            // -2 wraps to slot 3. The ring must hold at least filterTaps - 1 + lookaheadFrames
            // frames, or a tap would land on a newer one.
            const int back = q + lookaheadFrames;
            const float* spectrum = back == 0 ? frameSpectrum.data()
                                              : historyRing.data() + at (((historySlot - back) % R + R) % R) * spectrumFloats;
            const float* real = spectrum + at (2 * c) * at (F);
            const float* imag = real + F;
            for (int f = first; f < last; ++f)
            {
                const float* a = filterCoef.data() + at (f) * at (coefficients) + at ((q * C + c) * 2);
                sumReal[f - first] += a[0] * real[f] - a[1] * imag[f];
                sumImag[f - first] += a[0] * imag[f] + a[1] * real[f];
            }
        }

        float* outReal = outputSpectrum.data() + at (2 * c) * at (F);
        float* outImag = outReal + F;
        for (int f = first; f < last; ++f)
        {
            outReal[f] = gate[at (f)] * sumReal[f - first];
            outImag[f] = gate[at (f)] * sumImag[f - first];
        }
    }
}

void RtModel::linear (const RtLinear& layer, int rows, const float* in, int inStride, float* out, int outStride, bool gelu)
{
    const float* panels = rtIsa() == RtIsa::avx2 ? layer.packedPanels : nullptr;
    rtLinearParallel (pool, rows, layer.outCount, layer.inCount, in, inStride, layer.weights, layer.bias, out,
                      outStride, gelu, panels);
}

// y serves twice, first for the normalised input and then for the result, which is added to the
// untouched x.
void RtModel::feedForward (const float* gamma, const float* beta, const RtLinear& up, const RtLinear& down)
{
    const int B = bandCount, D = modelWidth, G = ffnFactor * D;
    for (int b = 0; b < B; ++b)
        rtLayerNorm (x.data() + at (b * D), D, gamma, beta, y.data() + at (b * D));
    linear (up, B, y.data(), D, hidden.data(), G, true);
    linear (down, B, hidden.data(), G, y.data(), D, false);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
}

} // namespace rev
