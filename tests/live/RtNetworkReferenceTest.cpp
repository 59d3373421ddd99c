// A plain double-precision evaluation of the Live network, written from its formulas without any
// of the kernels, beside the model's output spectra frame by frame.
#include "live/RtIsa.h"
#include "live/RtModel.h"
#include "tests/live/LiveModelFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

namespace
{
using Vector = std::vector<double>;
std::size_t at (int i) { return static_cast<std::size_t> (i); }

// GELU through a polynomial approximation of erf, which is good to about 1.5e-7. The polynomial
// holds for positive arguments only, so it gets |x| and copysign restores the sign. For x = 1 erf
// is about 0.6827 and the result 0.8413; for x = −1 the result is −0.1587.
double geluAbramowitzStegun (double x)
{
    const double a = std::fabs (x) / std::sqrt (2.0);
    const double t = 1.0 / (1.0 + 0.3275911 * a);
    const double poly = t * (0.2548296 + t * (-0.28449672 + t * (1.4214138 + t * (-1.4531521 + t * 1.0614054))));
    const double erf = std::copysign (1.0 - poly * std::exp (-a * a), x);
    return 0.5 * x * (1.0 + erf);
}

// Subtracting the largest score makes the biggest exponent 0, so exp can't overflow, and the
// quotients stay the same. The vector must not be empty.
void softmax (Vector& v)
{
    const double top = *std::max_element (v.begin(), v.end());
    double sum = 0.0;
    for (auto& e : v)
        sum += (e = std::exp (e - top));
    for (auto& e : v)
        e /= sum;
}

// Takes shapes, constants and weights from the model but none of its running state, and keeps its
// own levels, key and value caches, spectra and frame count. frame() therefore has to be called
// once per frame, in order from the first. The model is held by reference and has to outlive this
// object.
class ReferenceNetwork
{
public:
    explicit ReferenceNetwork (const rev::RtModel& m)
        : m (m), parsed (*m.parsedModel), D (m.modelWidth), H (m.headCount), d (m.headWidth), B (m.bandCount),
          F (m.binCount), E (m.binFeatures), C (2), caches (at (m.layerCount))
    {
        for (auto& layer : caches)
            layer.resize (at (B));
        // The table is made once, for strength 1. A model set to another strength would no longer
        // match.
        if (m.strengthConditioned)
            makeModulation (1.0);
    }

    /** The output spectrum (4 rows of F) of the next frame, from its input spectrum. */
    Vector frame (const Vector& spectrum)
    {
        spectra.push_back (spectrum);
        std::vector<Vector> x (at (B));
        for (int b = 0; b < B; ++b)
            x[at (b)] = embed (b, spectrum);
        // Set after the last band, not inside embed(): otherwise band 1 of the first frame would
        // be compared with a previous level that doesn't exist.
        warm = true;
        for (int l = 0; l < m.layerCount; ++l)
            layer (l, x);

        std::vector<Vector> features (at (F));
        // Each band fills the features of its own bins, E values per bin. The bands cover the
        // spectrum without overlap, so a bin ends up with exactly E values.
        for (int b = 0; b < B; ++b)
        {
            Vector head = norm (x[at (b)], 0x1000030);
            for (auto& v : head)
                v = geluAbramowitzStegun (v);
            const int width = m.bandWidths[at (b)];
            const Vector out = apply (static_cast<uint32_t> (0x1030000 + 2 * b), head, E * width);
            for (int i = 0; i < width; ++i)
                for (int e = 0; e < E; ++e)
                    features[at (m.bandStarts[at (b)] + i)].push_back (geluAbramowitzStegun (out[at (i * E + e)]));
        }
        // Raised after the layers, so the first frame is rotated by angle 0.
        ++frameCounter;
        return filter (features);
    }

private:
    const float* tensor (uint32_t id) const { return parsed.tensor (id).data; }

    // The weights are stored row by row, one row per output, with the bias under the next id. The
    // row length is taken from the input, so an input of the wrong size would read the wrong
    // weights.
    Vector apply (uint32_t id, const Vector& in, int outCount) const
    {
        const float* w = tensor (id);
        const float* bias = tensor (id + 1);
        Vector out (at (outCount));
        for (int j = 0; j < outCount; ++j)
        {
            double sum = bias[j];
            for (std::size_t k = 0; k < in.size(); ++k)
                sum += static_cast<double> (w[at (j) * in.size() + k]) * in[k];
            out[at (j)] = sum;
        }
        return out;
    }

