#pragma once

#include "app/DiagnosticLog.h"
#include "rooms/IrLibrary.h"
#include "rvb/rooms/PackWriter.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace roomtests
{

/** One room record of a test pack: its rate and its channels (one or two, of equal length). */
struct PackRoom
{
    std::string family;
    std::string name;
    uint32_t rate = 48000;
    std::vector<std::vector<float>> channels;
};

/** A catalogue with one element per room, holding only its family and name. */
inline std::string catalogueOf (const std::vector<PackRoom>& rooms)
{
    std::string text = R"({"irs":[)";
    for (size_t i = 0; i < rooms.size(); ++i)
        text += std::string (i > 0 ? "," : "") + R"({"family":")" + rooms[i].family + R"(","name":")" + rooms[i].name + "\"}";
    return text + "]}";
}

/** Writes a room pack of `rooms` with `catalogue` as its exact catalogue text. */
inline void writePack (const std::filesystem::path& path, const std::vector<PackRoom>& rooms, const std::string& catalogue)
{
    std::filesystem::create_directories (path.parent_path());
    std::vector<rvb::rooms::PackWriter::Shape> shapes;
    for (const auto& room : rooms)
        shapes.push_back ({ room.channels.front().size(), static_cast<int> (room.channels.size()), room.rate });
    rvb::rooms::PackWriter writer (path.string(), catalogue, shapes);
    for (const auto& room : rooms)
        for (const auto& channel : room.channels)
            writer.write (channel.data(), channel.size());
    writer.finish();
}

inline void writePack (const std::filesystem::path& path, const std::vector<PackRoom>& rooms)
{
    writePack (path, rooms, catalogueOf (rooms));
}

/** The diagnostic lines of record `code` logged so far, each without its time stamp and line feed,
    such as "D 0x0503 1 3 0 2". */
inline std::vector<std::string> recordLines (std::uint16_t code)
{
    std::vector<std::string> lines;
    const std::lock_guard guard (rev::diag::memoryMutex);
    for (const auto& line : rev::diag::logMemory().recentLines)
        if (line.code == code)
        {
            auto text = line.text.substr (line.text.find ("  ") + 2);
            while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            lines.push_back (text);
        }
    return lines;
}

/** A controllable millisecond counter for the library's retry delay. */
inline std::atomic<std::uint32_t> fakeMilliseconds { 100000 };
inline std::uint32_t fakeCounter() { return fakeMilliseconds.load(); }

/** Base of the tests that use the process's one IrLibrary. Each test needs a process of its own (CTest
    runs every discovered test alone), with HOME and the XDG folders in a temporary folder and an
    empty machine-wide folder there, so no real pack is seen; a second such test in one process is
    skipped. Write the pack (packPath) and the settings before the first IrLibrary::instance(). */
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool used = false;
        if (used)
            GTEST_SKIP() << "the library is one per process: run this test alone (ctest does)";
        used = true;
        home = std::make_unique<testsupport::IsolatedHome>();
        std::filesystem::create_directories (machineFolder());
    }

    std::filesystem::path machineFolder() const
    {
        return std::filesystem::path (home->path()) / "system" / "Quorvane Labs" / "Sonavel";
    }

    std::filesystem::path packPath() const { return machineFolder() / "Rooms" / "rooms.vxm"; }

    std::filesystem::path scratch() const { return std::filesystem::path (home->path()); }

    std::unique_ptr<testsupport::IsolatedHome> home;
};

} // namespace roomtests
