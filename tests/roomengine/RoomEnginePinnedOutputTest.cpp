// The output of one fixed scene, pinned against what the engine rendered before its render path was
// reorganised for speed: six parts with every stage of a chain in use (part and room EQs, the
// transient shaper, pre-delay, ducking, width, level, original room), read at two rates (whole
// positions and interpolated) in irregular blocks, with the taps.
#include "tests/roomengine/EngineFixtures.h"

#include "scene/PartParam.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;
using rev::PartRow;
using rev::RoomTaps;

namespace
{
// The stride keeps frames 0, 997 and so on up to 23928, which is 25 frames; with two values for
// each of two channels, a table holds 100 numbers.
constexpr int kFrames = 24000;
constexpr int kStride = 997;

juce::AudioBuffer<float> decayingRoom (int samples, unsigned seed)
{
    juce::AudioBuffer<float> ir (2, samples);
    const auto values = testsupport::whiteNoise (2 * samples, seed);
    // The left channel takes the first half of the noise and the right the second, so the two
    // differ. The envelope falls from 1 to about exp (-6) = 0.0025 at the end whatever the length.
    // The product starts with a float, so the division by samples is not an integer one.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < samples; ++k)
            ir.setSample (c, k, 0.2f * values[static_cast<size_t> (c * samples + k)] * std::exp (-6.0f * k / samples));
    return ir;
}

rev::Eq fourBands (float shift)
{
    rev::Eq eq {};
    // The low cut and both bells move with shift while the shelf stays at 8000. Part EQs use
    // shifts 0 to 5 and room EQs 50 to 55, so no two of the twelve are alike and a mix-up between
    // parts or stages shows in the output.
    eq[0] = rev::usedBand (rev::EqType::lowCut, 60.0f + shift, 0.0f, 0.7f, 24);
    eq[1] = rev::usedBand (rev::EqType::bell, 400.0f + shift, -3.0f, 1.2f, 24);
    eq[2] = rev::usedBand (rev::EqType::bell, 2500.0f + shift, 2.5f, 0.9f, 24);
    eq[3] = rev::usedBand (rev::EqType::highShelf, 8000.0f, -4.0f, 0.7f, 24);
    return eq;
}

/** Renders the scene at `rate` source frames per frame; returns every kStride-th frame of the output
    and of part 2's new-room tap, both channels. */
std::vector<float> renderScene (double rate)
{
    SourceMaker maker;
    Rig rig (4096, 2, kFrames, true);
    std::map<int, PartSignals> parts;
    for (int p = 0; p < 6; ++p)
    {
        const auto seed = static_cast<unsigned> (10 * p);
        // Each signal has its own seed: 1 to 4 for part 0, 11 to 14 for part 1 and so on, clear of
        // the mix's 98 and 99 and the rooms' 70 to 75. The loop below makes every third stretch of
        // 3000 dry samples ten times as loud as the rest, beginning with the first for part 0, the
        // third for part 1 and the second for part 2. The room signals stay even.
        parts[p] = { { testsupport::whiteNoise (2 * kFrames, seed + 1), testsupport::whiteNoise (2 * kFrames, seed + 2) },
                     { testsupport::whiteNoise (2 * kFrames, seed + 3), testsupport::whiteNoise (2 * kFrames, seed + 4) } };
        // Bursts for the shaper and the ducking to follow.
        for (auto& channel : parts[p].dry)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] *= (i / 3000 + static_cast<size_t> (p)) % 3 == 0 ? 1.0f : 0.1f;
    }
    // Sources are twice as long as the output because rate 1.3 reads up to about 31200 source
    // frames for 24000 rendered ones.
    const auto mix = testsupport::whiteNoise (2 * kFrames, 99);
    rig.source = maker.make ({ mix, testsupport::whiteNoise (2 * kFrames, 98) }, parts);
    rig.block.rate = rate;
    for (int p = 0; p < 6; ++p)
    {
        // The settings spread over the parts and include neutral or extreme ends: level 0 to -7.5,
        // mix 20 to 70, pre-delay 0 to 15, attack 40 down to -60, width 0 to 200. Part 2, whose
        // tap is pinned, has ducking 50 and pre-delay 6 but attack and sustain 0. Any change to
        // these numbers makes both tables invalid.
        setValue (rig.scene, p, PartRow::level, -1.5f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::mix, 20.0f + 10.0f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::origRoom, 15.0f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::preDelay, 3.0f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::duck, 25.0f * static_cast<float> (p % 3));
        setValue (rig.scene, p, PartRow::tAttack, 40.0f - 20.0f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::tSustain, 30.0f - 15.0f * static_cast<float> (p));
        setValue (rig.scene, p, PartRow::width, 40.0f * static_cast<float> (p));
        rig.scene.setPartEq (p, fourBands (static_cast<float> (p)));
        rig.scene.setRoomEq (p, fourBands (50.0f + static_cast<float> (p)));
        rig.load (p, decayingRoom (6000 + 1500 * p, static_cast<unsigned> (70 + p)));
    }
    // The sizes add up to 4483 and are used in turn until the end, where std::min cuts the last
    // block from 3000 to 943 frames. The largest stays below the 4096 given to the rig and to
    // play. The pinned values belong to this sequence, as parameter and room changes may be taken
    // up block by block.
    const int blocks[] = { 512, 129, 1, 3000, 64, 777 };
    for (size_t b = 0; rig.position < kFrames; ++b)
        rig.play (std::min (kFrames, rig.position + blocks[b % std::size (blocks)]), 4096);

    std::vector<float> pinned;
    for (int i = 0; i < kFrames; i += kStride)
        for (int c = 0; c < 2; ++c)
        {
            pinned.push_back (rig.out (c, i));
            pinned.push_back (rig.tap (RoomTaps::newRoom, 2, c, i));
        }
    return pinned;
}