    // The epsilon sits inside the root and keeps a constant input finite: the numerator is then 0
    // and the result is beta.
    Vector norm (const Vector& in, uint32_t gammaId) const
    {
        const float* gamma = tensor (gammaId);
        const float* beta = tensor (gammaId + 1);
        double mean = 0.0, variance = 0.0;
        for (double v : in)
            mean += v;
        mean /= static_cast<double> (in.size());
        for (double v : in)
            variance += (v - mean) * (v - mean);
        variance /= static_cast<double> (in.size());
        Vector out (in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = (in[i] - mean) / std::sqrt (variance + 1e-5) * gamma[i] + beta[i];
        return out;
    }

    void makeModulation (double strength)
    {
        const double s = std::sin (M_PI * strength), c = std::cos (M_PI * strength);
        Vector hiddenUnits (at (m.conditionWidth));
        for (int j = 0; j < m.conditionWidth; ++j)
        {
            const float* w = tensor (0x1000020) + 4 * j;
            const double v = w[0] * strength + tensor (0x1000021)[j] + w[1] * strength * strength + w[2] * s + w[3] * c;
            // The conditioning uses the exact erf, unlike the polynomial in the rest of the
            // network.
            hiddenUnits[at (j)] = 0.5 * v * (1.0 + std::erf (v / std::sqrt (2.0)));
        }
        for (int i = 0; i < 2 * m.layerCount; ++i)
            modulation.push_back (apply (static_cast<uint32_t> (0x1000100 + 2 * i), hiddenUnits, 2 * D));
    }

    Vector embed (int b, const Vector& spectrum)
    {
        const int width = m.bandWidths[at (b)], n = 2 * C * width;
        Vector raw;
        for (int row = 0; row < 2 * C; ++row)
            for (int i = 0; i < width; ++i)
                raw.push_back (spectrum[at (row * F + m.bandStarts[at (b)] + i)]);
        double squares = 0.0;
        for (double v : raw)
            squares += v * v;
        // Half the logarithm of the mean square is the logarithm of the RMS value: an RMS of 0.1
        // gives about −2.3. It is taken before the normalisation, which removes the loudness from
        // the vector.
        const double level = 0.5 * std::log (squares / n + 1e-10);

        auto& last = lastLevel[b];
        auto& smoothed = smoothedLevel[b];
        double change = 0.0, deviation = 0.0;
        // The order matters: the deviation needs the updated smoothed level, and the change needs
        // the last level before it is overwritten below.
        if (warm)
        {
            smoothed = (1.0 - m.levelSmoothing) * smoothed + m.levelSmoothing * level;
            change = level - last;
            deviation = level - smoothed;
        }
        else
        {
            smoothed = level;
        }
        last = level;

        Vector in = norm (raw, static_cast<uint32_t> (0x1020000 + 8 * b));
        in.push_back (change);
        in.push_back (deviation);
        return apply (static_cast<uint32_t> (0x1020002 + 8 * b), in, D);
    }

    void modulate (std::vector<Vector>& x, int row) const
    {
        if (! m.strengthConditioned)
            return;
        // Row numbers count scale and shift separately, so half of them is the table: layer 1
        // passes 4 and 6 and gets tables 2 and 3. The tokens themselves are changed, so the
        // residual sum carries the modulation too.
        const Vector& table = modulation[at (row / 2)];   // scale in the first D values, shift behind
        for (auto& token : x)
            for (int j = 0; j < D; ++j)
                token[at (j)] = (1.0 + table[at (j)]) * token[at (j)] + table[at (D + j)];
    }

    // Each token is handled alone: normalise, widen, GELU, narrow, and add the result to the token
    // as it was before the normalisation.
    void feedForward (std::vector<Vector>& x, uint32_t normId, uint32_t upId, uint32_t downId) const
    {
        for (auto& token : x)
        {
            Vector hiddenUnits = apply (upId, norm (token, normId), m.ffnFactor * D);
            for (auto& v : hiddenUnits)
                v = geluAbramowitzStegun (v);
            const Vector out = apply (downId, hiddenUnits, D);
            for (int j = 0; j < D; ++j)
                token[at (j)] += out[at (j)];
        }
    }

    // Each result holds query, key and value, D values each, and head h owns d values from h · d
    // within each third.
    std::vector<Vector> projections (const std::vector<Vector>& x, uint32_t normId, uint32_t linearId) const
    {
        std::vector<Vector> qkv;
        for (const auto& token : x)
            qkv.push_back (apply (linearId, norm (token, normId), 3 * D));
        return qkv;
    }

    void addProjected (std::vector<Vector>& x, const std::vector<Vector>& attended, uint32_t linearId) const
    {
        for (int b = 0; b < B; ++b)
        {
            const Vector out = apply (linearId, attended[at (b)], D);
            for (int j = 0; j < D; ++j)
                x[at (b)][at (j)] += out[at (j)];
        }
    }

    double headDot (const Vector& a, int aOffset, const Vector& b, int bOffset) const
    {
        double sum = 0.0;
        for (int i = 0; i < d; ++i)
            sum += a[at (aOffset + i)] * b[at (bOffset + i)];
        return sum;
    }

    // Value i is paired with value i + d/2, not with its neighbour, and both are read before
    // either is written. Pair 0 turns by one radian per frame; with d = 32, pair 8 turns by 1 /
    // 10000^0.5 = 0.01.
    void rotate (Vector& token, int offset) const
    {
        for (int i = 0; i < d / 2; ++i)
        {
            const double angle = frameCounter / std::pow (10000.0, 2.0 * i / d);
            const double u = token[at (offset + i)], w = token[at (offset + i + d / 2)];
            token[at (offset + i)] = u * std::cos (angle) - w * std::sin (angle);
            token[at (offset + i + d / 2)] = w * std::cos (angle) + u * std::sin (angle);
        }
    }

    // A key keeps the rotation of its own frame. Its product with a later rotated query then
    // depends only on the distance between the two frames, so stored keys need no further turn.
    struct Past
    {
        Vector key, value;   // D each: the rotated key and the value of every head
    };

    // First the bands of one frame attend to each other, then each band attends to its own past,
    // and a feed-forward step follows each time. The tensor ids count from the layer's base: the
    // norms at 0, 2, 4 and 6, the linears from 8 to 22 in steps of two.
    void layer (int l, std::vector<Vector>& x)
    {
        const auto base = static_cast<uint32_t> (0x1010000 + 64 * l);
        const double scale = 1.0 / std::sqrt (static_cast<double> (d));

        modulate (x, 4 * l);
        auto qkv = projections (x, base + 0, base + 8);
        std::vector<Vector> attended (at (B), Vector (at (D)));
        for (int h = 0; h < H; ++h)
            for (int i = 0; i < B; ++i)
            {
                Vector p;
                for (int j = 0; j < B; ++j)
                    p.push_back (scale * headDot (qkv[at (i)], h * d, qkv[at (j)], D + h * d));
                softmax (p);
                for (int j = 0; j < B; ++j)
                    for (int e = 0; e < d; ++e)
                        attended[at (i)][at (h * d + e)] += p[at (j)] * qkv[at (j)][at (2 * D + h * d + e)];
            }
        addProjected (x, attended, base + 10);
        feedForward (x, base + 2, base + 12, base + 14);

        modulate (x, 4 * l + 2);
        qkv = projections (x, base + 4, base + 16);
        attended.assign (at (B), Vector (at (D)));
        for (int b = 0; b < B; ++b)
        {
            auto& token = qkv[at (b)];
            auto& past = caches[at (l)][at (b)];
            for (int h = 0; h < H; ++h)
            {
                // Only query and key are rotated, and in place, so the key stored below is already
                // the rotated one. The value third stays as projected.
                rotate (token, h * d);
                rotate (token, D + h * d);
                Vector p;
                for (const auto& slot : past)
                    p.push_back (scale * headDot (token, h * d, slot.key, h * d));
                // The current frame's score goes in last, so p.back() belongs to it and p[t] to
                // past slot t, oldest first.
                p.push_back (scale * headDot (token, h * d, token, D + h * d));
                softmax (p);
                for (int e = 0; e < d; ++e)
                {
                    double sum = p.back() * token[at (2 * D + h * d + e)];
                    for (std::size_t t = 0; t < past.size(); ++t)
                        sum += p[t] * past[t].value[at (h * d + e)];
                    attended[at (b)][at (h * d + e)] = sum;
                }
            }
            // Stored only after all heads are done; earlier, the current frame would count twice
            // in the softmax. A context of 4 keeps three slots and drops the oldest.
            if (m.timeContext > 1)
            {
                past.push_back ({ Vector (token.begin() + D, token.begin() + 2 * D), Vector (token.begin() + 2 * D, token.end()) });
                if (static_cast<int> (past.size()) > m.timeContext - 1)
                    past.pop_front();
            }
        }
        addProjected (x, attended, base + 18);
        feedForward (x, base + 6, base + 20, base + 22);
    }

    Vector filter (const std::vector<Vector>& features) const
    {
        const int P = m.filterTaps, L = m.lookaheadFrames;
        const int current = static_cast<int> (spectra.size()) - 1;
        Vector out (at (2 * C * F));
        for (int f = 0; f < F; ++f)
        {
            const Vector coefficients = apply (0x1000010, features[at (f)], P * C * 2);
            const double gate = 1.0 / (1.0 + std::exp (-apply (0x1000012, features[at (f)], 1)[0]));
            for (int c = 0; c < C; ++c)
            {
                double real = 0.0, imag = 0.0;
                for (int q = 0; q < P; ++q)
                {
                    // With one frame of look-ahead and two taps the sources are the spectra one
                    // and two frames back. Frame 0 has neither and gives silence, and frame 1 has
                    // only the first.
                    const int source = current - q - L;
                    if (source < 0)
                        continue;
                    const Vector& s = spectra[at (source)];
                    const double xr = s[at (2 * c * F + f)], xi = s[at ((2 * c + 1) * F + f)];
                    const double ar = coefficients[at ((q * C + c) * 2)], ai = coefficients[at ((q * C + c) * 2 + 1)];
                    // Complex multiplication of the tap's coefficient with the bin; the gate then
                    // scales the sum over the taps.
                    real += ar * xr - ai * xi;
                    imag += ar * xi + ai * xr;
                }
                out[at (2 * c * F + f)] = gate * real;
                out[at ((2 * c + 1) * F + f)] = gate * imag;
            }
        }
        return out;
    }

    const rev::RtModel& m;
    const rvb::Model& parsed;
    const int D, H, d, B, F, E, C;
    std::vector<Vector> modulation;
    std::vector<std::vector<std::deque<Past>>> caches;
    // Holds the spectra of the whole run, so that filter() can index them by frame number.
    std::vector<Vector> spectra;
    std::map<int, double> lastLevel, smoothedLevel;
    bool warm = false;
    double frameCounter = 0.0;
};

/** Spectrum of frame f in double precision: the windowed samples (mirrored before sample 0) through
    a plain DFT, scaled by 1/√N. */
Vector referenceSpectrum (const std::vector<float>* channels, int N, int hop, int f)
{
    const int F = N / 2 + 1;
    Vector spectrum (at (4 * F));
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < F; ++k)
        {
            double real = 0.0, imag = 0.0;
            for (int n = 0; n < N; ++n)
            {
                // Frame f is centred on sample f · hop. For N = 512, frame 0 runs from sample 256
                // back to 0 and up to 255. Sample 256 has not reached the model by then, but it
                // falls on n = 0, where the window is 0.
                const int i = std::abs (f * hop - N / 2 + n);
                const double sample = i < static_cast<int> (channels[c].size()) ? channels[c][at (i)] : 0.0;
                const double windowed = sample * (0.5 - 0.5 * std::cos (2.0 * M_PI * n / N));
                // Taking k · n modulo N keeps the angle within one turn, where sine and cosine
                // lose no precision to a large argument.
                const double angle = -2.0 * M_PI * static_cast<double> ((static_cast<int64_t> (k) * n) % N) / N;
                real += windowed * std::cos (angle);
                imag += windowed * std::sin (angle);
            }
            spectrum[at (2 * c * F + k)] = real / std::sqrt (N);
            spectrum[at ((2 * c + 1) * F + k)] = imag / std::sqrt (N);
        }
    return spectrum;
}

/** Largest difference over the largest reference magnitude (the difference itself where the
    reference is silent). */
double relativeError (const std::vector<float>& got, const Vector& expected)
{
    // The error is measured against the largest value of the whole frame, so a nearly silent bin
    // is not judged by its own size. A difference of 2e-5 beside a peak of 0.5 gives 4e-5.
    double worst = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        worst = std::max (worst, std::fabs (got[i] - expected[i]));
        largest = std::max (largest, std::fabs (expected[i]));
    }
    return largest > 0.0 ? worst / largest : worst;
}

