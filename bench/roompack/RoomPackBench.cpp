// Opening a room pack beside reading its bytes (the cost of the checks and the checksum), and a
// sample-cache hit beside decoding the same room from the pack (what the cache saves the render
// thread on every rebuild of a part's room).
#include "bench/support/RatioReporter.h"
#include "rooms/IrCache.h"
#include "rooms/IrLibrary.h"
#include "rvb/rooms/Pack.h"
#include "rvb/rooms/PackWriter.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

/** A pack of 16 stereo rooms of 3 s at 48 kHz (about 18 MiB) in a temporary machine folder that the
    library is pointed at. */
struct Fixture
{
    // Building the fixture also changes the environment of the process, so it has to happen before
    // the room library is first used.
    Fixture()
    {
        // The process id keeps two runs at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("sonavel-bench-roompack-" + std::to_string (::getpid()));
        const auto rooms = root / "system" / "Quorvane Labs" / "Sonavel" / "Rooms";
        fs::create_directories (rooms);
        ::setenv ("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        path = (rooms / "rooms.vxm").string();

        // Entry i of the catalogue describes shape i, so both lists must grow together. The family
        // and the name form the identifier used below: entry 3 is "Rooms/Room 3".
        std::string catalogue = R"({"irs":[)";
        std::vector<rvb::rooms::PackWriter::Shape> shapes;
        for (int i = 0; i < 16; ++i)
        {
            catalogue += (i > 0 ? std::string (",") : std::string()) + R"({"family":"Rooms","name":"Room )" + std::to_string (i) + "\"}";
            shapes.push_back ({ frames, 2, 48000 });
        }
        catalogue += "]}";
        rvb::rooms::PackWriter writer (path, catalogue, shapes);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1, 1);
        std::vector<float> channel (frames);
        // 16 rooms of 2 channels make 32 writes of 144000 samples each. This count must follow the
        // shapes handed to the writer.
        for (int i = 0; i < 32; ++i)
        {
            for (auto& v : channel)
                v = noise (random);
            writer.write (channel.data(), channel.size());
        }
        // Completes the pack, which must be done before anything opens it.
        writer.finish();
    }

    ~Fixture()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    static constexpr uint64_t frames = 3 * 48000;
    fs::path root;
    std::string path;
};

// Built on the first call and removed at exit, so the benchmarks share one pack.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PackOpen (benchmark::State& state)
{
    const auto& path = fixture().path;
    for (auto _ : state)
        benchmark::DoNotOptimize (rvb::rooms::Pack::open (path));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (fs::file_size (path)));
}

void BM_FileRead (benchmark::State& state)
{
    const auto& path = fixture().path;
    // Reads of 1 MiB take the file in about 18 calls, and the buffer is allocated once, outside
    // the timing.
    std::vector<char> piece (size_t { 1 } << 20);
    for (auto _ : state)
    {
        const int fd = ::open (path.c_str(), O_RDONLY);
        // Ends when read returns 0 at the end of the file, or a negative value on an error.
        while (::read (fd, piece.data(), piece.size()) > 0)
            benchmark::ClobberMemory();
        ::close (fd);
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (fs::file_size (path)));
}

void BM_CacheHit (benchmark::State& state)
{
    // Called for its effect on the environment: the library must not be created before the
    // variables point to the temporary folder.
    fixture();
    rev::IrLibrary::instance();
    double rate = 0;
    // Fills the cache before timing starts, so that the loop measures hits.
    rev::IrCache::load ("Rooms/Room 3", rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (rev::IrCache::load ("Rooms/Room 3", rate));
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}

void BM_PackRoomRead (benchmark::State& state)
{
    // Opened once outside the loop, so the checks measured by BM_PackOpen don't count here.
    const auto pack = rvb::rooms::Pack::open (fixture().path);
    for (auto _ : state)
    {
        // Allocated anew in each iteration, so the cost of getting memory for a room is part of
        // the measured read.
        juce::AudioBuffer<float> samples (2, static_cast<int> (Fixture::frames));
        for (int c = 0; c < 2; ++c)
            pack->read (3, c, Fixture::frames, samples.getWritePointer (c));
        benchmark::DoNotOptimize (samples.getReadPointer (1));
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}

BENCHMARK (BM_PackOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FileRead)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CacheHit);
BENCHMARK (BM_PackRoomRead)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // In each pair the second benchmark is the one the first is compared with.
    return benchsupport::runWithRatios (argc, argv, { { "BM_PackOpen", "BM_FileRead" }, { "BM_CacheHit", "BM_PackRoomRead" } });
}
