#pragma once

#include "scene/ScopeMask.h"
#include "session/StemSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace rev
{

/** Signals of one part that an ARA renderer prepared, laid out like the output block: the
    unprocessed audio, the part's dry signal and its recorded room. */
struct AraBuffers
{
    std::uint32_t part = 0;
    const juce::AudioBuffer<float>* unprocessed = nullptr;
    const juce::AudioBuffer<float>* dry = nullptr;
    const juce::AudioBuffer<float>* room = nullptr;
};

/** The Live path's signals of the Live part: the input as the Live de-reverb saw it (the unprocessed
    audio), its de-reverbed input (the dry signal) and the room between them. The engine plays them as
    it plays an ARA renderer's buffers: only that part, the others silent. */
using LiveBuffers = AraBuffers;

/** What the caller of RoomEngine::process asks for one block. */
struct RoomBlock
{
    const StemSource* source = nullptr;           // the published stem source; may be null
    double position = 0;                          // source frame of the block's first output frame
    double rate = 1;                              // source frames per output frame
    const ScopeMask* mask = nullptr;              // the source's processed ranges; may be null
    bool compare = false;                         // play the unprocessed recording
    float originalTrimDb = 0;                     // its gain in compare; -100 or less is silence
    const juce::AudioBuffer<float>* hostInput = nullptr; // laid out like the output block; may be null
    float outputDb = 0;                           // -100 or less is silence
    const AraBuffers* ara = nullptr;              // may be null
    bool rangeMode = false;                       // 2 ms edges at the range bounds below
    double rangeStart = 0;                        // seconds of source time
    double rangeEnd = 0;
};

/** Where RoomEngine::process also writes each part's signals: 24 stereo buffers laid out like the
    output block, any of them null, in four groups of six parts. Written samples clear a buffer's
    is-clear flag. */
struct RoomTaps
{
    static constexpr int fullOutput = 0;   // the part with its dry signal, original room and new room
    static constexpr int dry = 6;          // the dry part at its level
    static constexpr int newRoom = 12;     // the part's new room
    static constexpr int originalRoom = 18;

    std::array<juce::AudioBuffer<float>*, 24> buffers {};

    juce::AudioBuffer<float>* at (int group, int part) const noexcept { return buffers[static_cast<size_t> (group + part)]; }
};

} // namespace rev
