// What the plug-ins bring into a host's process: the shared libraries their modules name (their
// DT_NEEDED entries, read from the ELF files) are the ones they use, and none of everything those
// load in turn (as ldd lists it) is FFmpeg, a codec library it pulls in, a GPU driver, a shared
// BLAS or a shared FFTW (the modules carry a private copy, whose planner hooks leave with them). The standalone links FFmpeg for its import of MP4 audio, which a plug-in does not offer.
#include "tests/plugin/LibraryLinks.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Binary
{
    const char* name;
    std::string path;
};

std::vector<Binary> plugIns()
{
    return { { "VST3", plugintest::vst3Bundle().path + "/Contents/x86_64-linux/Sonavel.so" },
             { "LV2", plugintest::lv2Bundle().path + "/libSonavel.so" } };
}

/** What the plug-ins use: the C and C++ run-times, the codec, image, font and network libraries the
    framework's formats, images, fonts and URL requests call. */
const std::set<std::string> usedByThePlugIns {
    "ld-linux-x86-64.so.2", "libc.so.6", "libgcc_s.so.1", "libm.so.6", "libstdc++.so.6",
    "libFLAC.so.12", "libogg.so.0", "libvorbis.so.0", "libvorbisenc.so.2", "libvorbisfile.so.3",
    "libfreetype.so.6", "libjpeg.so.62", "libpng16.so.16", "libz.so.1", "libcurl.so.4",
};

/** Libraries no plug-in may bring into a host's process, by their file names' start. */
const std::regex foreignLibrary (
    R"(^\s*lib(av(codec|device|filter|format|util)|sw(scale|resample)|postproc|x26[45]|vpx|aom|dav1d|SvtAv1|rav1e|jxl|hwy|openjp2|mp3lame|opus|theora|speex|gsm|shine|twolame|codec2|zvbi|OpenCL|va|va-drm|va-x11|vdpau|drm|mfx|vpl|zmq|openblas|blas|lapack|fftw3[fl]?(_threads|_omp)?)[.-])");

std::string joined (const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += name + " ";
    return text;
}
} // namespace

TEST (LinkedLibraries, ThePlugInsNeedOnlyWhatTheyUse)
{
    for (const auto& plugIn : plugIns())
    {
        SCOPED_TRACE (plugIn.name);
        const auto needed = plugintest::LibraryLinks::read (plugIn.path).needed;
        ASSERT_FALSE (needed.empty()) << "no dynamic section read from " << plugIn.path;
        std::set<std::string> extra;
        std::set_difference (needed.begin(), needed.end(), usedByThePlugIns.begin(), usedByThePlugIns.end(),
                             std::inserter (extra, extra.begin()));
        EXPECT_TRUE (extra.empty()) << "needed beyond what the plug-ins use: " << joined (extra);
    }
}

TEST (LinkedLibraries, NothingThePlugInsLoadIsFfmpegACodecAGpuDriverASharedBlasOrASharedFftw)
{
    for (const auto& plugIn : plugIns())
    {
        SCOPED_TRACE (plugIn.name);
        const auto run = testsupport::runProgram ("/usr/bin/ldd", { plugIn.path });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto lines = testsupport::linesOf (run.out);
        EXPECT_GT (lines.size(), 5u);
        for (const auto& line : lines)
            EXPECT_FALSE (std::regex_search (line, foreignLibrary)) << line;
        EXPECT_EQ (run.out.find ("not found"), std::string::npos) << run.out;
    }
}

// The standalone reads MP4 audio through FFmpeg: the list above tells the two apart.
TEST (LinkedLibraries, TheStandaloneLinksFfmpeg)
{
    const auto needed = plugintest::LibraryLinks::read (SONAVEL_STANDALONE_PATH).needed;
    EXPECT_TRUE (std::any_of (needed.begin(), needed.end(), [] (const std::string& name) { return name.rfind ("libavformat.so", 0) == 0; }))
        << joined (needed);
}
