#include "tools/modelmaker/ModelMaker.h"

#include "rvb/model/ModelFileWriter.h"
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

WrittenModel writeModel (const Recipe& recipe, const std::string& path)
{
    checkRecipe (recipe);
    const auto plan = planTensors (recipe);
    int64_t floats = 0;
    const auto manifest = manifestText (plan, floats);

    rvb::ModelFileWriter writer (path, recipe.name, manifest, attributeText (recipe), static_cast<uint64_t> (floats));
    constexpr int64_t pieceFloats = int64_t { 1 } << 20;
    std::vector<float> piece (static_cast<size_t> (pieceFloats));
    for (const auto& tensor : plan)
    {
        for (int64_t first = 0; first < tensor.count(); first += pieceFloats)
        {
            const auto n = std::min (pieceFloats, tensor.count() - first);
            fillValues (recipe, tensor, first, n, piece.data());
            writer.write (piece.data(), static_cast<size_t> (n));
        }
    }
    writer.finish();
    return { plan.size(), floats };
}

} // namespace modelmaker