/** Two layers, three bands, two heads of 32, four frames of context, one of look-ahead, two taps,
    over a 512-point transform (two bin blocks). */
modelmaker::LiveRecipe referenceRecipe (bool conditioned)
{
    auto r = livetest::tinyLiveRecipe();
    r.seed = conditioned ? 17 : 23;
    r.fftSize = 512;
    r.hopSize = 128;
    r.modelWidth = 64;
    // The widths have to add up to 512 / 2 + 1 = 257 bins.
    r.bandWidths = { 64, 64, 129 };
    r.conditioned = conditioned;
    return r;
}
} // namespace

TEST (RtNetworkReference, OutputSpectraMatchADoublePrecisionReference)
{
    std::printf ("back end %s\n", rev::rtIsaName (rev::rtIsa()));
    livetest::LiveModelMaker maker;
    const int frames = 12;   // the caches of three slots fill and wrap around twice
    for (const bool conditioned : { true, false })
        for (const int threads : { 1, 3 })
        {
            SCOPED_TRACE (testing::Message() << (conditioned ? "conditioned" : "not conditioned") << ", " << threads
                                             << " threads, back end " << rev::rtIsaName (rev::rtIsa()));
            const auto model = maker.build (referenceRecipe (conditioned), threads);
            const int N = model->fftSize, hop = model->hopSize;
            const std::vector<float> channels[2] = { testsupport::whiteNoise (N / 2 + hop * frames, 31),
                                                     testsupport::whiteNoise (N / 2 + hop * frames, 32) };
            ReferenceNetwork reference (*model);

            for (int f = 0; f < frames; ++f)
            {
                SCOPED_TRACE (testing::Message() << "frame " << f);
                // After frame f the model has had N/2 + f · hop samples, just what that frame's
                // window needs. With N = 512 and a hop of 128, frame 1 starts reading at 256 and
                // frame 2 at 384.
                const int from = f == 0 ? 0 : N / 2 + (f - 1) * hop, count = f == 0 ? N / 2 : hop;
                model->processFrames (channels[0].data() + from, channels[1].data() + from, count);
                ASSERT_EQ (model->framesDone, f + 1);

                const Vector spectrum = referenceSpectrum (channels, N, hop, f);
                EXPECT_LT (relativeError (model->frameSpectrum, spectrum), 1e-5);
                // The reference works from its own spectrum, not the model's, so this difference
                // includes the transform's error as well as the network's.
                EXPECT_LT (relativeError (model->outputSpectrum, reference.frame (spectrum)), 1e-4);
            }
            EXPECT_EQ (model->timeCaches[0].fillCount, 3);
        }
}

TEST (RtNetworkReference, ThePortableBackEndMatchesToo)
{
    if (rev::rtIsa() == rev::RtIsa::portable)
        GTEST_SKIP() << "this process runs the portable back end already";

    // The comparison runs again in a child process, which starts with the back end named in its
    // environment. The filter leaves this test out, so the child starts no further process.
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_RT_ISA", std::string ("portable"));
    const auto run = testsupport::runProgram (testsupport::thisProgram(),
                                              { "--gtest_filter=RtNetworkReference.OutputSpectraMatchADoublePrecisionReference" });
    EXPECT_EQ (run.status, 0) << run.out << run.err;
    // The exit status alone is not enough: it is also 0 when the filter matches no test. The
    // printed back end and the count of one passed test show that the comparison really ran on
    // portable code.
    EXPECT_NE (run.out.find ("back end portable"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}
