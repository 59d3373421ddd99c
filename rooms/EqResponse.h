#pragma once

#include "scene/EqBand.h"

#include <complex>

namespace rev
{

/** The sample rate the EQ graph is drawn at, whatever rate the audio runs at. */
inline constexpr double kEqDisplayRate = 48000.0;

/** The complex response of an EQ at one frequency, for drawing, at kEqDisplayRate. band >= 0 gives
    that slot alone, band < 0 the product of every used, switched-on band. Bells and shelves closer
    to 0 dB than 0.01 dB and Band cuts shallower than -0.05 dB contribute exactly 1, as do unknown
    types. Any thread; pure. */
std::complex<double> eqResponse (const Eq& eq, int band, double frequencyHz);

/** The eighth-order Linkwitz-Riley low-pass (highPass false) or high-pass at cornerHz, at the
    normalised angular frequency omega = 2 pi f / kEqDisplayRate. Low-pass plus high-pass is an
    all-pass. Any thread; pure. */
std::complex<double> crossoverResponse (bool highPass, float cornerHz, double omega);

} // namespace rev
