// Cost of the transient view's work on the message thread, single-threaded. A refresh after a change
// of Attack or Sustain makes and prepares a new shaper, runs it over the 15360-sample stereo test hit
// in blocks of 512 and measures the level curve. Peer measured in the same run: a prepared shaper's
// processing of the same samples alone. Each figure is also given as its share of the view's 50 ms
// timer period ("period_share").
#include "bench/support/PeriodShare.h"
#include "bench/support/RatioReporter.h"
#include "roomengine/TransientShaper.h"
#include "scene/PartParam.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/views/rooms/TransientView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double kPeriodSeconds = 0.05;
constexpr int kBlock = 512;

void RefreshAfterChange (benchmark::State& state)
{
    uitest::FakeModel model;
    rev::ui::TransientView view (model);
    view.setSize (420, 220);
    view.setPart (0);
    int step = 0;
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        model.scene.setValue (0, rev::PartRow::tAttack, (++step % 2) != 0 ? 40.0f : 60.0f);
        view.refresh();
        benchmark::DoNotOptimize (view.getShapedCurve().data());
    });
}

void RefreshUnchanged (benchmark::State& state)
{
    uitest::FakeModel model;
    rev::ui::TransientView view (model);
    view.setPart (0);
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] { view.refresh(); });
}

void ShaperProcess (benchmark::State& state)
{
    const auto& hit = rev::ui::TransientView::makeTestHit();
    const int length = (int) hit.size();
    std::vector<float> left (hit), right (hit);
    rev::TransientShaper shaper;
    shaper.prepare (kBlock, 48000.0);
    benchsupport::timedShareOf (state, kPeriodSeconds, "period_share", [&] {
        for (int start = 0; start < length; start += kBlock)
        {
            const int n = std::min (kBlock, length - start);
            shaper.setParameters (0.7f, 0.5f);
            shaper.process (left.data() + start, right.data() + start, left.data() + start, shaper.outputLeft(),
                            shaper.outputRight(), n);
        }
        benchmark::DoNotOptimize (shaper.outputLeft());
    });
}

BENCHMARK (RefreshAfterChange)->Unit (benchmark::kMicrosecond);
BENCHMARK (RefreshUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (ShaperProcess)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    return benchsupport::runWithRatios (argc, argv, { { "RefreshAfterChange", "ShaperProcess" } });
}
