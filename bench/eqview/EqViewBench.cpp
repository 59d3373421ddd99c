// Cost of the EQ graph's work on the message thread, single-threaded, on a graph 1240 x 360 px
// showing four bands. Peer measured in the same run: the bare
// 4096-point real FFT of the framework, which each spectrum tick with fresh data runs once. Each
// figure is also given as its share of the 33 ms timer period ("period_share").
#include "bench/support/PeriodShare.h"
#include "bench/support/RatioReporter.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/views/eq/EqView.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kPeriodSeconds = 0.033;

/** A model whose analyser has moved at every question, so that every tick has fresh data. */
struct MovingAnalyser : uitest::FakeModel
{
    std::int32_t getAnalyserPosition() override { return ++position; }
    std::int32_t position = 0;
};

std::vector<float> noise (int count)
{
    std::mt19937 random (1);
    std::normal_distribution<float> gauss (0.0f, 0.1f);
    std::vector<float> samples ((size_t) count);
    for (auto& s : samples)
        s = gauss (random);
    return samples;
}

rev::Eq fourBands()
{
    using rev::EqType;
    rev::Eq eq {};
    eq[0] = rev::usedBand (EqType::lowCut, 60.0f, 0.0f, 1.0f, 24);
    eq[1] = rev::usedBand (EqType::bell, 250.0f, 4.5f, 1.2f, 24);
    eq[2] = rev::usedBand (EqType::bell, 2500.0f, -6.0f, 2.0f, 24);
    eq[3] = rev::usedBand (EqType::highShelf, 8000.0f, 3.0f, 0.7071f, 24);
    return eq;
}

struct Graph
{
    Graph()
    {
        model.analyserSignal = noise (rev::ui::EqView::kFftSize);
        model.scene.setRoomEq (0, fourBands());
        view.setSize (1240, 360);
        view.setPart (0);
        for (int i = 0; i < 20; ++i)
            view.timerCallback();
    }
    MovingAnalyser model;
    rev::ui::EqView view { model, 0 };
};

void SpectrumTick (benchmark::State& state)
{
    Graph graph;
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        graph.view.timerCallback();
        benchmark::DoNotOptimize (graph.view.getLevels().data());
    });
}

void BareFft (benchmark::State& state)
{
    juce::dsp::FFT fft (12);
    const auto input = noise (fft.getSize());
    std::vector<float> buffer ((size_t) fft.getSize() * 2);
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        std::copy (input.begin(), input.end(), buffer.begin());
        std::fill (buffer.begin() + fft.getSize(), buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        benchmark::DoNotOptimize (buffer.data());
    });
}

void FullRepaint (benchmark::State& state)
{
    Graph graph;
    juce::Image image (juce::Image::ARGB, 1240, 360, true);
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        juce::Graphics g (image);
        graph.view.paintEntireComponent (g, true);
    });
}

// One step of a drag: a band moves (stored through the model as an undo step), then the graph is
// painted again with all its curves recomputed.
void EditAndRepaint (benchmark::State& state)
{
    Graph graph;
    juce::Image image (juce::Image::ARGB, 1240, 360, true);
    auto bands = graph.view.getBands();
    int step = 0;
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        bands[1].gain = 4.0f + 0.01f * (float) (++step % 100);
        graph.view.commit (bands);
        juce::Graphics g (image);
        graph.view.paintEntireComponent (g, true);
    });
}

BENCHMARK (SpectrumTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BareFft)->Unit (benchmark::kMicrosecond);
BENCHMARK (FullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (EditAndRepaint)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    return benchsupport::runWithRatios (argc, argv, { { "SpectrumTick", "BareFft" }, { "FullRepaint", "BareFft" },
                                                     { "EditAndRepaint", "BareFft" } });
}
