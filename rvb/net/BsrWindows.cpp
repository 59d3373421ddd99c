/*
 * Turns windows of stereo samples into network inputs, and the network's outputs back into
 * samples. A window is normalised, transformed to spectra and packed band by band into the host
 * inputs; after the run the outputs are read back as complex masks, multiplied onto the kept
 * spectra and transformed back. The WindowBatch carries state between the stages: applyMasks needs
 * the scale and spectra left by prepareInputs and the masks left by fetchOutputs, so the three
 * must run in that order on the same batch. The demix calls go through WindowLoops, which calls
 * back into runWindows, where a WindowRunner drives the stages.
 */
#include "rvb/net/BsrImpl.h"

#include "rvb/net/WindowLoops.h"

#include <algorithm>
#include <cmath>

namespace rvb
{

namespace
{
    /** The runner's view of a built network. */
    class NetworkSteps final : public WindowRunner::Steps
    {
    public:
        explicit NetworkSteps (Bsr::Impl& network) : impl (network) {}

        void prepareInputs (WindowBatch& batch) override { impl.prepareInputs (batch); }
        void uploadInputs() override { impl.uploadInputs(); }
        bool startCompute() override { return impl.startCompute(); }
        void waitCompute() override { impl.waitCompute(); }
        void fetchOutputs (WindowBatch& batch) override { impl.fetchOutputs (batch); }
        void applyMasks (WindowBatch& batch) override { impl.applyMasks (batch); }
        void settleDevice() noexcept override { impl.settleDevice(); }
        bool startReturnsWhenDone() const override { return ! impl.onGpu; }
        [[noreturn]] void fail (const std::string& message) override { impl.fail (message); }

    private:
        // A reference, so the network must outlive this adapter; runWindows keeps the adapter on
        // its stack for a single run.
        Bsr::Impl& impl;
    };
} // namespace

// Overwrites the batch's own samples with their scaled values, so a batch can't be prepared twice
// from the same samples.
void Bsr::Impl::prepareInputs (WindowBatch& batch)
{
    // Slots of a batch that holds fewer windows than a run takes, and the padding features past a
    // band's width, must stay 0.
    for (auto& host : hostInputs)
    {
        if (half)
            std::fill (host.f16.begin(), host.f16.end(), ggml_fp32_to_fp16 (0.0f));
        else
            std::fill (host.f32.begin(), host.f32.end(), 0.0f);
    }

    const int64_t t = frames;
    const auto c = static_cast<size_t> (chunk);
    // Grown but not shrunk, so the spectrum buffers of earlier batches are reused.
    if (batch.spectra.size() < batch.indices.size())
        batch.spectra.resize (batch.indices.size());
    std::vector<float> features;
    for (size_t s = 0; s < batch.indices.size(); ++s)
    {
        auto& left = batch.left[s];
        auto& right = batch.right[s];
        auto& spectra = batch.spectra[s];

        double power = 0.0;
        for (size_t i = 0; i < c; ++i)
            power += static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i];
        // The root mean square over both channels together, which keeps the balance between left
        // and right. With 0.5 in every sample, power is 0.5 * c, the mean 0.25 and the scale 0.5,
        // so the samples become 1. The floor keeps a silent window from dividing by zero.
        const float scale = std::max (1e-5f, static_cast<float> (std::sqrt (power / (2.0 * static_cast<double> (c)))));
        spectra.scale = scale;
        // The window's own samples are not needed after this, so they are scaled where they are.
        for (size_t i = 0; i < c; ++i)
        {
            left[i] /= scale;
            right[i] /= scale;
        }
        spectra.left.resize (static_cast<size_t> (t * stft.bins));
        spectra.right.resize (spectra.left.size());
        stft.forward (left.data(), chunk, spectra.left.data());
        stft.forward (right.data(), chunk, spectra.right.data());

        for (const auto& band : bands)
        {
            const auto& group = bandGroups[static_cast<size_t> (band.group)];
            auto& host = hostInputs[static_cast<size_t> (band.group)];
            features.resize (static_cast<size_t> (band.width));
            const float gain = std::sqrt (static_cast<float> (band.width));
            for (int64_t frame = 0; frame < t; ++frame)
            {
                double norm2 = 0.0;
                for (int i = 0; i < band.bins; ++i)
                {
                    // Spectra are stored bin by bin, with the t frames of one bin side by side.
                    const auto at = static_cast<size_t> ((band.firstBin + i) * t + frame);
                    const std::complex<float> l = spectra.left[at], r = spectra.right[at];
                    // Four features a bin, so band.width must be at least 4 * band.bins.
                    // applyMasks reads its masks in the same left, right, real, imaginary order.
                    float* v = features.data() + 4 * i;
                    v[0] = l.real();
                    v[1] = l.imag();
                    v[2] = r.real();
                    v[3] = r.imag();
                    for (int k = 0; k < 4; ++k)
                        norm2 += static_cast<double> (v[k]) * v[k];
                }
                // Brings each frame of a band to a mean square of 1 over its width. For width 4
                // and features 3, 4, 0, 0 the norm is 5, the gain 2 and the factor 0.4, giving
                // 1.2, 1.6, 0, 0. An all-zero frame stays zero thanks to the floor.
                const float factor = gain / std::max (1e-12f, static_cast<float> (std::sqrt (norm2)));
                // Rows are ordered by window, then slot, then frame. With 3 bands in the group and
                // t = 10, window 2, slot 1, frame 4 is row (2 * 3 + 1) * 10 + 4 = 74.
                const auto base = static_cast<size_t> (((static_cast<int64_t> (s) * group.count + band.slot) * t + frame)
                                                       * group.paddedWidth);
                if (half)
                    for (int f = 0; f < band.width; ++f)
                        host.f16[base + static_cast<size_t> (f)] = ggml_fp32_to_fp16 (features[static_cast<size_t> (f)] * factor);
                else
                    for (int f = 0; f < band.width; ++f)
                        host.f32[base + static_cast<size_t> (f)] = features[static_cast<size_t> (f)] * factor;
            }
        }
    }
}

