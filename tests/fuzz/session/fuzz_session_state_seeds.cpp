// Writes saved sessions into the folder given as the only argument, a start for
// fuzz_session_state: a plug-in session with a take and its result, the same inside a whole saved
// state, an older plug-in session without "options" or takes, and standalone sessions of a result
// folder and of an original file ("@DIR" stands for the target's fixture folder).
#include "analysis/ProcessOptions.h"
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/processor/StateFixture.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_session_state_seeds FOLDER\n");
        return 1;
    }
    const auto& dir = statefuzz::folderPlaceholder;
    const auto options = rev::ProcessOptions().describe().toStdString();
    const auto seed = [] (const char* name, bool standalone, const std::string& text) {
        fuzzseeds::Seed made { name, { static_cast<uint8_t> (standalone ? '1' : '0') } };
        fuzzseeds::putText (made.bytes, text.c_str());
        return made;
    };
    const auto takes = statefuzz::sessionXml (dir);
    return fuzzseeds::writeSeeds (
               argv[1],
               { seed ("takes.xml", false, takes),
                 seed ("state.xml", false, "<SONAVEL version=\"1\"><ROOMS/>" + takes + "</SONAVEL>"),
                 seed ("legacy.xml", false, "<SESSION name=\"Old\" mode=\"single\" stem=\"drums\" quality=\"good\"/>"),
                 seed ("results.xml", true, "<SESSION name=\"Song\" options=\"" + options + "\" folder=\"" + dir
                                                + "/result\" original=\"" + dir + "/take.wav\"/>"),
                 seed ("original.xml", true, "<SESSION name=\"Song\" folder=\"" + dir + "/gone\" original=\"" + dir + "/take.wav\"/>") })
               ? 0
               : 1;
}
