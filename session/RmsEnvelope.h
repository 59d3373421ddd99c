#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace rev
{

/** Fills `count` frames of a signal from frame `start` on into `left` and `right`, with zeros for
    frames outside the signal. */
using FrameReader = std::function<void (std::int64_t start, int count, float* left, float* right)>;

/** Frames per value of a level envelope. */
constexpr int envelopeBlockFrames = 512;

/** The level envelope of a signal of `lengthFrames` frames: one value per block of
    `envelopeBlockFrames`, the RMS of the mean power of the two channels; the last block is averaged
    over a whole block, also where the reader gave zeros past the end. When `cancel` is given it is
    looked at every 64 blocks; once set, the remaining values stay 0 (the array keeps its full
    length). Reads the whole signal on the calling thread. */
std::vector<float> rmsEnvelope (std::int64_t lengthFrames, const FrameReader& reader, const std::atomic<bool>* cancel);

} // namespace rev
