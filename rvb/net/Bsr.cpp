#include "rvb/net/Bsr.h"

#include "rvb/model/Model.h"
#include "rvb/net/BsrImpl.h"

#include <stdexcept>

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
    overlapCount = n;
    joinInForce = {};
}

void Bsr::setJoin (Join join)
{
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
    const int64_t chunk = impl->chunk;
    if (joinInForce.hop > 0)
    {
        if (frames <= 0 || chunk <= 0)
            return 0;
        if (frames <= chunk)
            return 1;
        return (frames - chunk + joinInForce.hop - 1) / joinInForce.hop + 1;
    }
    if (frames <= 0 || chunk <= 0 || overlapCount <= 0)
        return 0;
    const int64_t step = chunk / overlapCount;
    if (step <= 0)
        return 0;
    const int64_t border = chunk - step;
    const int64_t pad = border > 0 && 2 * border < frames ? 2 * border : 0;
    return (frames + pad + step - 1) / step;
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

std::vector<Stereo> Bsr::demix (const Stereo&, const Progress&)
{
    throw std::runtime_error ("the window loops are not available yet in this build of sonavel_engine");
}

std::vector<Stereo> Bsr::demixUnits (const Stereo&, const std::vector<SoundUnit>&, const Progress&)
{
    if (joinInForce.hop <= 0)
        throw std::runtime_error ("demixUnits needs a join");
    throw std::runtime_error ("the window loops are not available yet in this build of sonavel_engine");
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
