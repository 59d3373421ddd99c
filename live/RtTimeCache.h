#pragma once

#include <vector>

namespace rev
{

/** One layer's cache of past frames for the time attention: keys of B·D·padded values (padded = T − 1
    raised to a multiple of 32), values of B·D·(T − 1), how many slots are filled and where the next
    one goes. Made by the model's reset. */
struct RtTimeCache
{
    std::vector<float> keys;
    std::vector<float> values;
    int fillCount = 0;
    int writePosition = 0;
};

} // namespace rev
