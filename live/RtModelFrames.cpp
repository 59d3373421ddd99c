/*
 * Turns a stream of stereo samples into filtered output, one hop at a time. For each frame whose
 * input has arrived, processFrames transforms it, runs the network, files its spectrum in the
 * history ring, then overlap-adds the filtered frame from lookaheadFrames back and releases the
 * finished samples. All state lives in RtModel and the order matters: the network reads the
 * history before the current frame joins it. Work split by band, head or bin block goes through
 * runStep, on the pool or the calling thread.
 */
#include "live/RtActivations.h"
#include "live/RtIsa.h"
#include "live/RtModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rev
{
namespace
{
    std::size_t at (int64_t a) { return static_cast<std::size_t> (a); }

    // One batch of tasks, handed to the pool as a void pointer. With a null order task i works on
    // item i, otherwise on order[i].
    struct StepJob
    {
        RtModel* model;
        RtModel::Step step;
        const RtStepContext* context;
        const int* order;
    };

    void runStepTask (void* job, int index)
    {
        const auto& j = *static_cast<const StepJob*> (job);
        (j.model->*j.step) (j.order != nullptr ? j.order[index] : index, *j.context);
    }

    void addScaled (std::vector<float>& values, const float* scaleRow, const float* shiftRow, int rows, int width)
    {
        for (int b = 0; b < rows; ++b)
        {
            float* token = values.data() + at (b) * at (width);
            for (int j = 0; j < width; ++j)
                token[j] = (1.0f + scaleRow[j]) * token[j] + shiftRow[j];
        }
    }

    void addInto (std::vector<float>& x, const std::vector<float>& y)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
    }

    /** Grows the accumulators and the window-square sum with zeros until they hold sample `last`. */
    void reachSample (RtModel& m, int64_t last)
    {
        // last must not lie before accumulatorBase - 1, or the cast turns a negative count into a
        // huge size; both callers return before that can happen.
        const auto needed = at (last - m.accumulatorBase + 1);
        if (m.windowSquareSum.size() >= needed)
            return;
        m.overlapAdd[0].resize (needed, 0.0f);
        m.overlapAdd[1].resize (needed, 0.0f);
        m.windowSquareSum.resize (needed, 0.0f);
    }

    void analyse (RtModel& m, int64_t frame)
    {
        const int N = m.fftSize, F = m.binCount;
        const int64_t first = frame * m.hopSize - N / 2;
        const float scale = 1.0f / std::sqrt (static_cast<float> (N));

        for (int c = 0; c < 2; ++c)
        {
            for (int n = 0; n < N; ++n)
            {
                // Samples before the stream's start are mirrored around sample 0.
                const int64_t i = std::llabs (first + n);
                const bool held = i >= m.inputBase && i < m.inputTotal;
                m.frameBuffer[at (n)] = (held ? m.input[c][at (i - m.inputBase)] : 0.0f) * m.window[at (n)];
            }
            m.fftPlan->forward (m.frameBuffer.data(), m.binScratch.data());

            float* real = m.frameSpectrum.data() + at (2 * c) * at (F);
            float* imag = real + F;
            for (int k = 0; k < F; ++k)
            {
                real[k] = m.binScratch[at (k)].real() * scale;
                imag[k] = m.binScratch[at (k)].imag() * scale;
            }
            imag[0] = 0.0f;
            imag[F - 1] = 0.0f;
        }
    }

    void runLayer (RtModel& m, int l, const float* cosines, const float* sines)
    {
        const int B = m.bandCount, D = m.modelWidth;
        const auto& layer = m.layers[at (l)];
        auto& cache = m.timeCaches[at (l)];
        // Each layer owns four rows of modelWidth values: scale and shift ahead of band attention,
        // then scale and shift ahead of time attention.
        const float* modulation = m.modulation.data() + at (4 * l) * at (D);
        const float scale = 1.0f / std::sqrt (static_cast<float> (m.headWidth));
        const bool noWorkers = m.pool.workerCount() == 0;
        const RtStepContext context { &layer, &cache, cosines, sines, scale };

        if (m.strengthConditioned)
            addScaled (m.x, modulation, modulation + D, B, D);
        // The normalised copy goes to y, so x stays untouched as the residual to which the
        // attention result is added.
        for (int b = 0; b < B; ++b)
            rtLayerNorm (m.x.data() + at (b * D), D, layer.bandAttentionGamma, layer.bandAttentionBeta, m.y.data() + at (b * D));
        m.linear (layer.bandQkv, B, m.y.data(), D, m.qkv.data(), 3 * D, false);
        m.runStep (&RtModel::bandAttentionHead, m.headCount, noWorkers || m.headCount == 1, context);
        m.linear (layer.bandOut, B, m.attn.data(), D, m.y.data(), D, false);
        addInto (m.x, m.y);
        m.feedForward (layer.ff1Gamma, layer.ff1Beta, layer.ff1Up, layer.ff1Down);

        if (m.strengthConditioned)
            addScaled (m.x, modulation + 2 * D, modulation + 3 * D, B, D);
        for (int b = 0; b < B; ++b)
            rtLayerNorm (m.x.data() + at (b * D), D, layer.timeAttentionGamma, layer.timeAttentionBeta, m.y.data() + at (b * D));
        m.linear (layer.timeQkv, B, m.y.data(), D, m.qkv.data(), 3 * D, false);
        m.runStep (&RtModel::timeAttention, B, noWorkers || B == 1, context);
        // The ring moves on only after every band has run, since all timeAttention tasks read its
        // position and store to that slot. With timeContext 5 the position goes from 3 to 0 and
        // fillCount stays at 4; with timeContext 1 the modulo would divide by zero.
        if (const int cap = m.timeContext - 1; cap >= 1)
        {
            cache.writePosition = (cache.writePosition + 1) % cap;
            cache.fillCount = std::min (cap, cache.fillCount + 1);
        }
        m.linear (layer.timeOut, B, m.attn.data(), D, m.y.data(), D, false);
        addInto (m.x, m.y);
        m.feedForward (layer.ff2Gamma, layer.ff2Beta, layer.ff2Up, layer.ff2Down);
    }

    void headInput (RtModel& m)
    {
        const int B = m.bandCount, D = m.modelWidth, n = B * D;
        for (int b = 0; b < B; ++b)
            rtLayerNorm (m.x.data() + at (b * D), D, m.finalNormGamma, m.finalNormBeta, m.y.data() + at (b * D));
        // attn is reused to carry the activated tokens: bandHead reads its input there.
        std::copy (m.y.begin(), m.y.end(), m.attn.begin());
        rtGeluOnBackEnd (m.attn.data(), n, m.geluScratch.data());
    }

    void runNetwork (RtModel& m)
    {
        const bool noWorkers = m.pool.workerCount() == 0;
        const RtStepContext none;
        m.runStep (&RtModel::embedBand, m.bandCount, noWorkers || m.bandCount == 1, none, m.bandsWidestFirst.data());
        // Set only once embedBand has run for all bands, because the first frame must find it
        // false to seed the levels.
        m.warm = true;

        // The rotary angles grow without bound with the frame counter, so they are formed in double.
        float cosines[64], sines[64];
        // The arrays hold 64 angles, so headWidth must not exceed 128.
        for (int i = 0; i < m.headWidth / 2; ++i)
        {
            const double angle = static_cast<double> (m.ropeInvFreq[at (i)]) * static_cast<double> (m.frameCounter);
            cosines[i] = static_cast<float> (std::cos (angle));
            sines[i] = static_cast<float> (std::sin (angle));
        }
        for (int l = 0; l < m.layerCount; ++l)
            runLayer (m, l, cosines, sines);

        headInput (m);
        m.runStep (&RtModel::bandHead, m.bandCount, noWorkers || m.bandCount == 1, none, m.bandsWidestFirst.data());
        const bool fewBins = noWorkers || m.binCount < RtModel::binBlock + 1;
        // The bands' features must be complete before this, as a bin block may span several bands;
        // deepFilter in turn needs the coefficients and gates written here.
        m.runStep (&RtModel::binHeads, m.binBlockCount(), fewBins, none);
        m.runStep (&RtModel::deepFilter, m.binBlockCount(), fewBins, none);
    }

    void remember (RtModel& m)
    {
        if (m.historyLength >= 1)
        {
            // In a full ring this overwrites the oldest frame. deepFilter counts back from
            // historySlot, so one step back is the frame stored here once the slot has moved on.
            std::copy (m.frameSpectrum.begin(), m.frameSpectrum.end(),
                       m.historyRing.begin() + static_cast<std::ptrdiff_t> (at (m.historySlot) * m.frameSpectrum.size()));
            m.historySlot = (m.historySlot + 1) % m.historyLength;
        }
        ++m.frameCounter;
    }

    /** Overlap-adds output frame g, the filtered spectrum of the frame L hops back. */
    void synthesise (RtModel& m, int64_t g)
    {
        const int N = m.fftSize, F = m.binCount;
        const int64_t start = g * m.hopSize - N / 2;
        // Samples before accumulatorBase are skipped, whether they precede the stream or were
        // already output. With fftSize 8, hopSize 2 and base 0, frame 0 starts at -4 and skips 4.
        const int64_t skip = std::max<int64_t> (0, m.accumulatorBase - start);
        if (skip >= N)
            return;

        reachSample (m, start + N - 1);
        const float scale = 1.0f / std::sqrt (static_cast<float> (N));
        const auto offset = start - m.accumulatorBase;

        for (int c = 0; c < 2; ++c)
        {
            const float* real = m.outputSpectrum.data() + at (2 * c) * at (F);
            const float* imag = real + F;
            for (int k = 0; k < F; ++k)
                m.binScratch[at (k)] = { real[k], imag[k] };
            m.fftPlan->inverse (m.binScratch.data(), m.timeBuffer.data(), scale);

            float* accumulator = m.overlapAdd[c].data();
            for (int64_t n = skip; n < N; ++n)
                accumulator[at (offset + n)] += m.timeBuffer[at (n)] * m.window[at (n)];
        }
        for (int64_t n = skip; n < N; ++n)
            m.windowSquareSum[at (offset + n)] += m.windowSquared[at (n)];
    }

    /** Moves the samples no later frame reaches from the accumulators to the output. */
    void finish (RtModel& m, int64_t g)
    {
        // Frame g + 1 starts here, so earlier samples can't change any more. With fftSize 8 and
        // hopSize 2, frames 0 and 1 give -2 and 0 and release nothing; frame 2 gives 2 and
        // releases two samples.
        const int64_t end = (g + 1) * m.hopSize - m.fftSize / 2;
        if (m.outputProduced >= end)
            return;

        reachSample (m, end - 1);
        const auto count = end - m.outputProduced;
        for (int c = 0; c < 2; ++c)
            for (int64_t i = 0; i < count; ++i)
            {
                // Dividing by the summed squared windows undoes the windowing done in both analyse
                // and synthesise; where hardly any window reaches, zero is written instead of a
                // huge quotient.
                const float weight = m.windowSquareSum[at (i)];
                m.output[c].push_back (weight > 1e-8f ? m.overlapAdd[c][at (i)] / weight : 0.0f);
            }

        m.outputProduced = end;
        const auto finished = static_cast<std::ptrdiff_t> (count);
        for (auto* values : { &m.overlapAdd[0], &m.overlapAdd[1], &m.windowSquareSum })
            values->erase (values->begin(), values->begin() + finished);
        m.accumulatorBase = m.outputProduced;
    }

    void dropConsumedInput (RtModel& m)
    {
        // The next frame begins at this sample. Mirrored reads occur only while that start is
        // negative, and then the base stays 0.
        const int64_t base = std::max<int64_t> (0, m.framesDone * m.hopSize - m.fftSize / 2);
        if (m.inputBase >= base)
            return;
        const auto dropped = static_cast<std::ptrdiff_t> (base - m.inputBase);
        for (auto& values : m.input)
            values.erase (values.begin(), values.begin() + dropped);
        m.inputBase = base;
    }
} // namespace

