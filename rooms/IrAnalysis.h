#pragma once

#include "rooms/IrInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace rev
{

/** The descriptors of an impulse response that the library shows, searches and compares: its
    length, decay time, pre-delay, brightness, stereo spread, whether it swells, its 64-stretch level
    envelope (dB relative to the loudest stretch, down to -72) and its feature vector (irFeatures).

    `samples` holds one or two channels (a third and more are not read); `rate` is in Hz and must be
    above 0 for the times to mean anything. The identity fields (`id`, `name`, `family`, `file`,
    `searchText`) stay empty for the caller to set; `packIndex` is -1. Every input gives an entry.
    Pure; any thread. Allocates; the work grows with the length (the library passes at most 40 s). */
IrInfo analyseIr (const juce::AudioBuffer<float>& samples, double rate);

/** The decay time (`rt60`) that analyseIr gives, without the rest of its work. */
float irDecayTime (const juce::AudioBuffer<float>& samples, double rate);

} // namespace rev
