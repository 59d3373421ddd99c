#pragma once

#include "engine/Args.h"
#include "rvb/DeviceKind.h"

#include <string>
#include <vector>

namespace engine
{

/** The six part names in their fixed order. */
extern const std::vector<std::string> partNames;

/** The four strength words in their fixed order: "low", "medium", "high", "xhigh". */
extern const std::vector<std::string> strengthNames;

/** What the option loop found: the Args and the three mode flags, or a request for help. */
struct CommandLine
{
    Args args;
    bool benchmark = false;
    bool quick = false;
    bool probe = false;
    bool help = false;  // "--help" or "-h" was seen; nothing after it was read
};

/** Reads the arguments after the program name, left to right. Throws std::exception with the
    message to report ("unknown option --x", "missing value for --out", "unknown strength High",
    or the integer conversion's own message). */
CommandLine parseCommandLine (const std::vector<std::string>& arguments);

/** The device word as typed on the command line; unknown words mean Auto. Never fails. */
rvb::DeviceKind parseDeviceKind (const std::string& word);

/** True for one of the six part names, exactly (case-sensitive, no trimming). */
bool isKnownStem (const std::string& name);

/** The checks an analysis makes before it starts, in order; throws the first failure's message. */
void checkAnalysisArgs (const Args& args);

} // namespace engine
