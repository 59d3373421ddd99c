/*
 * Runs whole rvb::Bsr networks on a small model whose answer is known beforehand: the first output
 * is the input less its DC bins, the second is silence. The tests of the window loops compare
 * demix and demixUnits with the same loops over a double-precision runner, while two others call
 * prepareInputs and applyMasks directly and check them against a plain DFT or the STFT. One model
 * and two networks, with one and three windows per graph run, are shared by the whole suite. Join
 * and overlap settings therefore outlast a test, and a test that depends on them sets them first.
 */
#include "rvb/net/Bsr.h"

#include "rvb/model/Model.h"
#include "rvb/model/ModelFile.h"
#include "rvb/net/BsrImpl.h"
#include "rvb/net/WindowLoops.h"
#include "tests/rvb/net/SpectralReference.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WhiteNoise.h"
#include "tools/modelmaker/ModelMaker.h"

#include "ggml-cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
constexpr int chunk = 4096;  // 9 spectral frames

/** The model maker's identity model, small: its first output gives back the input less the DC bin
    of every frame, the second gives silence. Three band groups, one of two bands, and one whose
    width (36 features) is padded to 64. */
class IdentityNetwork : public testing::Test
{
protected:
    // GoogleTest calls this once before the first test of the suite, so the model is written,
    // loaded and built into graphs a single time.
    static void SetUpTestSuite()
    {
        folder = new testsupport::TemporaryFolder;
        modelmaker::Recipe recipe;
        recipe.name = "identity";
        recipe.identity = true;
        recipe.depth = 1;
        recipe.chunk = chunk;
        recipe.outputs = 2;
        // Pairs of band count and bins per band, which must add up to the 1025 bins of a
        // 2048-point transform: 1000 + 2 * 8 + 9. A band has four features per bin, hence widths
        // of 4000, 32 and 36.
        recipe.bandGroups = { { 1, 1000 }, { 2, 8 }, { 1, 9 } };
        const auto path = folder->path() + "/identity.vxm";
        modelmaker::writeModel (recipe, path);
        // The raw pointer takes over ownership; TearDownTestSuite deletes it.
        model = rvb::loadModel (path).release();
        single = new rvb::Bsr (*model, rvb::DeviceKind::Cpu, 0);
        triple = new rvb::Bsr (*model, rvb::DeviceKind::Cpu, 3);
        // A graph this small gains nothing from more threads, and on a busy machine every one of its
        // hundreds of thread barriers costs a time slice.
        for (auto* network : { single, triple })
            for (auto* backend : { network->internals().device->backend(), network->internals().device->secondBackend() })
                if (backend != nullptr)
                    rvb::useThreads (backend, 1);
    }

    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation, so the networks go before the model they were
        // built from.
        delete triple;
        delete single;
        delete model;
        delete folder;
    }

    // These are static because GoogleTest makes a new fixture object for every test, while the
    // networks have to live through the whole suite.
    static testsupport::TemporaryFolder* folder;
    static rvb::Model* model;
    static rvb::Bsr* single;  // one window per graph run
    static rvb::Bsr* triple;  // three windows per graph run
};

testsupport::TemporaryFolder* IdentityNetwork::folder = nullptr;
rvb::Model* IdentityNetwork::model = nullptr;
rvb::Bsr* IdentityNetwork::single = nullptr;
rvb::Bsr* IdentityNetwork::triple = nullptr;

// The right channel uses the next seed, so the channels differ and a swap would be noticed.
rvb::Stereo noise (int64_t frames, unsigned seed)
{
    return { testsupport::whiteNoise (frames, seed), testsupport::whiteNoise (frames, seed + 1) };
}

/** The same loops over a runner that removes, in double precision, what the DC bins of each
    window's frames hold: what the identity network must give. */
