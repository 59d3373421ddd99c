#include "session/SourceFileWriter.h"

#include "analysis/AnalysisCache.h"
#include "tests/platform/PrivateMountNamespace.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace
{
using testsupport::PrivateMountNamespace;

// A cache on a disk mounted read-only: the import's "source.wav" can't be made because its folder
// can't be, and the reason says that rather than that the folder is not there. (Root may write where
// the modes forbid it, so the disk is read-only, not the folder.)
TEST (SourceFileWriter, ACacheOnAReadOnlyDiskSaysSo)
{
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
    const auto root = rev::AnalysisCache::root();
    ASSERT_TRUE (root.createDirectory().wasOk());
    rev::AnalysisCache::knownRoots(); // the settings are read here, not in the copy below

    const auto outcome = PrivateMountNamespace::run ([&] {
        if (::mount ("sonavel-test", root.getFullPathName().toRawUTF8(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            throw PrivateMountNamespace::Refused (std::string ("cannot mount a read-only tmpfs: ") + std::strerror (errno));
        const rev::SourceFileWriter source (root.getChildFile ("Song 01234567"), 44100.0);
        return std::string (source.isOpen() ? "open" : "not open") + ": " + source.failureReason().toStdString();
    });
    if (! outcome.whyNot.empty())
        GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
    ASSERT_EQ (outcome.failure, "");
    EXPECT_EQ (outcome.report, std::string ("not open: ") + std::strerror (EROFS));
}

} // namespace
