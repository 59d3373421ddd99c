#pragma once

#include "roomengine/ShortTimeSpectra.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

/** The decay time in seconds of frame energies e[a..] by backward integration (the time from -5 to
    -25 dB times 3, else from -5 to -15 dB times 6), with `hopSeconds` per frame; -1 when none can be
    found (no frames from `a` on, no energy, or no fall below -15 dB after the fall to -5 dB). */
float frameDecayTime (const std::vector<double>& energies, int64_t a, float hopSeconds);

/** The measured decay of a response's spectra from its start frame on: overall, and in nine bands
    (below 125 Hz, the seven octaves from 125 Hz to 16 kHz, above 16 kHz). A band without a decay time
    takes the overall one; the overall one without a decay time is max(0.05, n / sampleRate). Every
    found time is clamped to 0.05..30 s. */
struct BandDecays
{
    static constexpr int bandCount = 9;

    static BandDecays measure (const ShortTimeSpectra& spectra, int64_t startFrame, double sampleRate, int64_t n);

    /** The decay time at `frequencyHz` (at least 20 Hz): interpolated in log time over log frequency
        between the bands' centres, flat below the first and above the last. */
    float at (double frequencyHz) const;

    float overall = 0;
    std::array<float, bandCount> bands {};
};

/** The decay time a bin should have: decayFactor x measured, damped above 1500 Hz (down to
    1 / (1 + 3 x damping) at 10 kHz and above), raised or lowered below 600 Hz by bassFactor (fully at
    150 Hz and below), clamped to 0.03..60 s. Factors are the settings / 100. */
float targetDecayTime (float measuredSeconds, double frequencyHz, float decayFactor, float dampingFactor,
                       float bassFactor);

/** Rescales each frequency of a two-channel response so that it dies away at its target decay time
    (targetDecayTime over BandDecays), continues a lengthened tail with seeded noise and trims the
    silent end, never below onset + 16 samples. `onset` is in samples; the factors are the settings
    / 100, and the settings in percent (`decayPercent`, `bassDecayPercent`) seed the noise, so the
    same inputs always give the same samples. Allocates the response's whole short-time spectra; runs
    on a background thread, any number at once. */
juce::AudioBuffer<float> reshapeDecay (const juce::AudioBuffer<float>& buffer, int64_t onset, double sampleRate,
                                       float decayFactor, float dampingFactor, float bassFactor,
                                       float decayPercent, float bassDecayPercent);

/** reshapeDecay before its trim: fftSize / 2 + (frames - 1) x hop samples. */
juce::AudioBuffer<float> reshapeDecayUntrimmed (const juce::AudioBuffer<float>& buffer, int64_t onset,
                                                double sampleRate, float decayFactor, float dampingFactor,
                                                float bassFactor, float decayPercent, float bassDecayPercent);

/** Drops trailing samples below -100 dB of the peak on both channels, keeping at least
    min(length, onset + 16). */
void trimSilentTail (juce::AudioBuffer<float>& buffer, int64_t onset);

} // namespace rev
