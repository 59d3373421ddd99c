/*
 * Keeps running sums per bin, adding a frame's spectra when it enters and subtracting them when it
 * leaves, so moving a window costs one pass over the bins per frame. clear() sets the bin count
 * that add() and remove() expect of their frames.
 */
#include "rvb/signal/SpectrumSums.h"

#include <algorithm>
#include <cassert>

namespace rvb
{

void SpectrumSums::clear (size_t bins)
{
    cross.assign (bins, {});
    autoPower.assign (bins, 0.0);
    frames = 0;
}

void SpectrumSums::add (const FrameSpectra& frame)
{
    assert (frame.cross.size() == cross.size() && frame.autoPower.size() == autoPower.size());
    for (size_t k = 0; k < cross.size(); ++k)
    {
        cross[k] += std::complex<double> (frame.cross[k]);
        autoPower[k] += frame.autoPower[k];
    }
    ++frames;
}

void SpectrumSums::remove (const FrameSpectra& frame)
{
    assert (frame.cross.size() == cross.size() && frame.autoPower.size() == autoPower.size());
    for (size_t k = 0; k < cross.size(); ++k)
    {
        cross[k] -= std::complex<double> (frame.cross[k]);
        autoPower[k] -= frame.autoPower[k];
    }
    --frames;
}

double SpectrumSums::meanAutoPower() const
{
    if (autoPower.empty())
        return 0;
    double total = 0;
    // Rounding in remove() can leave a bin slightly below zero; it counts as 0 here. An infinite
    // bin makes the mean infinite.
    for (const double p : autoPower)
        total += std::max (0.0, p);
    return total / static_cast<double> (autoPower.size());
}

} // namespace rvb
