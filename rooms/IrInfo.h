#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

/** One room of the impulse-response library: its identity and the descriptors that the room browser
    shows, searches, sorts and compares. A plain value record; unset numbers are 0, unset strings
    empty, unset flags false.

    The library never changes an entry once it has published it and keeps it at one address until
    the process ends, so readers on any thread hold plain pointers to entries. */
struct IrInfo
{
    /** The features that follow the version in `features`. */
    static constexpr int featureCount = 89;
    using FeatureRecord = std::array<float, featureCount>;

    /** The number of level values in `envelope`. */
    static constexpr int envelopeSize = 64;

    juce::String id;            // IR identifier: family + "/" + name, or "file:" + absolute path
    juce::String name;          // display name; for an imported file its name without extension
    juce::String family;        // "Imported" for imported files
    juce::String file;          // full path of an imported file; empty for pack rooms
    std::int32_t packIndex = 0; // record position in the room pack; -1 for an imported file
    float length = 0;           // seconds
    float rt60 = 0;             // decay time, seconds
    float predelayMs = 0;
    float brightness = 0;       // spectral centroid, Hz
    float spread = 0;           // stereo spread, 0 (mono) to 1 (wide)
    bool swells = false;        // the level peaks late: a swelling or reversed room
    std::array<float, envelopeSize> envelope {};  // dB relative to the loudest of 64 equal stretches
    bool hasEnvelope = false;   // all 64 envelope values are given
    std::vector<float> features;  // version 1 followed by `featureCount` values, or empty
    juce::String searchText;    // lower-case text that searches match query words against

    /** True when `features` holds a vector of the known layout: 90 values whose first rounds (halves
        away from zero) to 1. */
    bool hasFeatures() const;

    /** Copies the values behind the version into `record` and returns true when hasFeatures();
        otherwise returns false and leaves `record` as it was, so the caller's defaults stand. */
    bool readFeatures (FeatureRecord& record) const;
};

} // namespace rev
