#include "rvb/net/BsrImpl.h"

#include "rvb/DeviceRecord.h"
#include "rvb/device/GgmlLog.h"
#include "rvb/model/Model.h"
#include "rvb/net/GatedAttention.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace rvb
{
namespace
{
    constexpr uint32_t bandGainId = 0x20002;
    constexpr uint32_t maskBaseId = 0x30000;
    constexpr int spectrumBins = 1025; // of a 2048-point FFT
} // namespace

Bsr::Impl::~Impl()
{
    // The device goes first, in its own fixed order; the host buffers follow as members.
    if (device != nullptr)
        device->release();
}

void Bsr::Impl::build (const Model& model, DeviceKind kind, int runWindows, const DeviceRegistry& registry)
{
    routeGgmlLog();
    readShape (model);
    countMaskEstimators (model);
    windowsPerRun = std::clamp (runWindows, 1, 8);
    makeBandTable (model);
    stft.prepare();
    openBackends (kind, registry);
    choosePrecision();
    storeDevice ({ deviceName(), adapterName(), onGpu });
    loadWeights (model);
    makeInputs();
    buildGraph();
    makeScheduler();
    if (conditioned)
        setStrength (1.0f);
    skipQuiet = model.attributeInt (1, 0) == 2;
}

void Bsr::Impl::readShape (const Model& model)
{
    dim = model.attributeInt (3, 256);
    depth = model.attributeInt (4, 12);
    heads = model.attributeInt (5, 8);
    headDim = model.attributeInt (6, 64);
    chunk = model.attributeInt (9, 0);
    conditioned = model.attributeInt (12, 0) != 0;
    const int fftSize = model.attributeInt (7, 2048);
    const int hop = model.attributeInt (8, 512);

    // Beyond the fixed sizes, a network needs at least one layer, and rotary positions need an even
    // head width; anything else would build a graph the tensor library aborts on.
    const bool supported = dim == 256 && static_cast<int64_t> (heads) * headDim == 512 && heads > 0
                        && headDim % 2 == 0 && fftSize == 2048 && hop == 512 && depth >= 1;
    if (! supported)
        throw std::runtime_error ("unsupported model shape in " + model.name);
    if (chunk < 1 || chunk % 512 != 0)
        throw std::runtime_error ("bad chunk size in " + model.name);
    frames = chunk / 512 + 1;
}

void Bsr::Impl::countMaskEstimators (const Model& model)
{
    outputCount = 0;
    while (model.tensors.count (maskBaseId + 256u * static_cast<uint32_t> (outputCount)) != 0)
        ++outputCount;
    if (outputCount == 0)
        throw std::runtime_error ("model file has no mask estimators");
}

void Bsr::Impl::makeBandTable (const Model& model)
{
    bandGroups.clear();
    bands.clear();
    bandCount = 0;
    int64_t bins = 0;
    for (uint32_t g = 0;; ++g)
    {
        const auto found = model.tensors.find (bandGainId + 8 * g);
        if (found == model.tensors.end())
            break;
        const auto& dims = found->second.dims;
        if (dims.size() != 2)
            throw std::runtime_error ("R141");
        const int64_t count = dims[0], width = dims[1];
        // Checked while adding up, so that a wild table fails here rather than filling memory.
        if (bins + count * (width / 4) > spectrumBins)
            throw std::runtime_error ("the bands don't cover the spectrum");

        const BandGroup group { bandCount, static_cast<int> (count), static_cast<int> (width),
                                static_cast<int> ((width + 31) / 32 * 32) };
        bandGroups.push_back (group);
        for (int j = 0; j < group.count; ++j)
        {
            bands.push_back ({ static_cast<int> (g), j, static_cast<int> (bins), group.width, group.width / 4 });
            bins += group.width / 4;
        }
        bandCount += group.count;
    }
    if (bins != spectrumBins)
        throw std::runtime_error ("the bands don't cover the spectrum");
}

void Bsr::Impl::openBackends (DeviceKind kind, const DeviceRegistry& registry)
{
    device = std::make_unique<NetworkDevice> (openNetworkBackend (registry, kind, { headDim, frames, heads }), registry);
    // A device's name carries the same prefix as its backend's.
    const auto& name = device->device().name;
    isCuda = nameStartsWith (name, "CUDA");
    isVulkan = nameStartsWith (name, "Vulkan");
    isMetal = isMetalName (name);
    onGpu = device->onGpu();
    if (! onGpu)
        useAllThreads (device->backend());
    device->setSecondBackend (openSecondBackend (registry, onGpu));
}

void Bsr::Impl::choosePrecision()
{
    half = onGpu;
    kvHalf = isCuda || isVulkan || ! supportsFlashAttention (GGML_TYPE_F32);
    explicitAttention = isVulkan && ! supportsFlashAttention (GGML_TYPE_F16);
    // On the CPU each product's bias, residual and activation run as one vectorised pass over its
    // result (rvb/net/FusedOps.h). Those passes are CPU code: a GPU here keeps the library's own
    // operations, and the CPU keeps 32-bit gated values, as its 32-bit path demands.
    fused = ! onGpu;
    halfGate = false;
    // The attention of each block, its gate included, as one CPU operation of our own (rvb/net/GatedAttention.h).
    ownAttention = fused && ! half && ! kvHalf && ! libraryAttention && gatedAttentionTakes (headDim);
    // Its matrix products likewise (rvb/net/PackedProduct.h); the epilogues follow them as before.
    ownProducts = fused && ! half && ! libraryProducts;
}

bool Bsr::Impl::supportsFlashAttention (ggml_type kv) const
{
    return device->supportsFlashAttention ({ headDim, frames, heads }, kv);
}

void Bsr::Impl::makeScheduler()
{
    if (! device->makeScheduler (graph, static_cast<size_t> (graphSize)))
        fail ("not enough memory for the model");
    splits = device->splits();
    if (onGpu && splits >= 2)
    {
        std::fprintf (stderr, "sonavel_engine: %s runs part of the model on the CPU (%d splits)\n",
                      ggml_backend_name (device->backend()), splits);
        std::fflush (stderr);
    }
}

std::string Bsr::Impl::deviceName() const
{
    const std::string name = device != nullptr && device->backend() != nullptr ? ggml_backend_name (device->backend())
                                                                              : "NULL";
    return name + (half ? " fp16" : " fp32");
}

std::string Bsr::Impl::adapterName() const
{
    return device != nullptr && device->backend() != nullptr ? device->device().description : std::string();
}

void Bsr::Impl::settleDevice() noexcept
{
    if (device != nullptr)
        device->settleDevice();
}

} // namespace rvb
