#pragma once

#include "live/RtModel.h"
#include "rvb/model/ModelFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/modelmaker/ModelMaker.h"

#include <memory>
#include <string>

namespace livetest
{

/** A Live model small enough to run frames in a test: N 256, hop 64, D 16, two heads, two layers,
    bands 65 and 64, four frames of context, one frame of look-ahead and two taps. */
inline modelmaker::LiveRecipe tinyLiveRecipe()
{
    modelmaker::LiveRecipe r;
    r.name = "tiny live";
    r.fftSize = 256;
    r.hopSize = 64;
    r.modelWidth = 16;
    r.layers = 2;
    r.heads = 2;
    r.ffnFactor = 2;
    r.timeContext = 4;
    r.lookahead = 1;
    r.taps = 2;
    r.binFeatures = 4;
    r.conditionWidth = 8;
    r.bandWidths = { 65, 64 };
    return r;
}

/** The default framing (N 4096, hop 1024, L 4) with a tiny network that hands its input through: what
    the Live de-reverb and the processor's Live mode are tested with. */
inline modelmaker::LiveRecipe identityDefaultFraming()
{
    modelmaker::LiveRecipe r;
    r.identity = true;
    r.modelWidth = 16;
    r.heads = 2;
    r.layers = 1;
    r.ffnFactor = 1;
    r.binFeatures = 4;
    r.conditionWidth = 4;
    r.bandWidths = { 2049 };
    return r;
}

/** The recipe's filter passing frame f − L through with an open gate. */
inline modelmaker::LiveRecipe identityOf (modelmaker::LiveRecipe recipe)
{
    recipe.identity = true;
    return recipe;
}

/** Writes recipes into a temporary folder and builds models from them. The models are built with
    one thread (no workers) unless a test resizes their pool. */
class LiveModelMaker
{
public:
    LiveModelMaker() { environment.set ("SONAVEL_RT_THREADS", std::string ("1")); }

    std::unique_ptr<rev::RtModel> build (const modelmaker::LiveRecipe& recipe, int threads = 1)
    {
        const auto path = folder.path() + "/model" + std::to_string (made++) + ".vxm";
        modelmaker::writeLiveModel (recipe, path);
        auto model = std::make_unique<rev::RtModel>();
        rev::buildRtModel (*model, rvb::loadModel (path));
        if (threads != 1)
            model->pool.resize (threads);
        return model;
    }

private:
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder folder;
    int made = 0;
};

} // namespace livetest
