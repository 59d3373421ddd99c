/*
 * Checks that findOnPath() returns the executable from the first PATH folder that has one by that
 * name, and an empty path when there is none.
 */
#include "platform/ProgramSearch.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST (ProgramSearch, FindsTheFirstExecutableOnPath)
{
    testsupport::TemporaryFolder temp;
    const fs::path a = fs::path (temp.path()) / "a";
    const fs::path b = fs::path (temp.path()) / "b";
    const fs::path c = fs::path (temp.path()) / "c";
    for (const auto& folder : { a, b, c })
        fs::create_directories (folder);
    std::ofstream (a / "tool") << "not executable";
    fs::create_directories (b / "folder-tool");
    for (const auto& folder : { b, c })
    {
        std::ofstream (folder / "tool") << "#!/bin/sh\n";
        fs::permissions (folder / "tool", fs::perms::owner_all);
    }
    testsupport::ScopedEnvironment env;
    // Besides the three folders the list has a relative and an empty entry, which the search must
    // get past. Both b and c hold an executable "tool", so finding b's shows that the order
    // decides.
    env.set ("PATH", "relative:" + a.string() + "::" + b.string() + ":" + c.string());

    struct Case { const char* name; fs::path found; };
    const Case cases[] = {
        { "tool", b / "tool" },         // a's is not executable
        { "folder-tool", {} },          // a folder is no program
        { "missing", {} },
        { "b/tool", {} },               // names with "/" are not searched
        { "", {} },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_EQ (rev::platform::findOnPath (k.name), k.found);
    }
    // The name that was found above now gives an empty path.
    env.set ("PATH", std::nullopt);
    EXPECT_EQ (rev::platform::findOnPath ("tool"), fs::path());
}