rvb::WindowLoops referenceLoops (double& seconds)
{
    // The runner fetches the samples of window i with feed and hands its outputs back with take
    // under the same index.
    return rvb::WindowLoops (chunk, 2,
                             [] (int64_t count, const rvb::WindowFeed& feed, const rvb::WindowTake& take) {
                                 std::vector<float> left (chunk), right (chunk);
                                 for (int64_t i = 0; i < count; ++i)
                                 {
                                     feed (i, left.data(), right.data());
                                     // Each output holds the left channel followed by the right
                                     // one, so right sample k is at 4096 + k. Output 1 is left at
                                     // zero, as the identity model gives silence there.
                                     std::vector<std::vector<float>> out (2, std::vector<float> (2 * chunk, 0.0f));
                                     const auto shareLeft = spectral::dcShare (left.data(), chunk);
                                     const auto shareRight = spectral::dcShare (right.data(), chunk);
                                     for (int k = 0; k < chunk; ++k)
                                     {
                                         out[0][static_cast<size_t> (k)] = static_cast<float> (left[static_cast<size_t> (k)] - shareLeft[static_cast<size_t> (k)]);
                                         out[0][static_cast<size_t> (chunk + k)] = static_cast<float> (right[static_cast<size_t> (k)] - shareRight[static_cast<size_t> (k)]);
                                     }
                                     take (i, out);
                                 }
                             },
                             seconds);
}

// A difference in length is reported but does not stop the comparison, which covers the frames
// both signals have. The right channels are indexed by the left ones' length, so both channels of
// a signal must be equally long.
double maxDifference (const rvb::Stereo& a, const rvb::Stereo& b)
{
    EXPECT_EQ (a.left.size(), b.left.size());
    EXPECT_EQ (a.right.size(), b.right.size());
    double worst = 0;
    for (size_t i = 0; i < std::min (a.left.size(), b.left.size()); ++i)
        worst = std::max ({ worst, std::abs (static_cast<double> (a.left[i]) - b.left[i]),
                            std::abs (static_cast<double> (a.right[i]) - b.right[i]) });
    return worst;
}

// The comparison is exact, without a tolerance; an empty signal counts as silent.
bool silent (const rvb::Stereo& s)
{
    return std::all_of (s.left.begin(), s.left.end(), [] (float v) { return v == 0.0f; })
        && std::all_of (s.right.begin(), s.right.end(), [] (float v) { return v == 0.0f; });
}
} // namespace

// A Loop sets the network to one way of cutting the input, runs it, compares output 0 with the
// reference run in the same way, and returns the outputs for the checks that the cases share.
TEST_F (IdentityNetwork, GivesBackItsInputLessTheDcBinThroughEveryLoop)
{
    using Loop = std::function<std::vector<rvb::Stereo> (rvb::Bsr&, rvb::WindowLoops&, const rvb::Stereo&)>;
    // With a hop of 3072, neighbouring windows of 4096 frames share 1024 frames.
    const rvb::Join join { 3072, 1024 };
    const Loop joined = [join] (rvb::Bsr& network, rvb::WindowLoops& reference, const rvb::Stereo& input) {
        network.setJoin (join);
        auto out = network.demix (input, {});
        EXPECT_LT (maxDifference (out[0], reference.demixJoined (input, join, {})[0]), 1e-5);
        return out;
    };
    const auto overlapped = [] (int overlap) {
        return Loop ([overlap] (rvb::Bsr& network, rvb::WindowLoops& reference, const rvb::Stereo& input) {
            network.setOverlap (overlap);
            auto out = network.demix (input, {});
            EXPECT_LT (maxDifference (out[0], reference.demix (input, 4, overlap, {})[0]), 1e-5);
            return out;
        });
    };
    // The units are captured by value because the returned loop outlives this call's argument.
    const auto unitsLoop = [join] (std::vector<rvb::SoundUnit> units) {
        return Loop ([join, units] (rvb::Bsr& network, rvb::WindowLoops& reference, const rvb::Stereo& input) {
            network.setJoin (join);
            auto out = network.demixUnits (input, units, {});
            EXPECT_LT (maxDifference (out[0], reference.demixUnits (input, units, join, {})[0]), 1e-5);
            return out;
        });
    };

    struct Case
    {
        const char* name;
        int64_t frames;
        Loop loop;
        bool batched;  // worth running three windows per graph run too
    };
    // The lengths sit around the edges of the loops: 3000 and 1500 frames lie on either side of
    // half a window, 2048. The number after a unit's spans is their total length, for example
    // (1100 - 100) + (10500 - 9000) = 2500.
    const Case cases[] = {
        { "joined, shorter than a window, mirrored tail", 3000, joined, false },
        { "joined, shorter than half a window, silent tail", 1500, joined, false },
        { "joined, one window", chunk, joined, false },
        { "joined, longer", 11000, joined, true },
        { "overlapped, one step", 1024, overlapped (4), false },
        { "overlapped, shorter than a window", 3000, overlapped (4), false },
        { "overlapped, padded", 6200, overlapped (2), true },
        { "units, spans far apart", 11000, unitsLoop ({ { { { 100, 1100 }, { 9000, 10500 } }, 2500 } }), false },
        { "units, longer than a window", 11000, unitsLoop ({ { { { 2000, 9000 } }, 7000 }, { { { 9500, 9600 } }, 100 } }), true },
        { "units, spans across windows", 11000, unitsLoop ({ { { { 0, 3000 }, { 5000, 7500 } }, 5500 } }), false },
    };
    for (auto* network : { single, triple })
        for (const auto& c : cases)
        {
            // The network with three windows per run repeats only the cases marked as batched.
            if (network == triple && ! c.batched)
                continue;
            SCOPED_TRACE (testing::Message() << c.name << ", " << (network == single ? 1 : 3) << " per run");
            // The length doubles as the seed, so a case gets the same noise on both networks.
            const auto input = noise (c.frames, static_cast<unsigned> (c.frames));
            double seconds = 0;
            auto reference = referenceLoops (seconds);
            const auto out = c.loop (*network, reference, input);
            ASSERT_EQ (out.size(), 2u);
            EXPECT_TRUE (silent (out[1]));
            EXPECT_GT (network->secondsPerWindow(), 0.0);
        }
}

