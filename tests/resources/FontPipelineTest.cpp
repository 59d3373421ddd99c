/*
 * Keeps font binaries out of the git listing, checks that the fetch script turns down a package
 * with the wrong integrity value, and looks at the faces built into the program. The first two
 * tests run outside programs and judge them by exit status, captured text and the files left
 * behind, while the last reads the embedded bytes directly.
 */
#include "resources/ArchivoFaces.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using testsupport::runProgram;

const std::string sourceDir = SONAVEL_SOURCE_DIR;

std::string lowerCase (std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a signed char holds for bytes above 127.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

bool endsWith (const std::string& text, const std::string& end)
{
    // The length test must come first: for "a.c" against ".woff2" the unsigned 3 - 6 would wrap to
    // a huge offset and compare would throw.
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

TEST (FontPipeline, TheRepositoryHoldsNoFontFile)
{
    const auto listing = runProgram ("/usr/bin/git", { "-C", sourceDir, "ls-files" });
    if (listing.status != 0)
        GTEST_SKIP() << "the sources are not a git checkout";
    const auto files = testsupport::linesOf (listing.out);
    // An empty or cut-off listing would let the loop below pass without checking anything.
    ASSERT_GT (files.size(), 100u);
    for (const auto& file : files)
        for (const char* kind : { ".ttf", ".otf", ".woff", ".woff2", ".ttc", ".pfb" })
            EXPECT_FALSE (endsWith (lowerCase (file), kind)) << file;
}

TEST (FontPipeline, APackageOfAnotherIntegrityIsRefusedAndNothingIsUnpacked)
{
    testsupport::TemporaryFolder folder;
    const fs::path tarball = fs::path (folder.path()) / "archivo.tgz";
    std::ofstream (tarball) << "not the pinned package";
    const fs::path target = fs::path (folder.path()) / "archivo";
    fs::create_directories (target);
    // A file that was there before the run shows whether a refusal leaves the target's contents
    // alone.
    std::ofstream (target / "kept.txt") << "earlier files";

    const auto run = runProgram ("/bin/bash", { sourceDir + "/scripts/fetch-fonts", "--tarball", tarball.string(),
                                                "--into", target.string() });
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("does not match its pinned integrity value"), std::string::npos) << run.err;
    EXPECT_TRUE (fs::exists (target / "kept.txt"));
    EXPECT_FALSE (fs::exists (target / "archivo-latin-wdth-normal.woff2"));
}

TEST (FontPipeline, EveryFaceIsATrueTypeFileInTheProgram)
{
    for (int style = 0; style < 5; ++style)
    {
        SCOPED_TRACE (style);
        const auto face = rev::res::archivoFace (style);
        // These two are assertions because the comparison below reads four bytes through the
        // pointer, so the test must stop on a null or short face.
        ASSERT_NE (face.data, nullptr);
        ASSERT_GT (face.size, 20000u);
        // TrueType outlines (version 1.0), not compressed web fonts.
        EXPECT_EQ (std::string ((const char*) face.data, 4), std::string ("\0\1\0\0", 4));
    }
}

} // namespace
