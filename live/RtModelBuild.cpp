/*
 * Turns a parsed model file into a model that can run. The shape attributes are read and checked
 * first, because the band list, the tensor dimensions and the buffer sizes are all derived from
 * them. The weights stay in the parsed model and the layers only point to them, while the working
 * buffers are allocated here. Any mismatch ends the build with an exception. The last steps fit
 * the worker pool to the thread count, set the strength and reset the stream.
 */
#include "live/RtIsa.h"
#include "live/RtModel.h"
#include "live/RtPackedWeightCache.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace rev
{
namespace
{
    [[noreturn]] void unsupportedShape (const std::string& name)
    {
        throw std::runtime_error ("unsupported realtime model shape in " + name);
    }

    void readShape (RtModel& m, const rvb::Model& parsed)
    {
        m.fftSize = parsed.attributeInt (7, 4096);
        m.hopSize = parsed.attributeInt (8, 1024);
        m.channelCount = parsed.attributeInt (17, 2);
        m.modelWidth = parsed.attributeInt (3, 256);
        m.layerCount = parsed.attributeInt (4, 10);
        m.headCount = parsed.attributeInt (5, 8);
        m.ffnFactor = parsed.attributeInt (18, 4);
        m.timeContext = parsed.attributeInt (19, 32);
        m.lookaheadFrames = parsed.attributeInt (20, 4);
        m.filterTaps = parsed.attributeInt (21, 5);
        m.binFeatures = parsed.attributeInt (22, 24);
        m.conditionWidth = parsed.attributeInt (23, 64);
        m.levelSmoothing = static_cast<float> (rtAttributeReal (parsed, 24, 0.03));
        m.strengthConditioned = parsed.attributeInt (25, 1) != 0;
    }

    // Checked before anything is derived from the shape: a head count of 0 would divide by zero, and
    // sizes of 0 or below (or an odd FFT size, which the spectrum layout cannot hold) would make
    // buffers the processing cannot use.
    void checkShape (RtModel& m, const std::string& name)
    {
        if (m.channelCount != 2 || m.headCount < 1 || m.timeContext < 1 || m.filterTaps < 1 || m.lookaheadFrames < 0)
            unsupportedShape (name);
        if (m.fftSize <= 0 || m.fftSize % 2 != 0 || m.hopSize <= 0 || m.modelWidth <= 0 || m.layerCount <= 0
            || m.ffnFactor <= 0 || m.binFeatures <= 0 || m.conditionWidth <= 0)
            unsupportedShape (name);

        // An FFT of 4096 gives 2049 bins, counting both the zero and the Nyquist bin.
        m.binCount = m.fftSize / 2 + 1;
        m.headWidth = m.modelWidth / m.headCount;
        // The heads must divide the width exactly: 260 over 8 heads gives a headWidth of 32, and 8
        // · 32 = 256 fails the test. The headWidth must be even because the rotary frequencies
        // number half of it.
        if (m.headWidth > 128 || m.headCount * m.headWidth != m.modelWidth || m.headWidth % 2 != 0)
            unsupportedShape (name);
    }

    void readStrengths (RtModel& m, const rvb::Model& parsed)
    {
        m.strengths["low"] = static_cast<float> (rtAttributeReal (parsed, 14, 0.3));
        m.strengths["medium"] = static_cast<float> (rtAttributeReal (parsed, 15, 0.4));
        m.strengths["high"] = static_cast<float> (rtAttributeReal (parsed, 16, 1.0));
        const auto xhigh = parsed.attributes.find (28);
        if (xhigh != parsed.attributes.end() && ! xhigh->second.empty())
            m.strengths["xhigh"] = std::stof (xhigh->second);
        else
            m.strengths.erase ("xhigh");
    }

    void readBands (RtModel& m, const rvb::Model& parsed, const std::string& name)
    {
        m.bandWidths.clear();
        m.bandStarts.clear();
        const auto text = parsed.attributes.count (27) ? parsed.attributes.at (27) : std::string();

        std::size_t start = 0;
        // Splits at commas and skips empty pieces, so "4,,8" gives 4 and 8. After the last piece
        // comma equals the text size and start moves one past it, which ends the loop; an empty
        // text yields no bands and is refused below.
        while (start <= text.size())
        {
            const auto comma = std::min (text.find (',', start), text.size());
            const auto piece = text.substr (start, comma - start);
            if (! piece.empty())
                m.bandWidths.push_back (std::stoi (piece));
            start = comma + 1;
        }

        // Each band starts at the sum of the widths before it: widths 4, 8, 8 start at 0, 4 and
        // 12.
        int sum = 0;
        bool positive = true;
        for (const int width : m.bandWidths)
        {
            m.bandStarts.push_back (sum);
            sum += width;
            // Checked apart from the sum, since a negative width could be offset by a larger one
            // and still give the right total.
            positive = positive && width > 0;
        }
        m.bandCount = static_cast<int> (m.bandWidths.size());
        if (m.bandCount < 1 || sum != m.binCount || ! positive)
            throw std::runtime_error ("the bands don't cover the spectrum in " + name);

        // Widths 4, 9, 9 give the order 1, 2, 0; the stable sort keeps bands of equal width in
        // index order.
        m.bandsWidestFirst.resize (m.bandWidths.size());
        std::iota (m.bandsWidestFirst.begin(), m.bandsWidestFirst.end(), 0);
        std::stable_sort (m.bandsWidestFirst.begin(), m.bandsWidestFirst.end(),
                          [&m] (int a, int b) { return m.bandWidths[static_cast<std::size_t> (a)] > m.bandWidths[static_cast<std::size_t> (b)]; });
    }

    void readTensors (RtModel& m, const rvb::Model& parsed)
    {
        const int C = m.channelCount, D = m.modelWidth, G = m.ffnFactor * D, E = m.binFeatures;
        // The lists are filled by appending, so entries pointing into the previous model must go
        // first. Clearing modulationLinears here also covers readHeads, which appends to it.
        m.bandNorms.clear();
        m.bandInputLinears.clear();
        m.bandOutputLinears.clear();
        m.layers.clear();
        m.modulationLinears.clear();

        for (int b = 0; b < m.bandCount; ++b)
        {
            // The norm covers 2·C·width features, but the band's input layer takes two more
            // values, hence features + 2.
            const int features = 2 * C * m.bandWidths[static_cast<std::size_t> (b)];
            const auto base = static_cast<uint32_t> (0x1020000 + 8 * b);
            m.bandNorms.emplace_back (rtTensor (parsed, base, { features }), rtTensor (parsed, base + 1, { features }));
            m.bandInputLinears.push_back (loadRtLinear (parsed, base + 2, D, features + 2));
            // Ids advance by two per band because a dense layer takes one id for its weights and
            // the next for its bias.
            m.bandOutputLinears.push_back (loadRtLinear (parsed, static_cast<uint32_t> (0x1030000 + 2 * b),
                                                         E * m.bandWidths[static_cast<std::size_t> (b)], D));
        }

        for (int l = 0; l < m.layerCount; ++l)
        {
            // Each layer has a block of 64 ids and uses the first 24: eight norm vectors, then
            // eight dense layers of two tensors each. Layer 2 starts at 0x1010080.
            const auto base = static_cast<uint32_t> (0x1010000 + 64 * l);
            RtLayer layer;
            // norms() returns the addresses of this layer's own pointers, so the loop fills
            // `layer` itself. Its order fixes which id goes to which vector and must not change
            // without the file format.
            const auto norms = layer.norms();
            for (uint32_t k = 0; k < 8; ++k)
                *norms[k] = rtTensor (parsed, base + k, { D });
            layer.bandQkv = loadRtLinear (parsed, base + 8, 3 * D, D);
            layer.bandOut = loadRtLinear (parsed, base + 10, D, D);
            layer.ff1Up = loadRtLinear (parsed, base + 12, G, D);
            layer.ff1Down = loadRtLinear (parsed, base + 14, D, G);
            layer.timeQkv = loadRtLinear (parsed, base + 16, 3 * D, D);
            layer.timeOut = loadRtLinear (parsed, base + 18, D, D);
            layer.ff2Up = loadRtLinear (parsed, base + 20, G, D);
            layer.ff2Down = loadRtLinear (parsed, base + 22, D, G);
            m.layers.push_back (layer);
        }
    }

    void readHeads (RtModel& m, const rvb::Model& parsed)
    {
        const int C = m.channelCount, D = m.modelWidth, E = m.binFeatures, P = m.filterTaps;
        m.finalNormGamma = rtTensor (parsed, 0x1000030, { D });
        m.finalNormBeta = rtTensor (parsed, 0x1000031, { D });
        m.filterHead = loadRtLinear (parsed, 0x1000010, P * C * 2, E);
        m.gateHead = loadRtLinear (parsed, 0x1000012, 1, E);
        // Cleared even when the model takes no strength, so that no pointer into an earlier
        // model's payload remains.
        m.conditionLinear = {};
        if (! m.strengthConditioned)
            return;
        // The input count of 4 matches the four terms setStrength computes with a fixed row step
        // of 4.
        m.conditionLinear = loadRtLinear (parsed, 0x1000020, m.conditionWidth, 4);
        for (int i = 0; i < 2 * m.layerCount; ++i)
            m.modulationLinears.push_back (loadRtLinear (parsed, static_cast<uint32_t> (0x1000100 + 2 * i), 2 * D, m.conditionWidth));
    }

    std::vector<float> zeros (std::size_t count)
    {
        return std::vector<float> (count, 0.0f);
    }

    // Needs the checked shape and the band list. Sizes are computed in std::size_t, so the
    // products are not limited to the range of int.
    void makeBuffers (RtModel& m)
    {
        const auto B = static_cast<std::size_t> (m.bandCount), D = static_cast<std::size_t> (m.modelWidth);
        const auto G = static_cast<std::size_t> (m.ffnFactor) * D, H = static_cast<std::size_t> (m.headCount);
        const auto F = static_cast<std::size_t> (m.binCount), E = static_cast<std::size_t> (m.binFeatures);
        const auto T = static_cast<std::size_t> (m.timeContext), N = static_cast<std::size_t> (m.fftSize);
        const auto C = static_cast<std::size_t> (m.channelCount), P = static_cast<std::size_t> (m.filterTaps);

        int widest = 0;
        for (const int width : m.bandWidths)
            widest = std::max (widest, 2 * m.channelCount * width + 2);
        // Every band gets the same stride, the widest input rounded up to a multiple of 16 floats:
        // a widest band of 100 bins in two channels needs 402 values and gets 416.
        m.bandInputStride = (widest + 15) / 16 * 16;

        const auto stride = static_cast<std::size_t> (m.bandInputStride);
        m.bandInput = zeros (B * stride);
        m.bandNormInput = zeros (B * stride);
        m.x = zeros (B * D);
        m.y = zeros (B * D);
        m.qkv = zeros (B * 3 * D);
        m.attn = zeros (B * D);
        m.hidden = zeros (B * G);
        // Sized for the larger of two score layouts, B or T columns for each head and band, so one
        // buffer can hold either.
        m.scores = zeros (std::max (H * B * B, H * B * T));
        m.modulation = zeros (4 * static_cast<std::size_t> (m.layerCount) * D);
        m.geluScratch = zeros (2 * std::max (E * F, G * B));
        m.binFeat = zeros (F * E);
        m.filterCoef = zeros (F * P * C * 2);
        m.gate = zeros (F);
        m.conditionHidden = zeros (static_cast<std::size_t> (m.conditionWidth));

        m.ropeInvFreq.resize (static_cast<std::size_t> (m.headWidth / 2));
        // The frequencies fall geometrically from 1: with a headWidth of 32, entry 0 is 1 and
        // entry 8 is 10000^-0.5 = 0.01.
        for (int i = 0; i < m.headWidth / 2; ++i)
            m.ropeInvFreq[static_cast<std::size_t> (i)] = 1.0f / std::pow (10000.0f, static_cast<float> (2 * i) / static_cast<float> (m.headWidth));

        // reset() sizes the history ring from this, so it must be set before. A lookahead of 4
        // with 5 taps gives 8 slots.
        m.historyLength = m.lookaheadFrames + m.filterTaps - 1;

        m.window.resize (N);
        m.windowSquared.resize (N);
        for (std::size_t n = 0; n < N; ++n)
        {
            // A periodic Hann window, dividing by N and not N - 1: N = 4 gives 0, 0.5, 1, 0.5, and
            // copies shifted by N/2 add up to 1.
            m.window[n] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (n) / static_cast<double> (N)));
            m.windowSquared[n] = m.window[n] * m.window[n];
        }

        m.frameBuffer = zeros (N);
        m.timeBuffer = zeros (N);
        m.frameSpectrum = zeros (2 * C * F);
        m.outputSpectrum = zeros (2 * C * F);
        m.binScratch.assign (F, {});
        auto plan = std::make_unique<rvb::RealFft>();
        plan->reset (m.fftSize);
        m.fftPlan = std::move (plan);
    }
} // namespace

