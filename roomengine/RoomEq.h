#pragma once

#include "rooms/Biquad.h"
#include "scene/EqBand.h"

#include <array>
#include <cstdint>

namespace rev
{

/** The eight-band EQ that a room chain plays: the part EQ on a part's dry signal and the room EQ on
    the signal that feeds its new room (and, in the output stage, on the Live signal).

    Bands never jump while they stay enabled with the same type and slope: every 32 samples the
    frequency, gain and q move towards the requested values with a 25 ms time constant (frequency and
    q on a log scale) and snap to them when close, and the coefficients follow. A band that was off,
    or changes type or slope, starts at its request with cleared state; so does a band whose current
    frequency, gain or q is not finite. Filtering runs in double
    precision, transposed direct form II; a Band cut splits the signal with three Linkwitz-Riley
    crossover pairs. A band of an unknown type passes the signal unchanged.

    Threads: setSampleRate on the owner's thread while no process call runs; reset and process on the
    audio thread (or the exporter's), which never allocate, lock or throw. The object holds all its
    state inline (about 14 kB). */
class RoomEq
{
public:
    /** Sets the rate the coefficients are built for; the owner calls reset afterwards. 48000 Hz until
        it is called. */
    void setSampleRate (double hz) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    /** Zeroes every filter state and makes each enabled band start at its request on the next call. */
    void reset() noexcept;

    /** Filters n samples of both channels in place with the bands the caller owns and keeps unchanged
        during the call; any n from 0. */
    void process (const Eq& bands, float* left, float* right, int n) noexcept;

    /** What one slot is filtering now: whether it is active, and its current (gliding) values. */
    struct BandStatus
    {
        bool active;
        float freq;
        float gainDb;
        float q;
    };
    BandStatus status (int slot) const noexcept;

    static constexpr int chunkSamples = 32;

private:
    static constexpr int maxSections = 24;

    struct Section
    {
        Biquad c;
        double s1[2] {};  // state words per channel: left, right
        double s2[2] {};
    };

    struct BandState
    {
        bool active = false;
        int32_t type = 0;
        int32_t slope = 0;
        float freq = 0;
        float gain = 0;
        float q = 0;
        bool initialised = false;
        int sectionCount = 0;
        double cutGain = 1;  // Band cut: the level of the band between the edges
        std::array<Section, maxSections> sections;
    };

    static bool isEnabled (const BandState& state, const EqBand& request) noexcept;
    void follow (BandState& state, const EqBand& request) noexcept;
    void design (BandState& state) const noexcept;
    static void clearState (BandState& state) noexcept;
    static void filter (BandState& state, float* samples, int channel, int n) noexcept;
    static void filterBandCut (BandState& state, double* x, int channel, int n) noexcept;

    std::array<BandState, kEqBandCount> bands;
    double sampleRate = 48000.0;
    double glideStep = glideStepAt (48000.0);  // share of the way to the request covered per chunk

    static double glideStepAt (double hz) noexcept;
};

} // namespace rev