// Rendered by the engine before the change, frames 0, 997, 1994, ...: output left, new-room tap of
// part 2 left, output right, tap right.
const float kWholePositions[] = {
    -4.98381447e-10f, 1.27624669e-12f, -9.43065556e-11f, 1.27558868e-12f, -0.773761213f, -0.0281600766f,
    -0.282263011f, -0.0127097173f, 0.355847716f, 0.0219578948f, 0.597900689f, -0.0388786495f,
    -0.603975534f, 0.0587897599f, -1.48474836f, 0.0350064822f, 0.508008003f, -0.0994043574f,
    -1.65716684f, -0.251366049f, -0.638982356f, 0.358730257f, -0.059019506f, 0.141457528f,
    -0.291351616f, -0.232250199f, 0.550646007f, 0.447117448f, -0.0254006833f, 0.178519487f,
    -0.820043504f, -0.0656580478f, 0.850219488f, -0.182110816f, -0.229905233f, -0.00168055249f,
    -0.43377611f, -0.0538293645f, -1.15755486f, 0.0405149236f, 0.853937864f, -0.0282168295f,
    0.973391891f, 0.010456563f, -1.7698921f, -0.0245098714f, 0.788561225f, -0.0350064188f,
    1.68423259f, 0.00099898898f, -1.14104462f, -0.0262033474f, -0.661784887f, 0.21391055f,
    -1.83002591f, 0.138023451f, -0.0168696046f, 0.172843069f, -0.675882041f, 0.225255892f,
    0.75716579f, 0.00120912073f, 0.517746568f, 0.179279447f, -1.2178266f, -0.0370011814f,
    -0.385382414f, -0.234195024f, -0.219429702f, -0.0459587798f, -1.04039955f, 0.010748947f,
    -1.17178929f, 0.011750577f, 0.100488991f, 0.0296749361f, -0.987646341f, -0.00636133226f,
    -0.641065836f, -0.0118927136f, 0.224967748f, -0.0113597317f, 1.16173768f, -0.0262759477f,
    -1.34634876f, -0.0140295466f, 0.940764546f, 0.0116235306f, 0.105826735f, -0.131508783f,
    -0.838148355f, -0.190467417f, 1.20319629f, -0.0789910257f, -0.47795558f, -0.135629624f,
    -0.869465768f, 0.0900562033f, 0.193995893f, 0.0406758934f,
};
// The layout is that of kWholePositions, but the frames come from other source positions: output
// frame 997 reads position 1296.1, between two samples.
const float kInterpolated[] = {
    -4.98382668e-10f, 1.4408984e-12f, -9.43078532e-11f, 1.44059992e-12f, 0.00285411626f, 0.0129387174f,
    -0.456558824f, 0.019038301f, -2.43841147f, -0.0228189714f, 1.32921243f, -0.0170435905f,
    -1.05217719f, -0.234470546f, 0.490196884f, 0.0416835919f, -0.109824091f, -0.128720477f,
    0.903648734f, 0.430096507f, 0.465868443f, -0.132227331f, -0.445626765f, -0.0841393694f,
    0.187622949f, -0.165612772f, 0.283633798f, -0.10613203f, -0.0214182138f, 0.0113983052f,
    0.201927066f, 0.0374330543f, 2.38201475f, 0.0338150784f, -1.08127296f, 0.0276143402f,
    0.843695879f, 0.0255046692f, -0.853133142f, -0.0267905761f, -0.382052839f, -0.0367262438f,
    -0.284578919f, 0.0681670159f, -0.179879412f, -0.216295049f, -0.92753756f, 0.252063602f,
    -1.20925879f, -0.227373242f, 0.707673609f, -0.267052174f, -0.678618312f, 0.13390474f,
    -1.02913535f, -0.0760247633f, 0.307842553f, 0.0207665078f, -0.303398371f, 0.0492314957f,
    -0.543501794f, 0.0194663946f, -0.141961515f, -0.010689823f, 1.55641711f, -0.0243855845f,
    -0.9025172f, -0.0257309191f, -0.364987642f, 0.0544959046f, -1.43387401f, 0.0570321344f,
    1.02391279f, -0.0635571331f, 0.478343576f, 0.206057996f, -0.0924372524f, -0.0330662318f,
    -0.215423226f, 0.0273862183f, 0.320717871f, 0.0788088441f, -1.6180166f, -0.130481988f,
    1.08278155f, -0.0778909922f, 1.91655469f, 0.00541889528f, 1.11320627f, 0.0698767304f,
    -0.544346571f, 0.0151822791f, 1.27836072f, -0.0322679244f, 0.860706806f, 0.00274324627f,
    -0.43979004f, 0.00238484191f, 0.403806388f, 0.0306123979f,
};
} // namespace

TEST (RoomEnginePinned, AFixedSceneRendersAsBefore)
{
    // The count travels with the pointer because an array passed as a pointer loses its size.
    struct Case { const char* name; double rate; const float* expected; size_t count; };
    const Case cases[] = {
        { "whole positions", 1.0, kWholePositions, std::size (kWholePositions) },
        { "interpolated at rate 1.3", 1.3, kInterpolated, std::size (kInterpolated) },
    };
    // The tolerance below is absolute, so the values near 1e-10 at frame 0 only require near
    // silence there, while later ones are held to 2e-5 whatever their size.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rendered = renderScene (c.rate);
        // A differing length ends the test here, before the loop could read beyond the shorter of
        // the two.
        ASSERT_EQ (rendered.size(), c.count);
        // Only the order of float sums may differ: far below any changed gain, delay or filter.
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_NEAR (rendered[i], c.expected[i], 2e-5f) << "value " << i;
    }
}
