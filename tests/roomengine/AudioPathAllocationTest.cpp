#include "roomengine/RoomEq.h"
#include "roomengine/TransientShaper.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

TEST (AudioPath, RoomEqAndTransientShaperDoNotAllocateAfterPrepare)
{
    auto left = testsupport::whiteNoise (4000, 1);
    auto right = testsupport::whiteNoise (4000, 2);
    rev::Eq gliding {}, moved {};
    gliding[0] = { true, true, rev::EqType::bell, 1000.0f, 3.0f, 1.0f, 24, 0 };
    gliding[1] = { true, true, rev::EqType::bandCut, 2000.0f, -30.0f, 2.0f, 24, 0 };
    gliding[2] = { true, true, rev::EqType::lowCut, 80.0f, 0.0f, 1.0f, 48, 0 };
    moved = gliding;
    moved[0].gain = 9.0f;
    moved[1].freq = 3000.0f;

    rev::RoomEq eq;
    eq.setSampleRate (44100.0);
    eq.reset();
    rev::TransientShaper shaper;
    shaper.prepare (512, 44100.0);

    testsupport::AllocationCounter counter;
    eq.process (gliding, left.data(), right.data(), 1000);
    eq.process (moved, left.data() + 1000, right.data() + 1000, 3000);
    eq.reset();
    shaper.setParameters (0.9f, 0.8f);
    shaper.process (left.data(), right.data(), left.data(), shaper.outputLeft(), shaper.outputRight(), 512);
    shaper.process (left.data(), right.data(), left.data(), left.data(), right.data(), 4000);
    shaper.applyGain (left.data(), right.data(), 4000, 0.8f);
    shaper.applyGain (left.data(), right.data(), 4000, 1.0f);
    shaper.applyGain (left.data(), right.data(), 4000, 0.5f);
    shaper.resetPresence();
    EXPECT_EQ (counter.count(), 0u);
}
