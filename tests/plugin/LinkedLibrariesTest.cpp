// What the plug-ins bring into a host's process: the shared libraries their modules name (their
// DT_NEEDED entries, read from the ELF files) are the ones they use, and none of everything those
// load in turn (as ldd lists it) is FFmpeg, a codec library it pulls in, a GPU driver, a shared
// BLAS or a shared FFTW (the modules carry a private copy, whose planner hooks leave with them). The standalone links FFmpeg for its import of MP4 audio, which a plug-in does not offer.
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
/** The names the DT_NEEDED entries of the ELF shared object or program at `path` give, read from its
    dynamic section and the string table that section links to; empty when the file is no 64-bit
    little-endian ELF file or its tables do not fit in it. */
std::set<std::string> neededLibraries (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> file { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    const auto fits = [&] (std::uint64_t offset, std::uint64_t size) { return offset <= file.size() && size <= file.size() - offset; };

    Elf64_Ehdr header {};
    if (! fits (0, sizeof header))
        return {};
    std::memcpy (&header, file.data(), sizeof header);
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof (Elf64_Shdr)
        || ! fits (header.e_shoff, std::uint64_t (header.e_shnum) * sizeof (Elf64_Shdr)))
        return {};
    const auto section = [&] (std::size_t index) {
        Elf64_Shdr s {};
        std::memcpy (&s, file.data() + header.e_shoff + index * sizeof (Elf64_Shdr), sizeof s);
        return s;
    };

    std::set<std::string> names;
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        const auto dynamic = section (i);
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= header.e_shnum || ! fits (dynamic.sh_offset, dynamic.sh_size))
            continue;
        const auto strings = section (dynamic.sh_link);
        if (! fits (strings.sh_offset, strings.sh_size))
            continue;
        for (std::uint64_t at = 0; at + sizeof (Elf64_Dyn) <= dynamic.sh_size; at += sizeof (Elf64_Dyn))
        {
            Elf64_Dyn entry {};
            std::memcpy (&entry, file.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
                continue;
            const char* name = file.data() + strings.sh_offset + entry.d_un.d_val;
            names.insert (std::string (name, strnlen (name, strings.sh_size - entry.d_un.d_val)));
        }
    }
    return names;
}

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
        const auto needed = neededLibraries (plugIn.path);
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
    const auto needed = neededLibraries (SONAVEL_STANDALONE_PATH);
    EXPECT_TRUE (std::any_of (needed.begin(), needed.end(), [] (const std::string& name) { return name.rfind ("libavformat.so", 0) == 0; }))
        << joined (needed);
}