void Bsr::Impl::fetchOutputs (WindowBatch& batch)
{
    // Indexed by output, then by band group, as applyMasks looks them up.
    batch.outputs.resize (outputs.size());
    for (size_t e = 0; e < outputs.size(); ++e)
    {
        batch.outputs[e].resize (outputs[e].size());
        for (size_t g = 0; g < outputs[e].size(); ++g)
            readOutput (outputs[e][g], batch.outputs[e][g]);
    }
}

void Bsr::Impl::applyMasks (WindowBatch& batch)
{
    const int64_t t = frames;
    const auto c = static_cast<size_t> (chunk);
    // May stay longer than the batch, so entries past indices.size() can be left from an earlier
    // one and must not be taken as results.
    batch.results.resize (std::max (batch.results.size(), batch.indices.size()));
    // One scratch spectrum, refilled for each channel of each output.
    batch.masked.resize (static_cast<size_t> (t * stft.bins));
    auto* masked = batch.masked.data();

    for (size_t s = 0; s < batch.indices.size(); ++s)
    {
        const auto& spectra = batch.spectra[s];
        auto& results = batch.results[s];
        results.resize (static_cast<size_t> (outputCount));
        for (size_t e = 0; e < results.size(); ++e)
        {
            // The left channel fills the first c samples, the right channel the next c.
            results[e].resize (2 * c);
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto* x = (channel == 0 ? spectra.left : spectra.right).data();
                // Every bin is written: the bands tile the spectrum.
                for (const auto& band : bands)
                {
                    const auto& group = bandGroups[static_cast<size_t> (band.group)];
                    const float* mask = batch.outputs[e][static_cast<size_t> (band.group)].data();
                    for (int64_t frame = 0; frame < t; ++frame)
                    {
                        // The same row order as the inputs, but rows here are group.width long,
                        // not paddedWidth. The channel offset skips the left pair: for the right
                        // channel, bin 3 reads values 2 + 12 = 14 and 15 of the row.
                        const float* m = mask + ((static_cast<int64_t> (s) * group.count + band.slot) * t + frame) * group.width
                                       + 2 * channel;
                        for (int i = 0; i < band.bins; ++i)
                        {
                            const auto at = static_cast<size_t> ((band.firstBin + i) * t + frame);
                            const float re = m[4 * i], im = m[4 * i + 1];
                            masked[at] = { x[at].real() * re - x[at].imag() * im, x[at].real() * im + x[at].imag() * re };
                        }
                    }
                }
                // Must follow the band loop, which may have written bin 0 as well. As bins are
                // stored one after another, bin 0 is the first t values.
                std::fill (masked, masked + t, std::complex<float> (0.0f, 0.0f));  // the DC bin of every frame

                float* out = results[e].data() + static_cast<size_t> (channel) * c;
                stft.inverse (masked, t, out);
                // Undoes the division in prepareInputs, so the result is back at the window's
                // original level.
                for (size_t i = 0; i < c; ++i)
                    out[i] *= spectra.scale;
            }
        }
    }
}

void Bsr::Impl::runWindows (int64_t count, const WindowFeed& feed, const WindowTake& take)
{
    NetworkSteps steps (*this);
    WindowRunner (steps, { chunk, outputCount, windowsPerRun, skipQuiet }, skippedWindows).run (count, feed, take);
}

namespace
{
    // The callback holds impl by reference, so the loops must not outlive it; the callers below
    // use the returned object within one expression.
    WindowLoops loopsOf (Bsr::Impl& impl)
    {
        return WindowLoops (impl.chunk, impl.outputCount,
                            [&impl] (int64_t count, const WindowFeed& feed, const WindowTake& take) {
                                impl.runWindows (count, feed, take);
                            },
                            impl.secondsPerWindow);
    }
} // namespace

std::vector<Stereo> Bsr::Impl::demixJoined (const Stereo& input, Join join, const Progress& progress)
{
    return loopsOf (*this).demixJoined (input, join, progress);
}

std::vector<Stereo> Bsr::Impl::demix (const Stereo& input, int batchSize, int overlap, const Progress& progress)
{
    return loopsOf (*this).demix (input, batchSize, overlap, progress);
}

std::vector<Stereo> Bsr::Impl::demixUnits (const Stereo& input, const std::vector<SoundUnit>& units, Join join,
                                           const Progress& progress)
{
    return loopsOf (*this).demixUnits (input, units, join, progress);
}

} // namespace rvb
