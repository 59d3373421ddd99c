#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace rvb
{

/** One loaded network model: a payload of 32-bit floats, a tensor table that says which stretch of
    the payload holds which tensor with which dims, integer-keyed text attributes that carry the
    network's hyper-parameters, and a display name.

    The engine opens one model per network (loadModel in ModelFile.h), builds the network from it,
    then calls releaseWeights: the network keeps its own copy of the weights, while the attributes
    stay readable. The payload is never copied: table rows point into it. Weights and the texts that
    describe them are overwritten with zeros before their memory is freed.

    Not thread-safe while it is built or released; const reads from several threads are fine.
    Every failed check throws std::runtime_error whose message is a bare code ("R140", "R3xx"). */
class Model
{
public:
    /** One row of the tensor table. */
    struct Tensor
    {
        std::vector<int64_t> dims;     // outermost first, 1 to 8 entries, each at least 1
        const float* data = nullptr;   // first float, inside the payload
        int64_t count = 0;             // product of the dims
    };

    /** Takes `payload` over, builds the tensor table from `manifest` (see ManifestEntry.h) and the
        attributes from `attributeText`: lines split at their first blank into a decimal key
        (reduced to 32 bits; text that is not a number gives 0) and the rest of the line as the
        value; a line without a blank is ignored; a later key replaces an earlier one.
        Both texts are overwritten with zeros and emptied whether or not the build succeeds; so is
        the payload when it fails. Throws the first failed check ("R301" to "R312"). */
    Model (std::string name, std::vector<float>&& payload, std::string&& manifest,
           std::string&& attributeText);
    ~Model();

    Model (const Model&) = delete;
    Model& operator= (const Model&) = delete;

    /** The fallback when `key` is missing or its value is empty; otherwise the value converted
        with std::stoi (leading blanks and a sign allowed, stops at the first non-digit), which
        throws its own std::invalid_argument or std::out_of_range when the text is no int. */
    int attributeInt (uint32_t key, int fallback) const;

    /** The row of `id`; "R140" when there is none. */
    const Tensor& tensor (uint32_t id) const;

    /** The row of `id` after checking that its dims equal `dims` exactly; "R140" when missing,
        "R141" when the dims differ. */
    const Tensor& checkedTensor (uint32_t id, const std::vector<int64_t>& dims) const;

    /** A copy of the checked tensor's values (allocates count floats). */
    std::vector<float> floats (uint32_t id, const std::vector<int64_t>& dims) const;

    /** Overwrites the payload with zeros, frees it and empties the tensor table. Name and
        attributes remain. Call once the network holds its own copy of the weights. */
    void releaseWeights();

    std::string name;                                // where the model came from; ends shape errors
    std::vector<float> payload;                      // native 32-bit floats; tensors point into it
    std::map<uint32_t, std::string> attributes;
    std::unordered_map<uint32_t, Tensor> tensors;
};

} // namespace rvb
