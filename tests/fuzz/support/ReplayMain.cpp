// The main of a fuzz target in the ordinary build: feeds the target's entry function every file it
// is given, each folder's regular files in name order, so that the suite can run a target over its
// seeds and over the inputs of the faults it found. A target that stops (a trap, an abort, a
// sanitizer report) fails the run; the last "replay:" line names the input it stopped on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
namespace fs = std::filesystem;

std::vector<fs::path> inputsOf (const fs::path& path)
{
    std::error_code error;
    if (! fs::is_directory (path, error))
        return { path };

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator (path, error))
        if (entry.is_regular_file (error))
            files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    return files;
}

bool replay (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "replay: can't read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::fprintf (stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush (stderr);
    // libFuzzer never passes a null pointer, even for an empty input.
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput (bytes.empty() ? &none : reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s file-or-folder...\n", argv[0]);
        return 2;
    }
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i)
        for (const auto& file : inputsOf (argv[i]))
        {
            if (! replay (file))
                return 1;
            ++count;
        }
    std::printf ("replayed %zu inputs\n", count);
    // A seed maker that wrote nothing would leave the target untested while the run passes.
    return count > 0 ? 0 : 1;
}
