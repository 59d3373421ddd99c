// Times whole recordings through the full-size separator and de-reverb networks (seeded weights from
// the model maker) on this machine's CPU, joined as the engine joins them, and splits the seconds
// per window into the network alone (inputs up, graph, outputs back), the spectral framing alone
// (scaling, forward transforms and band features; masks and inverse transforms) and the rest of the
// loop (feeding, weighting, normalising).
//
//   bench_loops [--only separator|dereverb] [windows per loop, default 3]
//               [folder for the model files, default the one bench_net uses]

#include "bench/support/CpuModel.h"
#include "rvb/model/ModelFile.h"
#include "rvb/net/BsrImpl.h"
#include "tools/modelmaker/ModelMaker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<float> noise (int64_t frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, 0.25f);
    std::vector<float> x (static_cast<size_t> (frames));
    for (auto& v : x)
        v = normal (random);
    return x;
}

void benchmarkModel (const char* label, const modelmaker::Recipe& recipe, rvb::Join join, const std::string& folder,
                     int windows)
{
    const auto path = folder + "/" + label + ".vxm";
    if (! std::filesystem::exists (path))
    {
        const auto start = Clock::now();
        modelmaker::writeModel (recipe, path);
        std::printf ("%s: wrote %s in %.1f s\n", label, path.c_str(), secondsSince (start));
    }
    auto model = rvb::loadModel (path);
    rvb::Bsr network (*model, rvb::DeviceKind::Auto, 0);
    model->releaseWeights();
    network.setJoin (join);
    auto& impl = network.internals();
    const int chunk = network.chunkSize();
    std::printf ("\n%s: chunk %d (%d frames), %d outputs, %s, join hop %d fade %d\n", label, chunk, impl.frames,
                 impl.outputCount, network.deviceName().c_str(), join.hop, join.fade);

    // One window first: the first computation allocates and touches the compute buffers.
    rvb::Stereo one { noise (chunk, 1), noise (chunk, 2) };
    network.demix (one, {});

    const int64_t frames = chunk + static_cast<int64_t> (windows - 1) * join.hop;
    const rvb::Stereo signal { noise (frames, 3), noise (frames, 4) };
    auto start = Clock::now();
    network.demix (signal, {});
    const double loopSeconds = secondsSince (start);
    const double perWindow = network.secondsPerWindow();
    std::printf ("  whole loop: %lld windows in %.2f s, %.3f s per window (runner only, as the network reports)\n",
                 static_cast<long long> (network.windowCount (frames)), loopSeconds, perWindow);

    // The same steps one by one, on one window of the signal.
    rvb::WindowBatch batch;
    batch.indices = { 0 };
    std::vector<double> prepare, device, masks;
    for (int i = 0; i < windows; ++i)
    {
        batch.left = { std::vector<float> (signal.left.begin(), signal.left.begin() + chunk) };
        batch.right = { std::vector<float> (signal.right.begin(), signal.right.begin() + chunk) };
        start = Clock::now();
        impl.prepareInputs (batch);
        prepare.push_back (secondsSince (start));

        start = Clock::now();
        impl.uploadInputs();
        if (! impl.startCompute())
            impl.fail ("the GPU stopped");
        impl.waitCompute();
        impl.fetchOutputs (batch);
        device.push_back (secondsSince (start));

        start = Clock::now();
        impl.applyMasks (batch);
        masks.push_back (secondsSince (start));
    }
    const double framing = median (prepare) + median (masks);
    std::printf ("  network alone (inputs up, graph, outputs back): %.3f s per window\n", median (device));
    std::printf ("  framing alone: %.3f s per window (features %.3f s, masks and inverse %.3f s), %.1f %% of the loop\n",
                 framing, median (prepare), median (masks), 100.0 * framing / perWindow);
    std::printf ("  left over (feed, weighting, hand-over, and the network's own spread): %.3f s per window\n",
                 std::max (0.0, perWindow - framing - median (device)));
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        std::vector<std::string> arguments (argv + 1, argv + argc);
        std::string only;
        if (arguments.size() > 1 && arguments[0] == "--only")
        {
            only = arguments[1];
            arguments.erase (arguments.begin(), arguments.begin() + 2);
        }
        const int windows = arguments.size() > 0 ? std::max (1, std::atoi (arguments[0].c_str())) : 3;
        const std::string folder = arguments.size() > 1 ? arguments[1]
                                                        : (std::filesystem::temp_directory_path() / "sonavel-bench-net").string();
        std::filesystem::create_directories (folder);
        std::setvbuf (stdout, nullptr, _IOLBF, 0);
        std::printf ("CPU: %s, %u hardware threads\n", benchsupport::cpuModel().c_str(), std::thread::hardware_concurrency());
        // The engine's own joins for windows of the standard lengths.
        if (only.empty() || only == "separator")
            benchmarkModel ("separator", modelmaker::separatorRecipe(), { 441728, 58880 }, folder, windows);
        if (only.empty() || only == "dereverb")
            benchmarkModel ("dereverb", modelmaker::dereverbRecipe(), { 195968, 26112 }, folder, windows);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "bench_loops: %s\n", failure.what());
        return 1;
    }
}
