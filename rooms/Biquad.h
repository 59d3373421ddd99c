#pragma once

#include <complex>
#include <span>

namespace rev
{

/** One second-order filter section, normalised so that a0 = 1: H(z) = (b0 + b1 z^-1 + b2 z^-2) /
    (1 + a1 z^-1 + a2 z^-2). The designs are the ones the EQ draws (rev::eqResponse) and plays
    (rev::RoomEq), so that what the graph shows is what the filter does. A default section passes the
    signal unchanged. Plain value; any thread. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    /** Peaking filter at w0 (radians per sample) with amplitude A = 10^(gain dB / 40) and quality q. */
    static Biquad bell (double w0, double amplitude, double q);
    /** Shelves with the same amplitude; the shelf quality is clamped to 0.3..2. */
    static Biquad lowShelf (double w0, double amplitude, double shelfQ);
    static Biquad highShelf (double w0, double amplitude, double shelfQ);
    /** Bilinear Butterworth sections with K = tan(pi f / sample rate): the high-pass of a Low cut and
        the low-pass of a High cut (computed through 1/K, which keeps it exact near the top). */
    static Biquad highPass (double k, double q);
    static Biquad lowPass (double k, double q);

    /** The response at z^-1 = zInverse (e^-jw on the unit circle). */
    std::complex<double> response (std::complex<double> zInverse) const;

    /** The section qualities of a Butterworth Low cut or High cut by its slope in dB per octave:
        up to 12 one section, 13 to 24 two, above 24 four. */
    static std::span<const double> butterworthQs (int slopeDbPerOctave);
};

/** The edges of a Band cut: the band q wide around the centre, the lower edge at least 20 Hz, the
    upper at most topHz but at least 5 % above the lower. The centre and q are already clamped by
    the caller. */
struct BandCutEdges
{
    double lowHz;
    double highHz;

    static BandCutEdges around (double centreHz, double q, double topHz);
};

} // namespace rev
