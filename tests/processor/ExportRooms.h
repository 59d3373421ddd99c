#pragma once

#include "roomengine/RoomEngine.h"
#include "rooms/IrLibrary.h"
#include "scene/SourceScene.h"
#include "tools/roompackmaker/DemoRooms.h"
#include "tools/roompackmaker/PackMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

/** The rooms that export tests give their parts: a small pack of two rooms, and the tail an export
    renders past the track's end. */
namespace exporttest
{

inline constexpr int roomRate = 48000;
inline constexpr const char* roomA = "Rooms/Tight Space";
inline constexpr const char* roomB = "Rooms/Foyer";

/** Writes the pack of roomA and roomB at roomRate into this process's machine-wide folder and opens
    it in the room library; once per process, before the first test. */
inline void installRooms()
{
    const std::filesystem::path system = std::getenv ("XDG_DATA_DIRS");
    std::filesystem::create_directories (system / "Quorvane Labs" / "Sonavel" / "Rooms");
    const auto pack = rev::IrLibrary::packPath();
    ASSERT_EQ (pack.string().rfind (system.string(), 0), 0u) << pack;
    roompack::makePack (roompack::demoRecipe(), { roomRate, 0.3, { roomA, roomB }, 1 }, pack.string());
    ASSERT_TRUE (rev::IrLibrary::instance().loadPack());
}

/** The tail in frames that an export of `scene` at roomRate must have: the longest room a prepared
    engine loads, at most 20 s. */
inline std::int64_t expectedTail (const rev::SourceScene& scene)
{
    rev::RoomEngine engine (&scene);
    engine.prepare (512, roomRate);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    bool ready = false;
    while (! ready && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ready = engine.takeCurrentRooms();
    }
    EXPECT_TRUE (ready);
    EXPECT_GT (engine.longestTail(), 0.1);
    return static_cast<std::int64_t> (std::min (engine.longestTail(), 20.0) * roomRate);
}

} // namespace exporttest
