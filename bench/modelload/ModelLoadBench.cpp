// Writes the full-size demo separator and de-reverb models with the model maker into a temporary
// folder (or uses the ones in FOLDER), then times reading them (read, size checks, checksum) and
// loading them (reading plus the tensor table), and the checksum alone. The files are read from the
// page cache after the first pass; the figures are the best of several runs.
//
//   bench_modelload [FOLDER]

#include "bench/support/CpuModel.h"
#include "rvb/model/Crc32.h"
#include "rvb/model/ModelFile.h"
#include "tools/modelmaker/ModelMaker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

double secondsOf (const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double bestOf (int runs, const std::function<void()>& run)
{
    run();   // warm-up: brings the file into the page cache
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min (best, secondsOf (run));
    return best;
}

double mib (double bytes)
{
    return bytes / (1024.0 * 1024.0);
}
} // namespace

int main (int argc, char** argv)
{
    std::printf ("CPU: %s, %u hardware threads (the reader uses one)\n", benchsupport::cpuModel().c_str(),
                 std::thread::hardware_concurrency());

    std::string folder;
    if (argc > 1)
        folder = argv[1];
    else
    {
        folder = (fs::temp_directory_path() / ("sonavel-bench-models-" + std::to_string (::getpid()))).string();
        fs::create_directories (folder);
        for (const auto& [file, recipe] : { std::pair { "separator.vxm", modelmaker::separatorRecipe() },
                                            std::pair { "dereverb.vxm", modelmaker::dereverbRecipe() } })
        {
            const auto path = folder + "/" + file;
            modelmaker::WrittenModel written;
            const double seconds = secondsOf ([&] { written = modelmaker::writeModel (recipe, path); });
            const double bytes = static_cast<double> (fs::file_size (path));
            std::printf ("write %-14s %8.1f MiB %7.2f s %8.1f MiB/s (seeding, checksum, fsync)\n", file, mib (bytes),
                         seconds, mib (bytes) / seconds);
        }
    }

    for (const char* file : { "separator.vxm", "dereverb.vxm" })
    {
        const auto path = folder + "/" + file;
        const double bytes = static_cast<double> (fs::file_size (path));
        const double read = bestOf (3, [&] { auto model = rvb::readModelFile (path); });
        const double load = bestOf (3, [&] { auto model = rvb::loadModel (path); });
        std::printf ("read  %-14s %8.1f MiB %7.3f s %8.1f MiB/s\n", file, mib (bytes), read, mib (bytes) / read);
        std::printf ("load  %-14s %8.1f MiB %7.3f s %8.1f MiB/s (read + tensor table + wipe on release)\n", file,
                     mib (bytes), load, mib (bytes) / load);
    }

    std::vector<unsigned char> block (size_t { 256 } << 20, 0x5A);
    uint32_t sink = 0;
    const double crc = bestOf (3, [&] {
        rvb::Crc32 sum;
        sum.update (block.data(), block.size());
        sink ^= sum.value();
    });
    std::printf ("CRC-32 alone: %.0f MiB/s (%08x)\n", mib (static_cast<double> (block.size())) / crc, sink);

    if (argc <= 1)
        fs::remove_all (folder);
    return 0;
}
