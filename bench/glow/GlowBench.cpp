// rev::ui::paintDecayCurve in a room browser row's area (104 × 22 design pixels) at scale 1 and 2
// (a high-density screen), each beside one fillPath of the same outline into the same image: the
// printed ratio "FillPath_xN / DecayCurve_xN" is how many plain fills one curve costs. And a page of
// a room list, twelve rows with a curve each (every third lit, as a selected row is), at both scales:
// "frame_share" is the page's time as a share of a 16.7 ms frame.
#include "bench/support/RatioReporter.h"
#include "ui/look/DecayCurve.h"
#include "ui/look/Palette.h"

#include <array>
#include <cmath>
#include <random>
#include <string>

namespace
{
using Levels = std::array<float, 64>;

constexpr float frameSeconds = 1.0f / 60.0f;
const juce::Rectangle<float> rowCurveArea (20.0f, 9.0f, 104.0f, 22.0f);

// A room's envelope: falling 60 dB over its length with a little unevenness.
Levels envelope (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> wobble (-2.0f, 2.0f);
    Levels levels;
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = std::min (0.0f, -60.0f * (float) i / 64.0f + wobble (random));
    return levels;
}

struct Canvas
{
    explicit Canvas (float scale, int rows = 1)
        : image (juce::Image::ARGB, (int) (160 * scale), (int) (40 * rows * scale), true), graphics (image)
    {
        graphics.addTransform (juce::AffineTransform::scale (scale));
    }
    juce::Image image;
    juce::Graphics graphics;
};

void curve (benchmark::State& state, float scale)
{
    Canvas canvas (scale);
    const auto levels = envelope (1);
    for (auto _ : state)
        rev::ui::paintDecayCurve (canvas.graphics, levels.data(), juce::Colour (rev::ui::Palette::accent), 2.4f,
                                  rowCurveArea, 1.1f, 1.0f);
    state.SetItemsProcessed (state.iterations());
}

void fill (benchmark::State& state, float scale)
{
    Canvas canvas (scale);
    const auto levels = envelope (1);
    const auto shape = rev::ui::decayCurveShape (levels.data(), 2.4f, rowCurveArea);
    canvas.graphics.setColour (juce::Colour (rev::ui::Palette::accent).withAlpha ((juce::uint8) 0x48));
    for (auto _ : state)
        canvas.graphics.fillPath (shape.outline);
    state.SetItemsProcessed (state.iterations());
}

void page (benchmark::State& state, float scale)
{
    constexpr int rows = 12;
    Canvas canvas (scale, rows);
    std::array<Levels, rows> rooms;
    for (int r = 0; r < rows; ++r)
        rooms[(size_t) r] = envelope ((unsigned) r + 10);
    for (auto _ : state)
        for (int r = 0; r < rows; ++r)
        {
            const bool lit = r % 3 == 0;
            rev::ui::paintDecayCurve (canvas.graphics, rooms[(size_t) r].data(),
                                      juce::Colour (lit ? rev::ui::Palette::accent : rev::ui::Palette::textSoft),
                                      0.4f + 0.5f * (float) r, rowCurveArea.translated (0.0f, 40.0f * (float) r),
                                      lit ? 1.1f : 0.6f, lit ? 1.0f : 0.0f);
        }
    state.counters["frame_share"] =
        benchmark::Counter ((double) state.iterations() * frameSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * rows);
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const float scale : { 1.0f, 2.0f })
    {
        const std::string suffix = "_x" + std::to_string ((int) scale);
        benchmark::RegisterBenchmark (("DecayCurve" + suffix).c_str(), curve, scale)->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("FillPath" + suffix).c_str(), fill, scale)->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("Page12" + suffix).c_str(), page, scale)->Unit (benchmark::kMicrosecond);
        pairs.emplace_back ("FillPath" + suffix, "DecayCurve" + suffix);
    }
    return benchsupport::runWithRatios (argc, argv, pairs);
}
