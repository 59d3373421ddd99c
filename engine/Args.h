#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine
{

/** The parsed command line of sonavel_engine. Filled once before any mode starts; every mode reads
    it by const reference. */
struct Args
{
    std::string input;                    // --input: the source WAV file
    std::string out;                      // --out: the analysis output folder
    std::string mode = "mix";             // --mode: "mix" or "single", checked when an analysis starts
    std::string stem = "other";           // --stem: the part the input is in single mode
    std::string strength = "high";        // --strength: always one of strengthNames after parsing
    std::string device = "auto";          // --device: stored as typed; see parseDeviceKind
    std::map<std::string, double> prior;  // --prior: timing-prior overrides by key
    std::vector<std::string> stems;       // --stems: the parts of a mix run; empty means all six
    bool complement = true;               // cleared by --no-complement
    int sepOverlap = 0;                   // --overlap, --separator-overlap; <= 0: the model's join
    int derOverlap = 0;                   // --overlap, --dereverb-overlap; <= 0: the model's join
};

} // namespace engine
