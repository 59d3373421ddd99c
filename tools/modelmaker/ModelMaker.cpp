/*
 * Turns a checked recipe into a model file. Both kinds of recipe are reduced to the same things, a
 * name, a tensor plan, attribute text and a fill rule, and then share one writing path. The
 * manifest and the total float count must be known before the writer is opened, so the whole plan
 * is walked once for the manifest and a second time, in the same order, for the payload.
 */
#include "tools/modelmaker/ModelMaker.h"

#include "rvb/model/ModelFileWriter.h"
#include "tools/modelmaker/LiveRecipe.h"
#include "tools/modelmaker/TensorPlan.h"

#include <algorithm>
#include <vector>

namespace modelmaker
{
namespace
{
    std::string manifestText (const std::vector<TensorPlan>& plan, int64_t& floats)
    {
        std::string text;
        floats = 0;
        for (const auto& tensor : plan)
        {
            // The offset is in bytes, 4 per float so far. A plan of [256] followed by [1536, 256]
            // gives offsets 0 and 1024, and a third tensor would start at 1573888.
            text += std::to_string (tensor.id) + " " + std::to_string (floats * 4) + " "
                  + std::to_string (tensor.count()) + " " + std::to_string (tensor.dims.size());
            for (const auto d : tensor.dims)
            {
                text += ' ';
                text += std::to_string (d);
            }
            text += '\n';
            floats += tensor.count();
        }
        return text;
    }
} // namespace

WrittenModel writeModelFile (const std::string& path, const std::string& name, const std::vector<TensorPlan>& plan,
                             const std::string& attributes, const FillRule& rule)
{
    int64_t floats = 0;
    const auto manifest = manifestText (plan, floats);

    rvb::ModelFileWriter writer (path, name, manifest, attributes, static_cast<uint64_t> (floats));
    // One buffer of 4 MiB serves all tensors. A tensor of 2500000 floats goes out as 1048576,
    // 1048576 and 402848.
    constexpr int64_t pieceFloats = int64_t { 1 } << 20;
    std::vector<float> piece (static_cast<size_t> (pieceFloats));
    for (const auto& tensor : plan)
    {
        for (int64_t first = 0; first < tensor.count(); first += pieceFloats)
        {
            const auto n = std::min (pieceFloats, tensor.count() - first);
            fillValues (rule, tensor, first, n, piece.data());
            writer.write (piece.data(), static_cast<size_t> (n));
        }
    }
    writer.finish();
    return { plan.size(), floats };
}

WrittenModel writeModel (const Recipe& recipe, const std::string& path)
{
    // The check has to come before planning: planTensors computes ids and dims without testing
    // ranges.
    checkRecipe (recipe);
    return writeModelFile (path, recipe.name, planTensors (recipe), attributeText (recipe),
                           FillRule { recipe.seed, recipe.identity, 1.0f });
}

WrittenModel writeLiveModel (const LiveRecipe& recipe, const std::string& path)
{
    checkLiveRecipe (recipe);
    // Half the unit-variance scale keeps the residual stream bounded through the layers.
    return writeModelFile (path, recipe.name, planLiveTensors (recipe), liveAttributeText (recipe),
                           FillRule { recipe.seed, recipe.identity, 0.5f });
}

} // namespace modelmaker
