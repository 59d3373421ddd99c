/*
 * Turns one argument list into one run of a mode and gives back the exit status. Exceptions from
 * parsing, checking or running pass through runMode untouched and end in runEngine, which picks
 * the matching reporter. Both reporters flush their standard-error line before they emit the
 * event.
 */
#include "engine/EngineMain.h"

#include "engine/CommandLine.h"
#include "engine/EventStream.h"
#include "engine/RunModes.h"
#include "rvb/DeviceFailure.h"
#include "rvb/DeviceRecord.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace engine
{
namespace
{
    // The order of the tests matters: the probe needs both flags, so it is tested before the plain
    // benchmark. With the probe flag alone an analysis runs.
    void runMode (const CommandLine& line, int64_t startNanoseconds)
    {
        if (line.benchmark && line.probe)
            return runProbe (line.args);
        if (line.benchmark)
            return runBenchmark (line.args, line.quick);

        // The checks come before the folder is created, so refused arguments leave no new folder
        // behind.
        checkAnalysisArgs (line.args);
        // A folder that can't be made is reported by the analysis, as the first file it would write.
        std::error_code ignored;
        std::filesystem::create_directories (line.args.out, ignored);
        runAnalysis (line.args, static_cast<double> (startNanoseconds) / 1e9);
    }

    int reportDeviceFailure (const rvb::DeviceFailure& failure)
    {
        // With no device name recorded, the standard-error line uses a general phrase, while the
        // event carries the empty name as it is.
        const auto device = rvb::lastDevice();
        const auto& shownName = device.name.empty() ? std::string ("the compute device") : device.name;
        std::fprintf (stderr, "sonavel_engine: %s failed: %s\n", shownName.c_str(), failure.what());
        std::fflush (stderr);
        emitEvent (deviceErrorEventLine (failure.what(), device.name, device.adapter));
        return 1;
    }

    int reportFailure (const std::string& message)
    {
        std::fprintf (stderr, "sonavel_engine: %s\n", message.c_str());
        std::fflush (stderr);
        emitEvent (errorEventLine (message));
        return 1;
    }
} // namespace

int runEngine (const std::vector<std::string>& arguments, int64_t startNanoseconds)
{
    try
    {
        const auto line = parseCommandLine (arguments);
        if (line.help)
        {
            std::fputs ("see the header of native/src/main\n", stdout);
            std::fflush (stdout);
            return 0;
        }
        runMode (line, startNanoseconds);
        return 0;
    }
    catch (const rvb::DeviceFailure& failure)
    {
        // Handlers are tried in order, so this one stands before the general one, which would
        // report without the device fields.
        return reportDeviceFailure (failure);
    }
    catch (const std::exception& failure)
    {
        return reportFailure (failure.what());
    }
    catch (...)
    {
        return reportFailure ("unexpected failure");
    }
}

} // namespace engine
