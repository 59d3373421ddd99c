#include "live/RtPackedWeightCache.h"

#include "live/RtGemm.h"
#include "live/RtModel.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace rev
{
namespace
{
    std::mutex cacheMutex;
    std::map<std::string, std::weak_ptr<RtPackedBuffer>> cache;
    std::atomic<int> packCount { 0 };

    std::string cacheKey (const std::string& name)
    {
        struct stat status {};
        if (::stat (name.c_str(), &status) != 0)
            return name + "|0|0";
        return name + "|" + std::to_string (static_cast<long long> (status.st_size)) + "|"
             + std::to_string (static_cast<long long> (status.st_mtime));
    }

    /** The layers' linears in the order a frame runs them (the packed product fetches the next
        one's first panel while it ends), the bands' input and then output linears, widest band
        first as the per-band steps take them, then the filter and gate heads. The bands' linears are
        products of one token, so they wait on memory: packed, they stream as one contiguous run. The
        heads' few columns over every bin run as whole micro tiles. */
    std::vector<RtLinear*> packedLinears (RtModel& model)
    {
        std::vector<RtLinear*> linears;
        for (auto& layer : model.layers)
            for (auto* linear : layer.linears())
                linears.push_back (linear);
        for (auto* bandLinears : { &model.bandInputLinears, &model.bandOutputLinears })
            for (const int band : model.bandsWidestFirst)
                linears.push_back (&(*bandLinears)[static_cast<std::size_t> (band)]);
        linears.push_back (&model.filterHead);
        linears.push_back (&model.gateHead);
        return linears;
    }

    std::size_t packedFloats (const std::vector<RtLinear*>& linears)
    {
        std::size_t floats = 0;
        for (const auto* linear : linears)
            floats += rtPanelFloats (linear->outCount, linear->inCount);
        return floats;
    }
} // namespace

std::shared_ptr<RtPackedBuffer> rtPackedWeightCache (RtModel& model)
{
    const auto linears = packedLinears (model);
    const auto floats = packedFloats (linears);
    std::lock_guard<std::mutex> lock (cacheMutex);

    auto& entry = cache[cacheKey (model.parsedModel ? model.parsedModel->name : std::string())];
    auto buffer = entry.lock();
    const bool pack = buffer == nullptr || buffer->size() != floats;
    if (pack)
    {
        buffer = std::make_shared<RtPackedBuffer> (floats, 0.0f);
        entry = buffer;
        ++packCount;
    }

    float* next = buffer->data();
    for (auto* linear : linears)
    {
        if (pack)
            rtPackPanels (linear->weights, linear->outCount, linear->inCount, next);
        linear->packedPanels = next;
        next += rtPanelFloats (linear->outCount, linear->inCount);
    }
    return buffer;
}

int rtPackedWeightPackCount()
{
    return packCount.load();
}

} // namespace rev
