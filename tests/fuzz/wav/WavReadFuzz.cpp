// Feeds arbitrary bytes to readWav as a file. A refusal is fine; a crash, a sanitizer report, an
// allocation beyond libFuzzer's limit or a buffer with more frames than the file has bytes is not.
#include "rvb/signal/WavFile.h"
#include "tests/fuzz/support/ScratchPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& path = fuzzsupport::scratchPath ("wav", ".wav");
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (! f)
        std::abort();
    std::fwrite (data, 1, size, f);
    std::fclose (f);
    try
    {
        int rate = 0;
        const auto audio = rvb::readWav (path, rate);
        if (audio.left.size() != audio.right.size() || audio.left.size() > size || rate < 1000 || rate > 768000)
            std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
