/*
 * Runs a jackd process for one test and ends it again, with the socket file in /dev/shm as the
 * sign that it takes clients. The constructor starts the server and keeps either a live process or
 * a failure text. The destructor goes through the same stop() a test may call earlier, which does
 * nothing once the process object is gone.
 */
#include "tests/plugin/JackServer.h"

#include "platform/ProgramSearch.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace plugintest
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tells apart the servers one process makes, which share its process id; atomic, so that two
// threads never draw the same number.
std::atomic<int> serversMade { 0 };

/** Where jackd puts the socket its clients connect to, once it takes them. */
fs::path socketOf (const std::string& name)
{
    return fs::path ("/dev/shm") / ("jack_" + name + "_" + std::to_string (::getuid()) + "_0");
}
} // namespace

JackServer::JackServer (const fs::path& logFolder)
    : folder (logFolder),
      serverName ("sonavel-" + std::to_string (::getpid()) + "-" + std::to_string (serversMade++)),
      jackd (rev::platform::findOnPath ("jackd").string())
{
    if (jackd.empty())
    {
        failure = "jackd is not installed (Debian package jackd2)";
        return;
    }
    server = start ("jackd.log");
    // The wait in start() also ends on an early exit or a timeout, so both conditions are looked
    // at again here.
    up = fs::exists (socketOf (serverName)) && ! server->exitStatus (0ms).has_value();
    if (! up)
    {
        // The output is read before stop(), which destroys the process object that holds it.
        failure = "the JACK server " + serverName + " did not start:\n" + server->output();
        stop();
    }
}

JackServer::~JackServer()
{
    stop();
}

std::unique_ptr<testsupport::BackgroundProgram> JackServer::start (const std::string& logName)
{
    auto started = std::make_unique<testsupport::BackgroundProgram> (
        jackd, std::vector<std::string> { "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "256" },
        std::vector<std::string> { "JACK_NO_AUDIO_RESERVATION=1" }, folder / logName);
    testsupport::waitUntil ([&] { return fs::exists (socketOf (serverName)) || started->exitStatus (0ms).has_value(); }, 20s);
    return started;
}

void JackServer::stop()
{
    if (server == nullptr)
        return;
    up = false;
    if (! server->stop (5s) && registryNames (serverName))
    {
        // JACK reclaims the entry of a dead server only for a server of the same name.
        server = start ("jackd-reclaim.log");
        server->stop (5s);
    }
    server.reset();
}

bool JackServer::registryNames (const std::string& name)
{
    std::ifstream in ("/dev/shm/jack-shm-registry", std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    // The closing zero byte belongs to the search, so that a name ending in "-1" is not found in
    // an entry ending in "-10".
    return bytes.find (std::string (name) + '\0') != std::string::npos;
}

} // namespace plugintest