void RtModel::runStep (Step step, int tasks, bool alone, const RtStepContext& context, const int* order)
{
    StepJob job { this, step, &context, order };
    if (alone)
    {
        for (int i = 0; i < tasks; ++i)
            runStepTask (&job, i);
        return;
    }
    // job lives on this stack, so parallelFor has to finish every task before it returns.
    pool.parallelFor (tasks, runStepTask, &job);
}

void RtModel::processFrames (const float* left, const float* right, int count)
{
    if (right == nullptr)
        right = left;
    if (count > 0)
    {
        input[0].insert (input[0].end(), left, left + count);
        input[1].insert (input[1].end(), right, right + count);
        inputTotal += count;
    }

    // A frame is centred on framesDone * hopSize and waits for fftSize / 2 samples from there.
    // With fftSize 8 and hopSize 2, frames run once 4, 6 and 8 samples have arrived; one call may
    // run none or several.
    while (inputTotal >= framesDone * hopSize + fftSize / 2)
    {
        const int64_t frame = framesDone;
        analyse (*this, frame);
        runNetwork (*this);
        remember (*this);

        // The first lookaheadFrames frames only fill the history and caches, since the frame they
        // would output lies before the stream.
        if (const int64_t g = frame - lookaheadFrames; g >= 0)
        {
            synthesise (*this, g);
            finish (*this, g);
        }

        framesDone = frame + 1;
        dropConsumedInput (*this);
    }
}

} // namespace rev
