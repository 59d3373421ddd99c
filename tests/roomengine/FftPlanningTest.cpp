#include "rvb/signal/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// juce::dsp::FFT plans on FFTW under JUCE's own lock and rvb::RealFft under rvb's; FFTW's planner must
// take both at once. Planning at every size keeps the planner busy, so that a planner shared without
// a guard would corrupt its tables and crash or give wrong transforms here.
TEST (FftPlanning, JuceAndRvbPlanAtTheSameTime)
{
    std::thread juceSide ([] {
        for (int round = 0; round < 150; ++round)
        {
            juce::dsp::FFT fft (6 + round % 7);
            std::vector<float> data (static_cast<size_t> (2 * fft.getSize()), 0.0f);
            data[0] = 1.0f;
            fft.performRealOnlyForwardTransform (data.data(), true);
            ASSERT_FLOAT_EQ (data[2], 1.0f) << "an impulse has a flat spectrum";
        }
    });
    for (int round = 0; round < 150; ++round)
    {
        rvb::RealFft fft;
        fft.reset (100 + 37 * round);
    }
    juceSide.join();
}