// Guards the divisions by the window's scale and the band norms: a NaN from 0 / 0 would fail these
// checks, since it does not equal 0.
TEST_F (IdentityNetwork, SilenceStaysExactlySilent)
{
    // The scale stops at 1e-5, every band norm is 0 and so are the features; the masks multiply a
    // spectrum of zeros.
    rvb::Stereo zeros { std::vector<float> (10000, 0.0f), std::vector<float> (10000, 0.0f) };
    single->setJoin ({ 3072, 1024 });
    const auto out = single->demix (zeros, {});
    EXPECT_TRUE (silent (out[0]));
    EXPECT_TRUE (silent (out[1]));
    // The host buffers still hold the features of the last graph run after demix returns.
    for (const auto& host : single->internals().hostInputs)
        EXPECT_TRUE (std::all_of (host.f32.begin(), host.f32.end(), [] (float v) { return v == 0.0f; }));
}

TEST_F (IdentityNetwork, FeaturesAreEachBandsBinsAtUnitRms)
{
    // Two windows in a batch of a network that takes three: slot 2 and every padding feature stay 0.
    auto& impl = triple->internals();
    rvb::WindowBatch batch;
    batch.indices = { 0, 1 };
    for (unsigned s = 0; s < 2; ++s)
    {
        batch.left.push_back (testsupport::whiteNoise (chunk, 10 + s));
        batch.right.push_back (testsupport::whiteNoise (chunk, 20 + s));
        // Gains of 0.25 and 0.5 give the two windows different scales, so a scale stored for the
        // wrong window is noticed.
        for (auto& v : batch.left.back())
            v *= 0.25f * static_cast<float> (s + 1);
    }
    // Copies of the samples as they went in, so the expected values don't depend on what
    // prepareInputs does to the batch.
    const auto left = batch.left, right = batch.right;
    impl.prepareInputs (batch);

    // One frame every 512 samples with both ends included: 4096 / 512 + 1 = 9.
    const int frames = chunk / 512 + 1;
    for (size_t s = 0; s < 2; ++s)
    {
        double power = 0;
        for (int i = 0; i < chunk; ++i)
            power += left[s][static_cast<size_t> (i)] * static_cast<double> (left[s][static_cast<size_t> (i)])
                   + right[s][static_cast<size_t> (i)] * static_cast<double> (right[s][static_cast<size_t> (i)]);
        // The scale is the RMS over both channels together, hence the division by 2 * 4096
        // samples.
        EXPECT_NEAR (batch.spectra[s].scale, std::sqrt (power / (2 * chunk)), 1e-6);

        // The last frame starts at 512 * 8 and reads 2048 samples, up to 6144, which is the window
        // plus 1024 mirrored samples on either side.
        const auto padLeft = spectral::mirrored (left[s].data(), chunk);
        const auto padRight = spectral::mirrored (right[s].data(), chunk);
        for (size_t b = 0; b < impl.bands.size(); ++b)
        {
            const auto& band = impl.bands[b];
            const auto& group = impl.bandGroups[static_cast<size_t> (band.group)];
            const auto& host = impl.hostInputs[static_cast<size_t> (band.group)].f32;
            // The first and the last frame reach into the mirrored samples; frame 4 lies wholly
            // inside the window.
            for (const int t : { 0, 4, frames - 1 })
            {
                SCOPED_TRACE (testing::Message() << "window " << s << " band " << b << " frame " << t);
                // The band's bins by a plain DFT, then scaled to a norm of sqrt (width).
                std::vector<double> v;
                double norm2 = 0;
                for (int i = 0; i < band.bins; ++i)
                {
                    const int k = band.firstBin + i;
                    // Within a bin the order is left real, left imaginary, right real, right
                    // imaginary, the order in which the masks are laid out too.
                    for (const auto* p : { &padLeft, &padRight })
                    {
                        std::complex<double> x;
                        // Taking j * k modulo 2048 in integers leaves the angle unchanged by whole
                        // turns and keeps it small, so no precision is lost at high bins.
                        for (int j = 0; j < 2048; ++j)
                            x += spectral::hann (j) * (*p)[static_cast<size_t> (512 * t + j)]
                                 * std::polar (1.0, -2 * std::numbers::pi * ((j * k) % 2048) / 2048.0);
                        v.push_back (x.real());
                        v.push_back (x.imag());
                    }
                }
                for (const double x : v)
                    norm2 += x * x;
                // For the padded group of one band, window 1 and frame 4 start at ((1 * 1 + 0) * 9
                // + 4) * 64 = 832.
                const size_t base = static_cast<size_t> (((static_cast<int> (s) * group.count + band.slot) * frames + t) * group.paddedWidth);
                for (int f = 0; f < group.paddedWidth; ++f)
                {
                    // Dividing by the norm and multiplying by sqrt (width) makes the mean square
                    // of the band's features 1. The window's scale cancels out here, so the plain
                    // DFT needs no division by it. Features beyond the real width must be exactly
                    // padding, expected as 0.
                    const double expected = f < band.width ? v[static_cast<size_t> (f)] * std::sqrt (band.width) / std::sqrt (norm2) : 0.0;
                    ASSERT_NEAR (host[base + static_cast<size_t> (f)], expected, 2e-4) << "feature " << f;
                }
            }
        }
    }
    for (size_t g = 0; g < impl.bandGroups.size(); ++g)
    {
        const auto& host = impl.hostInputs[g].f32;
        // The buffer is sized for three windows, so the last third belongs to slot 2, which the
        // batch does not use.
        const size_t perWindow = host.size() / 3;
        EXPECT_TRUE (std::all_of (host.begin() + static_cast<ptrdiff_t> (2 * perWindow), host.end(), [] (float v) { return v == 0.0f; }))
            << "group " << g;
    }
}

