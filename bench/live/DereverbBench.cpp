// The Live de-reverb as the audio path drives it: the full-size demo Live model, fed and drained by
// this thread at real-time pace (44.1 kHz stereo, 512-frame blocks) for --seconds=N (30 by default).
// Reports the process's CPU time over the wall time as a share of one core (the workers' spinning
// counted), the steps slower than 1.0 ms and the blocks the audio side would have counted as
// underruns; then runs itself again with the portable back end, in the same run, for the ratio.
// The FLOP bound beside it: the network's multiply-adds per second of audio over one core's FMA peak per
// CPU second, measured in the same run, i.e. the share of one core a perfect kernel would need.
#include "bench/live/FrameProducts.h"
#include "bench/support/CpuModel.h"
#include "bench/support/FmaPeak.h"
#include "live/RealtimeDereverb.h"
#include "live/RtIsa.h"
#include "rvb/model/ModelFile.h"
#include "tools/modelmaker/ModelMaker.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Figures
{
    double coreShare = 0.0;
    long long slowSteps = 0, underruns = 0, blocks = 0;
    int workers = 0;
    double macsPerSecond = 0.0;
    std::string tuning;   // the tuning's medians per worker count, as its profile records them
};

Figures run (const std::string& modelPath, int seconds)
{
    const auto owner = rev::RealtimeDereverb::create();
    auto& dereverb = *owner;
    rev::buildRtModel (*dereverb.model, rvb::loadModel (modelPath));
    dereverb.modelReady = true;
    const auto& model = *dereverb.model;
    const double macsPerSecond = benchlive::multiplyAdds (benchlive::frameProducts (model)) * 44100.0 / model.hopSize;
    dereverb.prepare (512, 44100.0);
    // The tuning runs first on the thread; measure from when it is done.
    while (dereverb.tuneOutcome.load() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const int block = 512;
    std::vector<float> in (block, 0.0f), out (block);
    for (int i = 0; i < block; ++i)
        in[static_cast<std::size_t> (i)] = 0.1f * static_cast<float> (std::sin (i * 0.05));
    const float* inputs[] = { in.data(), in.data() };
    float* outputs[] = { out.data(), out.data(), out.data(), out.data() };

    Figures f;
    const double cpu0 = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / 44100.0));
    const long long total = static_cast<long long> (seconds) * 44100 / block;
    for (long long b = 0; b < total; ++b)
    {
        dereverb.inputRing.write (inputs, block);
        if (dereverb.outputRing.held() < block)
            ++f.underruns;
        dereverb.outputRing.read (outputs, 4, block);
        next += period;
        std::this_thread::sleep_until (next);
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    f.coreShare = (cpuSeconds() - cpu0) / wall;
    f.slowSteps = dereverb.slowSteps.load();
    f.blocks = total;
    f.workers = dereverb.workerCount.load();
    f.macsPerSecond = macsPerSecond;
    if (rev::RealtimeDereverb::Profile profile; dereverb.readProfile (profile))
        f.tuning = profile.measured;
    return f;
}

void print (const char* backEnd, const Figures& f)
{
    std::printf ("%s: %.1f %% of one core, %lld steps over 1 ms, %lld underruns in %lld blocks, %d threads (tuned: %s ms per frame)\n",
                 backEnd, 100.0 * f.coreShare, f.slowSteps, f.underruns, f.blocks, f.workers,
                 f.tuning.empty() ? "-" : f.tuning.c_str());
}
} // namespace

int main (int argc, char** argv)
{
    int seconds = 30;
    bool child = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--seconds=", 10) == 0)
            seconds = std::atoi (argv[i] + 10);
        child = child || std::strcmp (argv[i], "--child") == 0;
    }

    const auto folder = std::filesystem::temp_directory_path() / ("sonavel-live-bench-" + std::to_string (getpid()));
    std::filesystem::create_directories (folder);
    // The tuning measures the worker counts in this run, on this build: a profile the user's folder
    // holds may come from another build or a busier hour, and this run must not replace it.
    setenv ("XDG_DATA_HOME", folder.c_str(), 1);
    const auto model = (folder / "rt.vxm").string();
    modelmaker::writeLiveModel (modelmaker::LiveRecipe {}, model);

    const auto figures = run (model, seconds);
    std::filesystem::remove_all (folder);
    if (child)
    {
        std::printf ("%.6f %lld %lld %lld %d %s\n", figures.coreShare, figures.slowSteps, figures.underruns, figures.blocks, figures.workers,
                     figures.tuning.empty() ? "-" : figures.tuning.c_str());
        return 0;
    }

    std::printf ("cpu: %s, %u hardware threads; demo Live model, %d s at 44.1 kHz in 512-frame blocks\n",
                 benchsupport::cpuModel().c_str(), std::thread::hardware_concurrency(), seconds);
    print (rev::rtIsaName (rev::rtIsa()), figures);
    // Per CPU second, as the core share is: on a busy machine neither counts the waits for a core.
    const double peak = benchsupport::measureFmaPeak (1).oneThreadGflopsPerCpuSecond;
    const double bound = 2.0 * figures.macsPerSecond * 1e-9 / peak;
    std::printf ("FLOP bound: %.0f M multiply-adds per second of audio over one core's FMA peak of %.1f GFLOP/s per CPU second (this run) = %.1f %% of one core; "
                 "core share / FLOP bound: %.2f\n",
                 figures.macsPerSecond * 1e-6, peak, 100.0 * bound, figures.coreShare / bound);

    // The back end is chosen once per process: the portable figures come from a child process.
    const std::string secondsArgument = "--seconds=" + std::to_string (seconds);
    int fds[2];
    if (pipe (fds) == 0)
    {
        if (const pid_t pid = fork(); pid == 0)
        {
            dup2 (fds[1], STDOUT_FILENO);
            close (fds[0]);
            setenv ("SONAVEL_RT_ISA", "portable", 1);
            char* const childArguments[] = { argv[0], const_cast<char*> ("--child"), const_cast<char*> (secondsArgument.c_str()), nullptr };
            execv (argv[0], childArguments);
            _exit (127);
        }
        close (fds[1]);
        Figures portable;
        char tuned[256] = {};
        FILE* fromChild = fdopen (fds[0], "r");
        if (fromChild != nullptr
            && std::fscanf (fromChild, "%lf %lld %lld %lld %d %255s", &portable.coreShare, &portable.slowSteps, &portable.underruns,
                            &portable.blocks, &portable.workers, tuned) == 6)
        {
            portable.tuning = tuned;
            print ("portable", portable);
            std::printf ("core share %s / portable: %.3f\n", rev::rtIsaName (rev::rtIsa()), figures.coreShare / portable.coreShare);
        }
        if (fromChild != nullptr)
            fclose (fromChild);
        wait (nullptr);
    }
    return 0;
}