const float* rtTensor (const rvb::Model& parsed, uint32_t id, const std::vector<int64_t>& dims)
{
    return parsed.checkedTensor (id, dims).data;
}

RtLinear loadRtLinear (const rvb::Model& parsed, uint32_t id, int out, int in)
{
    RtLinear linear;
    linear.weights = rtTensor (parsed, id, { out, in });
    linear.bias = rtTensor (parsed, id + 1, { out });
    linear.outCount = out;
    linear.inCount = in;
    return linear;
}

double rtAttributeReal (const rvb::Model& parsed, uint32_t key, double fallback)
{
    const auto found = parsed.attributes.find (key);
    if (found == parsed.attributes.end() || found->second.empty())
        return fallback;
    return std::stod (found->second);
}

void buildRtModel (RtModel& m, std::unique_ptr<rvb::Model> parsed)
{
    // Ownership moves first, because the tensor pointers gathered below go into the payload of the
    // model held here.
    m.parsedModel = std::move (parsed);
    const auto& model = *m.parsedModel;
    const auto name = model.name;

    if (model.attributeInt (1, 0) != 3)
        throw std::runtime_error ("R701");

    // The order matters: checkShape derives the binCount that readBands compares with the band
    // sum, and readBands sets the bandCount and widths that readTensors needs for its dimensions.
    readShape (m, model);
    checkShape (m, name);
    readStrengths (m, model);
    readBands (m, model, name);
    readTensors (m, model);
    readHeads (m, model);

    // After every linear was read: packing reads their weights and sets their panels.
    m.packedWeights.reset();
    if (rtIsa() == RtIsa::avx2)
        m.packedWeights = rtPackedWeightCache (m);

    makeBuffers (m);

    // The calling thread counts as one, hence the + 1. A pool that already has the right size is
    // left alone.
    if (const int threads = rtThreadCount(); m.pool.workerCount() + 1 != threads)
        m.pool.resize (threads);

    // Comes after makeBuffers, as it writes into conditionHidden and modulation, which are
    // allocated there.
    m.setStrength (1.0f);
    m.reset();
}

} // namespace rev