// The graph is left out: the test writes the masks into the batch by hand, between prepareInputs
// and applyMasks.
TEST_F (IdentityNetwork, MasksMultiplyTheirOwnBandChannelAndWindow)
{
    // Masks that keep one band of one window only, rotated differently on the two channels. The
    // result must be what the same complex factors do to that band's bins, transformed back.
    auto& impl = triple->internals();
    const int frames = chunk / 512 + 1;
    const std::complex<float> onLeft (0.3f, -0.7f), onRight (1.2f, 0.4f);

    // Of the four bands these are the wide first one, the second band of the group of two, and the
    // one whose features are padded; together they cover each group and a slot other than 0.
    for (const size_t keep : { size_t { 0 }, size_t { 2 }, impl.bands.size() - 1 })
    {
        const auto& band = impl.bands[keep];
        SCOPED_TRACE (testing::Message() << "band " << keep);
        rvb::WindowBatch batch;
        batch.indices = { 0, 1 };
        batch.left = { testsupport::whiteNoise (chunk, 1), testsupport::whiteNoise (chunk, 2) };
        batch.right = { testsupport::whiteNoise (chunk, 3), testsupport::whiteNoise (chunk, 4) };
        const auto left = batch.left[1], right = batch.right[1];
        // Needed although the features are not used: it also fills the batch's spectra, which
        // applyMasks multiplies.
        impl.prepareInputs (batch);

        batch.outputs.assign (2, {});
        for (size_t g = 0; g < impl.bandGroups.size(); ++g)
        {
            const auto& group = impl.bandGroups[g];
            // Masks are stored by the real width, without the padding that the inputs have, and
            // with room for the network's three windows.
            for (auto& output : batch.outputs)
                output.push_back (std::vector<float> (static_cast<size_t> (group.width * frames * group.count * 3), 0.0f));
        }
        const auto& group = impl.bandGroups[static_cast<size_t> (band.group)];
        auto& mask = batch.outputs[1][static_cast<size_t> (band.group)];  // output 1, window in slot 1
        for (int t = 0; t < frames; ++t)
            for (int i = 0; i < band.bins; ++i)
            {
                // For the group of two bands, each 32 wide, window 1, slot 1, frame 2 and bin 3
                // give ((1 * 2 + 1) * 9 + 2) * 32 + 4 * 3 = 940.
                const size_t at = static_cast<size_t> (((1 * group.count + band.slot) * frames + t) * group.width + 4 * i);
                mask[at] = onLeft.real();
                mask[at + 1] = onLeft.imag();
                mask[at + 2] = onRight.real();
                mask[at + 3] = onRight.imag();
            }
        impl.applyMasks (batch);

        rvb::Stft stft;
        for (const auto& [channel, samples, factor] : { std::tuple { 0, &left, onLeft }, std::tuple { 1, &right, onRight } })
        {
            // The spectrum is ordered by bin and then by frame, the frame running fastest, with
            // 2048 / 2 + 1 = 1025 bins.
            std::vector<std::complex<float>> spectrum (static_cast<size_t> (frames * 1025));
            stft.forward (samples->data(), chunk, spectrum.data());
            for (int k = 0; k < 1025; ++k)
                for (int t = 0; t < frames; ++t)
                {
                    auto& x = spectrum[static_cast<size_t> (k * frames + t)];
                    // Bin 0 is dropped even when the kept band contains it, because the result
                    // never carries the DC bin.
                    x = k > 0 && k >= band.firstBin && k < band.firstBin + band.bins ? x * factor : 0.0f;
                }
            std::vector<float> expected (chunk);
            stft.inverse (spectrum.data(), frames, expected.data());
            const auto& got = batch.results[1][1];
            for (int k = 0; k < chunk; ++k)
                ASSERT_NEAR (got[static_cast<size_t> (channel * chunk + k)], expected[static_cast<size_t> (k)], 1e-5) << channel << " " << k;
        }
        // The other three pairs of window and output had masks of zeros and must be exactly
        // silent, so nothing may spill over from the one that was kept.
        for (const auto& silentResult : { batch.results[0][0], batch.results[0][1], batch.results[1][0] })
            EXPECT_TRUE (std::all_of (silentResult.begin(), silentResult.end(), [] (float v) { return v == 0.0f; }));
    }
}

