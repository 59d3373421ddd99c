/*
 * Shapes four rooms from a freshly made demo pack at default settings and checks that the result
 * is usable audio. The rooms travel from the pack maker through a file on disk and the pack reader
 * into a float buffer, then through shapeIr at two engine rates. Level and decay time need only be
 * above zero, while the length must match to the sample.
 */
#include "roomengine/IrShaping.h"
#include "rvb/rooms/Pack.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/roompackmaker/PackMaker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

bool allFinite (const juce::AudioBuffer<float>& samples)
{
    for (int c = 0; c < samples.getNumChannels(); ++c)
        for (int k = 0; k < samples.getNumSamples(); ++k)
            if (! std::isfinite (samples.getSample (c, k)))
                return false;
    return true;
}

TEST (FactoryRoomShaping, DemoRoomsShapeAtDefaultSettingsIntoFiniteRoomsOfTheirLength)
{
    // A plain room, a long hall, a swelling and a reversed one, as the demo pack makes them.
    const std::vector<std::string> ids = { "Rooms/Drum Room", "Halls/Concert Hall", "Special FX/Big Swell", "Special FX/Reverse Hall" };
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    roompack::makePack (roompack::demoRecipe(), { 48000, 0, ids, 2 }, path);
    const auto pack = rvb::rooms::Pack::open (path);
    // ids[r] labels record r in the trace below, so both counts must agree before the loop indexes
    // them together.
    ASSERT_EQ (pack->recordCount(), ids.size());

    for (size_t r = 0; r < pack->recordCount(); ++r)
    {
        SCOPED_TRACE (ids[r]);
        const auto& record = pack->record (r);
        juce::AudioBuffer<float> room (record.channels, static_cast<int> (record.frames));
        for (int c = 0; c < record.channels; ++c)
            pack->read (r, c, record.frames, room.getWritePointer (c));
        for (const double rate : { 48000.0, 44100.0 })
        {
            SCOPED_TRACE (rate);
            const auto shaped = rev::shapeIr (room, record.sampleRate, rate, {});
            ASSERT_EQ (shaped.samples.getNumChannels(), 2);
            // The length follows the rate ratio and rounds up: 48001 frames at 48000 Hz come to
            // 44100.92 at 44100 Hz, so 44101 samples.
            EXPECT_EQ (shaped.samples.getNumSamples(), static_cast<int> (std::ceil (static_cast<double> (record.frames) * rate / record.sampleRate)));
            EXPECT_TRUE (allFinite (shaped.samples));
            EXPECT_GT (shaped.samples.getMagnitude (0, shaped.samples.getNumSamples()), 0.0f);
            EXPECT_GT (shaped.decayTime, 0.0f);
        }
    }
}

} // namespace
