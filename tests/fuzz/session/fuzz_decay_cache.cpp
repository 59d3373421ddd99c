// Random bytes as the decay tracker's "decaytrack.json" in a result folder with the vocals and the
// drums: the tracker must take the tracks stored for the parts or measure them anew, never fault,
// and a track it takes must fit its part. "@VOCALS" and "@DRUMS" in the input stand for the cache
// keys of the two parts' files (sizes and modification time), which only the running target knows.
#include "session/DecayTracker.h"
#include "tests/fuzz/session/ResultFiles.h"
#include "tests/fuzz/support/FuzzHome.h"
#include "tests/support/ResultFolder.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = [] {
        fuzzsupport::isolatedHome();
        sessionfuzz::useQuickDecayTracks();
        const auto made = fuzzsupport::freshFolder ("result");
        testsupport::ResultFolder (made).source (8000, 4000).part ("vocals", 8000, 4000).part ("drums", 8000, 4000);
        return made;
    }();
    const juce::File results (folder);
    auto text = fuzzsupport::replaced (data, size, "@VOCALS", rev::DecayTracker::cacheKey (results, 0).toStdString());
    text = fuzzsupport::replaced (reinterpret_cast<const uint8_t*> (text.data()), text.size(), "@DRUMS",
                                  rev::DecayTracker::cacheKey (results, 1).toStdString());
    if (! fuzzsupport::writeFile (folder + "/" + rev::DecayTracker::fileName, text))
        __builtin_trap();
    if (sessionfuzz::loadAndCheck (folder) == nullptr)
        __builtin_trap(); // the folder's audio never changes
    fuzzsupport::deliverMessages();
    return 0;
}