// The progress callback runs once per window, so counting its calls gives the number of windows
// that windowCount has to predict.
TEST_F (IdentityNetwork, CountsWindowsAsTheLoopsRunThem)
{
    struct Case
    {
        // 0 selects the joined loop with the join below; a positive value selects the overlapped
        // loop, and the join is then not used.
        int overlap;
        rvb::Join join;
        int64_t frames;
    };
    // 4096 frames exactly fill a window and 4097 go one frame beyond it. The last case combines
    // the largest overlap allowed with an input of 3 frames.
    const Case cases[] = {
        { 0, { 3072, 1024 }, 4096 }, { 0, { 3072, 1024 }, 4097 }, { 0, { 1000, 96 }, 6000 },
        { 4, {}, 1024 }, { 2, {}, 5000 }, { 4096, {}, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.overlap << " " << c.join.hop << " " << c.frames);
        if (c.overlap > 0)
            single->setOverlap (c.overlap);
        else
            single->setJoin (c.join);
        int64_t calls = 0;
        // Returning true lets the run go on; false would cancel it.
        single->demix (noise (c.frames, 1), [&] (double) { return ++calls, true; });
        EXPECT_EQ (calls, single->windowCount (c.frames));
    }
}

// A refused overlap must leave the earlier settings in force, and an accepted one replaces the
// join.
TEST_F (IdentityNetwork, RefusesAnOverlapLargerThanTheWindow)
{
    single->setJoin ({ 3072, 1024 });
    try
    {
        single->setOverlap (chunk + 1);
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "an overlap of 4097 doesn't fit a window of 4096 frames (1 to 4096)");
    }
    EXPECT_EQ (single->join().hop, 3072);  // nothing changed
    // An overlap of 0 is not an error: it leaves the join as it is.
    single->setOverlap (0);
    EXPECT_EQ (single->join().hop, 3072);
    // The upper limit itself is allowed. Switching to overlapped windows resets the hop of the
    // join to 0.
    single->setOverlap (chunk);
    EXPECT_EQ (single->overlap(), chunk);
    EXPECT_EQ (single->join().hop, 0);
}

