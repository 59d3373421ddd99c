/*
 * Checks that joinPath puts exactly one slash between folder and name, adds none for an empty
 * folder, returns an absolute name unchanged whatever the folder, and leaves blanks inside names
 * alone.
 */
#include "rvb/model/JoinPath.h"

#include <gtest/gtest.h>

TEST (JoinPath, JoinsFolderAndName)
{
    struct Case { const char* folder; const char* name; const char* joined; };
    const Case cases[] = {
        { "", "meta.json", "meta.json" },
        { "", "/abs/meta.json", "/abs/meta.json" },
        { "out", "meta.json", "out/meta.json" },
        { "out/", "meta.json", "out/meta.json" },
        { "/a/b", "dry_vocals.wav", "/a/b/dry_vocals.wav" },
        { "/a/b", "/c/d.wav", "/c/d.wav" },
        { "a b", "c d.wav", "a b/c d.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.folder) + " + " + c.name);
        EXPECT_EQ (rvb::joinPath (c.folder, c.name), c.joined);
    }
}
