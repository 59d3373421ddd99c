// Random bytes as the "SESSION" tree of a saved state: the first byte picks a plug-in session or
// the standalone application's, the rest is the state's XML text (read with the processor's bounded
// block reader; the "SESSION" element itself or the first one inside the root). "@DIR" stands for
// a folder holding a take, an analysis result of it and a standalone session's folder. Restoring
// must never fault, and the session must then save a tree that restores.
#include "processor/StateBlock.h"
#include "session/Session.h"
#include "tests/fuzz/processor/StateFixture.h"
#include "tests/fuzz/session/ResultFiles.h"
#include "tests/fuzz/support/FuzzHome.h"

namespace
{
struct Sessions
{
    Sessions()
    {
        fuzzsupport::isolatedHome();
        sessionfuzz::useQuickDecayTracks();
        folder = fuzzsupport::freshFolder ("fixture");
        statefuzz::writeTakeFixture (folder);
        plugIn = std::make_unique<rev::Session> (false);
        standalone = std::make_unique<rev::Session> (true);
    }

    std::string folder;
    std::unique_ptr<rev::Session> plugIn, standalone;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Sessions* sessions = new Sessions(); // kept to the end: the sessions' threads stay
    if (size < 1)
        return 0;
    auto& session = (data[0] & 1) != 0 ? *sessions->standalone : *sessions->plugIn;
    const auto block = statefuzz::blockOfText (fuzzsupport::replaced (data + 1, size - 1, statefuzz::folderPlaceholder, sessions->folder));
    const auto root = rev::StateBlock::readBlock (block.getData(), static_cast<int> (block.getSize()));
    session.restoreState (root.hasType ("SESSION") ? root : root.getChildWithName ("SESSION"));
    fuzzsupport::deliverMessages();

    const auto saved = rev::StateBlock::sessionTree (session);
    if (! saved.hasType ("SESSION"))
        __builtin_trap();
    session.restoreState (saved);
    fuzzsupport::deliverMessages();
    return 0;
}