TEST_F (IdentityNetwork, CancelsAfterOneWindowAndStaysUsable)
{
    single->setJoin ({ 3072, 1024 });
    int calls = 0;
    try
    {
        // The input is several windows long, so a single call shows that the run stopped early
        // rather than reaching its end.
        single->demix (noise (20000, 2), [&] (double) { return ++calls, false; });
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "cancelled");
    }
    EXPECT_EQ (calls, 1);
    // The network is used again without a new setJoin: the join survives the cancelled run, and no
    // leftover of that run may appear in the result.
    const auto input = noise (5000, 3);
    double seconds = 0;
    auto reference = referenceLoops (seconds);
    EXPECT_LT (maxDifference (single->demix (input, {})[0], reference.demixJoined (input, { 3072, 1024 }, {})[0]), 1e-5);
}

TEST_F (IdentityNetwork, QuietWindowsPassThroughWithoutTheNetwork)
{
    // Windows 1 and 2 of a joined run (hop 3072) lie wholly in silence; window 1 comes back as it
    // went in, though the network would have changed it.
    auto& impl = triple->internals();
    impl.skipQuiet = true;
    triple->setJoin ({ 3072, 1024 });
    auto input = noise (20000, 4);
    // Window 1 covers frames 3072 to 7167 and window 2 covers 6144 to 10239, both inside the
    // silence from 3000 to 10299. Window 3 starts at 9216 and reaches the noise after it.
    for (size_t i = 3000; i < 10300; ++i)
        input.left[i] = input.right[i] = 0.0f;
    // The counter adds up over the network's lifetime, so only the difference counts.
    const int64_t before = triple->silentWindowsPassed();
    std::vector<double> fractions;
    const auto out = triple->demix (input, [&] (double f) { return fractions.push_back (f), true; });
    // The network is shared with the other tests, so the switch is turned off again before the
    // checks.
    impl.skipQuiet = false;

    EXPECT_EQ (triple->silentWindowsPassed() - before, 2);
    // Windows that bypass the graph still report progress, and the fractions must not go backwards
    // when they are mixed with computed ones.
    EXPECT_EQ (static_cast<int64_t> (fractions.size()), triple->windowCount (20000));
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    double seconds = 0;
    auto reference = referenceLoops (seconds);
    const auto expected = reference.demixJoined (input, { 3072, 1024 }, {});
    EXPECT_LT (maxDifference (out[0], expected[0]), 1e-5);  // silence less its DC is still silence
    EXPECT_TRUE (silent (out[1]));
}
