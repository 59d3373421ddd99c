/*
 * Fronts the network held in Impl and chooses how a signal is cut into windows. A join with hop
 * above 0 selects the joined loop; otherwise the overlapped loop runs with batchSize and
 * overlapCount. Both settings last across calls: a positive setOverlap drops the join, while
 * setJoin leaves the overlap count alone.
 */
#include "rvb/net/Bsr.h"

#include "rvb/Overlap.h"
#include "rvb/model/Model.h"
#include "rvb/net/BsrImpl.h"
#include "rvb/net/WindowLoops.h"

#include <stdexcept>
#include <string>

namespace rvb
{

Bsr::Bsr (const Model& model, DeviceKind kind, int batch) : impl (std::make_unique<Impl>())
{
    impl->build (model, kind, batch);
    batchSize = model.attributeInt (11, 4);
    overlapCount = model.attributeInt (10, 4);
    joinInForce = {};
}

Bsr::~Bsr() = default;

void Bsr::setOverlap (int n)
{
    if (n <= 0)
        return;
    // Checked before either member changes, so a refused count leaves the previous overlap and
    // join in force.
    checkOverlap (n, impl->chunk);
    overlapCount = n;
    joinInForce = {};
}

void Bsr::setJoin (Join join)
{
    // The sum is taken in 64 bits so that two large ints can't overflow. With a chunk of 1024, hop
    // 600 and fade 424 pass, while fade 425 is refused.
    if (join.hop <= 0 || join.fade <= 0 || static_cast<int64_t> (join.hop) + join.fade > impl->chunk)
        throw std::runtime_error ("bad window join");
    joinInForce = join;
}

int Bsr::chunkSize() const
{
    return impl->chunk;
}

int64_t Bsr::windowCount (int64_t frames) const
{
    // Branches on the same test as demix, so the count is for the kind of loop demix will run.
    if (joinInForce.hop > 0)
        return WindowLoops::joinedWindowCount (frames, impl->chunk, joinInForce.hop);
    return WindowLoops::overlappedWindowCount (frames, impl->chunk, overlapCount);
}

int Bsr::overlap() const
{
    return overlapCount;
}

Join Bsr::join() const
{
    return joinInForce;
}

std::string Bsr::deviceName() const
{
    return impl->deviceName();
}

std::string Bsr::adapterName() const
{
    return impl->adapterName();
}

bool Bsr::onGpu() const
{
    return impl->onGpu;
}

bool Bsr::isConditioned() const
{
    return impl->conditioned;
}

void Bsr::setStrength (float strength)
{
    impl->setStrength (strength);
}

std::vector<Stereo> Bsr::demix (const Stereo& signal, const Progress& progress)
{
    if (joinInForce.hop > 0)
        return impl->demixJoined (signal, joinInForce, progress);
    return impl->demix (signal, batchSize, overlapCount, progress);
}

std::vector<Stereo> Bsr::demixUnits (const Stereo& signal, const std::vector<SoundUnit>& units, const Progress& progress)
{
    if (joinInForce.hop <= 0)
        throw std::runtime_error ("demixUnits needs a join");
    return impl->demixUnits (signal, units, joinInForce, progress);
}

double Bsr::secondsPerWindow() const
{
    return impl->secondsPerWindow;
}

int64_t Bsr::silentWindowsPassed() const
{
    return impl->skippedWindows;
}

} // namespace rvb
