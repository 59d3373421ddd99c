#pragma once

#include "tests/support/BackgroundProgram.h"

#include <filesystem>
#include <memory>
#include <string>

namespace plugintest
{

/** A JACK server of the test's own on the dummy driver (48 kHz, 256 frames), under a name no other
    run on the machine uses (the process id and a count), so that runs side by side never meet.
    JACK keeps a machine-wide registry of servers with eight places; a server that ends as asked
    takes its entry out, and one that had to be killed is started once more under its name, which
    reclaims the entry, and ended as asked. */
class JackServer
{
public:
    /** Starts jackd and waits until it takes clients; `running` is false otherwise (jackd missing,
        or the server did not come up: `whyNot` holds its output). Its log goes into `folder`. */
    explicit JackServer (const std::filesystem::path& folder);
    ~JackServer();

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    bool running() const { return up; }
    const std::string& whyNot() const { return failure; }
    const std::string& name() const { return serverName; }

    /** Ends the server as the class says; nothing when it has ended already. */
    void stop();

    /** Whether JACK's machine-wide server registry holds an entry under `name`. */
    static bool registryNames (const std::string& name);

private:
    /** Starts jackd and waits (at most 20 s) until it takes clients or has ended. */
    std::unique_ptr<testsupport::BackgroundProgram> start (const std::string& logName);

    std::filesystem::path folder;
    std::string serverName, jackd, failure;
    std::unique_ptr<testsupport::BackgroundProgram> server;
    bool up = false;
};

} // namespace plugintest
