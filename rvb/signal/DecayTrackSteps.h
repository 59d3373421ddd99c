#pragma once

// The steps of decayTrack, apart so that each can be tried on its own. Everything here runs on the
// caller's thread and allocates.

#include "rvb/signal/DecayTrack.h"
#include "rvb/signal/FrameSpectra.h"
#include "rvb/signal/RealFft.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace rvb
{

/** Where the analysis frames of a track lie. W is the smallest power of two from 32768 on that is at
    least 2.5 s long; a track under 2.75 W is short and gets windows of W / 2 instead of W. The FFT
    is twice the window long and frames hop a quarter window. */
struct FrameLayout
{
    int32_t windowLength = 0;
    int32_t fftSize = 0;
    int32_t hop = 0;
    bool shortMode = false;
    std::vector<int64_t> starts;  // first frame of each analysis frame
    std::vector<double> centres;  // seconds: the middle of each window
};

FrameLayout frameLayout (int64_t lengthFrames, double sampleRate);

/** How many frames on either side of a frame its sliding estimate covers: about 5 s, at least 1. */
int32_t slidingReach (double sampleRate, int32_t hop);

/** The dry signal's level in dB, one value per 100 ms block (the last one padded with zeros). Looks
    at `cancel` (may be null) every blockLevelsCancelStride blocks: once it is seen set, the result
    is empty. */
constexpr int64_t blockLevelsCancelStride = 256;
std::vector<double> blockLevels (const SignalReader& dry, int64_t lengthFrames, double sampleRate,
                                 const std::atomic<bool>* cancel = nullptr);

/** The level at or under which a block is quiet: `gapDepthDb` under the 95th percentile of the
    levels above -100 dB, but not under -70 dB. None when no level lies above -100 dB. */
std::optional<double> quietThreshold (const std::vector<double>& levels, double gapDepthDb);

/** One flag per block, 1 in a gap: a run of at least `minGapSeconds` of quiet blocks, flagged from
    `gapHoldSeconds` after its start (from its start when it opens the track). */
std::vector<uint8_t> gapFlags (const std::vector<double>& levels, double threshold, const DecayTrackOptions& options);

/** A stretch of the track measured as one room. */
struct DecaySection
{
    double start = 0;  // seconds
    double end = 0;    // seconds
    float t60 = 0;     // seconds; 0 for none
    int32_t frames = 0;
};

/** Adds the active stretch [start, end) s to `sections`, split in two (and each side again) where
    the medians of the per-frame estimates above 0.05 s on the two sides differ by more than
    `splitRatio`. Split points lie `minSectionSeconds` from either end, 0.5 s apart; each side needs
    5 such estimates. `centres` and `estimates` hold each frame's centre (s) and sliding estimate. */
void splitStretch (double start, double end, const std::vector<double>& centres, const std::vector<float>& estimates,
                   const DecayTrackOptions& options, std::vector<DecaySection>& sections);

/** A section's value from its own estimate over `frames` frames and the whole track's. A whole-track
    value above 0.05 s is blended in (fully at 0 frames, not at all from 8 frames on) and limits the
    result to a third to three times itself; otherwise the section's estimate stands, 0 without
    frames. */
float sectionValue (double estimate, int32_t frames, double wholeTrack);

/** Sections measured over fewer than 8 frames, or without a value, take the value of the nearest
    section that has one over 8 frames or more; failing that, those without a value take the nearest
    value at all, or 0. Values come from the sections as they were, so replacements do not chain. */
void fillDoubtfulSections (std::vector<DecaySection>& sections);

/** Merges neighbouring groups of sections, closest values first, while their weighted geometric
    means differ by less than `mergeRatio`; every section then gets its group's value. */
void mergeSections (std::vector<DecaySection>& sections, double mergeRatio);

/** One value per block: the value of the section covering the block, 0 in gaps and elsewhere. */
std::vector<float> blockValues (const std::vector<DecaySection>& sections, const std::vector<uint8_t>& gaps);

/** A part's two readers and the buffers that one frame is read into. */
struct FrameSource
{
    FrameSource (const SignalReader& dryReader, const SignalReader& roomReader, int32_t windowLength, int32_t fftSize);

    const SignalReader& dry;
    const SignalReader& room;
    int32_t windowLength;
    std::vector<float> dryLeft, dryRight, roomLeft, roomRight;
    std::vector<std::complex<float>> dryBins, roomBins;
};

/** Sets `spectra` to the frame at `start`: for each channel, the window's dry samples padded with
    zeros and the room's samples over the whole FFT length are transformed (no taper), and
    Y x conj(X) and |X|^2 are added up in single precision. `fft` has the source's FFT size. */
void addFrameSpectra (FrameSource& source, RealFft& fft, int64_t start, FrameSpectra& spectra);

} // namespace rvb
