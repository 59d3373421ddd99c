/*
 * Builds a model's tensor table and attributes from raw texts and gives access to its weights. The
 * constructor takes the payload first, has readManifest check every record against its size, and
 * only then makes rows that point into it. Those pointers hold until releaseWeights or the
 * destructor wipes the payload, so tensors must be read before that; attributes stay readable
 * after releaseWeights.
 */
#include "rvb/model/Model.h"

#include "rvb/model/ManifestEntry.h"
#include "rvb/model/Wipe.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace rvb
{
namespace
{
    uint32_t attributeKey (const std::string& text)
    {
        // Base-10 as strtoul reads it, reduced to 32 bits; text that is no number gives 0.
        return static_cast<uint32_t> (std::strtoull (text.c_str(), nullptr, 10));
    }

    void parseAttributes (std::string_view text, std::map<uint32_t, std::string>& attributes)
    {
        size_t lineStart = 0;
        while (lineStart < text.size())
        {
            auto lineEnd = text.find ('\n', lineStart);
            // The last line may lack a newline; lineStart then becomes size + 1, which ends the
            // loop.
            if (lineEnd == std::string_view::npos)
                lineEnd = text.size();
            const auto line = text.substr (lineStart, lineEnd - lineStart);
            const auto blank = line.find (' ');
            // Only the first blank splits: "7 a b" stores "a b" under 7, and "7 " stores an empty
            // value, which attributeInt treats as missing.
            if (blank != std::string_view::npos)
                attributes[attributeKey (std::string (line.substr (0, blank)))] = std::string (line.substr (blank + 1));
            lineStart = lineEnd + 1;
        }
    }
} // namespace

Model::Model (std::string modelName, std::vector<float>&& weights, std::string&& manifest,
              std::string&& attributeText)
    : name (std::move (modelName)), payload (std::move (weights))
{
    try
    {
        const auto entries = readManifest (manifest, payload.size());
        for (const auto& entry : entries)
        {
            auto& row = tensors[parseTensorId (entry.id)];
            row.dims.assign (entry.dims.begin(), entry.dims.end());
            // The offset counts bytes, so 12 means float 3. Resizing the payload after this point
            // would leave the rows dangling.
            row.data = payload.data() + entry.offset / 4;
            row.count = entry.count;
        }
        wipeText (manifest);
        parseAttributes (attributeText, attributes);
        wipeText (attributeText);
    }
    catch (...)
    {
        wipeText (manifest);
        wipeText (attributeText);
        // A constructor that throws never gets its destructor run, so the payload has to be wiped
        // here.
        wipeFloats (payload);
        throw;
    }
}

Model::~Model()
{
    wipeFloats (payload);
}

int Model::attributeInt (uint32_t key, int fallback) const
{
    const auto found = attributes.find (key);
    if (found == attributes.end() || found->second.empty())
        return fallback;
    return std::stoi (found->second);
}

const Model::Tensor& Model::tensor (uint32_t id) const
{
    const auto found = tensors.find (id);
    if (found == tensors.end())
        throw std::runtime_error ("R140");
    return found->second;
}

const Model::Tensor& Model::checkedTensor (uint32_t id, const std::vector<int64_t>& dims) const
{
    const auto& row = tensor (id);
    if (row.dims != dims)
        throw std::runtime_error ("R141");
    return row;
}

std::vector<float> Model::floats (uint32_t id, const std::vector<int64_t>& dims) const
{
    const auto& row = checkedTensor (id, dims);
    return std::vector<float> (row.data, row.data + row.count);
}

void Model::releaseWeights()
{
    wipeFloats (payload);
    // The rows point into the freed payload, so they must go with it; later lookups then throw
    // "R140" instead of reading freed memory.
    tensors.clear();
}

} // namespace rvb
