#pragma once

#include "rvb/model/Model.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{

/** The hyper-parameters of a small band-split network for tests. The width (256), the attention size
    (512), the feed-forward and mask hidden sizes (1024) are those every network has; the bands must
    still tile the 1025 bins of the spectrum. */
struct TinySpec
{
    int depth = 1;
    int heads = 8;
    int headDim = 64;
    int chunk = 2048;  // 5 spectral frames
    std::vector<std::pair<int, int>> groups { { 2, 32 }, { 1, 36 }, { 1, 4000 } };  // (bands, features per band)
    int outputs = 2;
    bool conditioned = false;
    uint32_t seed = 1;
};

/** One tensor as the model file holds it: dims outermost first, values row by row. */
struct HostTensor
{
    std::vector<int64_t> dims;
    std::vector<float> values;

    float at (int64_t i) const { return values[static_cast<size_t> (i)]; }
};

/** Seeded weights for a TinySpec, laid out as the model container holds them. */
struct TinyNetwork
{
    TinySpec spec;
    std::map<uint32_t, HostTensor> tensors;
    std::map<uint32_t, std::string> attributes;

    const HostTensor& tensor (uint32_t id) const { return tensors.at (id); }

    /** A model container holding these tensors and attributes. */
    std::unique_ptr<rvb::Model> model (const std::string& name = "tiny.model") const;
};

TinyNetwork makeTinyNetwork (const TinySpec& spec);

} // namespace testsupport
