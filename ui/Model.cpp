/*
 * Derives default answers from the operations a model overrides: source figures from getStatus,
 * EQs and preset names through getScene, reprocessing from getProcessOptions into process. Nothing
 * is cached, so each call sees the model's present state.
 */
#include "ui/Model.h"

#include "scene/SourceScene.h"
#include "session/StemSource.h"

namespace rev::ui
{

namespace
{
constexpr double rateWithoutSource = 44100.0;
// Six set bits, 1 + 2 + 4 + 8 + 16 + 32, one for each part 0..5.
constexpr std::int32_t allParts = 63;
} // namespace

double Model::getDurationSeconds()
{
    const auto source = getStatus().source;
    if (source == nullptr || source->sampleRate <= 0.0)
        return 0.0;
    // The cast keeps the fraction: 66150 samples at 44100 give 1.5, not 1.
    return static_cast<double> (source->length) / source->sampleRate;
}

double Model::getSampleRate()
{
    const auto source = getStatus().source;
    return source != nullptr ? source->sampleRate : rateWithoutSource;
}

ProcessOptions Model::getProcessAllOptions()
{
    auto options = getProcessOptions();
    options.single = true;
    options.parts = allParts;
    return options;
}

juce::String Model::processAgain (double, double)
{
    process (getProcessAllOptions());
    return {};
}

Eq Model::getEq (int part, WhichEq which)
{
    const auto* scene = getScene();
    if (scene == nullptr)
        return {};
    return which == WhichEq::room ? scene->roomEqCopy (part) : scene->partEqCopy (part);
}

int Model::readAnalyser (int, float*, int, double&, bool)
{
    return 0;
}

void Model::setPartPresetName (int part, const juce::String& name)
{
    if (auto* scene = getScene())
        scene->setPresetName (part, name);
}

bool partChoiceLocked (Model& model)
{
    if (model.getMode() == Model::modeLive)
        return true;
    const auto source = model.getStatus().source;
    // A processed source settles the answer by itself; wantsProcessPanel counts only while there
    // is no processed result.
    if (source != nullptr && source->processed)
        return source->single;
    return ! model.wantsProcessPanel();
}

} // namespace rev::ui
