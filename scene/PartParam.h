#pragma once

#include "scene/ParamKind.h"
#include "scene/StemKey.h"

#include <array>
#include <cstdint>

namespace rev
{

/** One row of the part parameter table: the nineteen settings every part has. The table is
    constant data shared by the processor's host parameters, the scene, the text forms, the undo
    history, the room engine and the views; a row's number is its position everywhere (each part's
    value record, parameter index part x 19 + row, undo items). */
struct PartParam
{
    int64_t index;           // the row's own position, 0 to 18
    const char* idSuffix;    // parameter id: part key + "_" + idSuffix
    const char* displayName; // parameter name: part display name + " " + displayName
    float minimum;
    float maximum;
    float defaultValue;
    float skewCentre;        // the value at the middle of a control's travel
    ParamKind valueKind;
    bool reshape;            // a change needs a newly shaped impulse response for the part
};

/** Row numbers by name, for readers that pick single rows. */
struct PartRow
{
    static constexpr int level = 0;
    static constexpr int mute = 1;
    static constexpr int solo = 2;
    static constexpr int origRoom = 3;
    static constexpr int mix = 4;
    static constexpr int preDelay = 5;
    static constexpr int size = 6;
    static constexpr int decay = 7;
    static constexpr int length = 8;
    static constexpr int attack = 9;
    static constexpr int earlyLate = 10;
    static constexpr int damping = 11;
    static constexpr int lowDecay = 12;
    static constexpr int width = 13;
    static constexpr int duck = 14;
    static constexpr int reverse = 15;
    static constexpr int roomOn = 16;
    static constexpr int tAttack = 17;
    static constexpr int tSustain = 18;
};

inline constexpr int kPartParamCount = 19;

inline constexpr std::array<PartParam, kPartParamCount> kPartParams { {
    { 0, "level", "Level", -60.0f, 12.0f, 0.0f, -12.0f, ParamKind::Decibels, false },
    { 1, "mute", "Mute", 0.0f, 1.0f, 0.0f, 0.0f, ParamKind::OnOff, false },
    { 2, "solo", "Solo", 0.0f, 1.0f, 0.0f, 0.0f, ParamKind::OnOff, false },
    { 3, "origroom", "Original room", 0.0f, 100.0f, 0.0f, 25.0f, ParamKind::Percent, false },
    { 4, "mix", "Mix", 0.0f, 100.0f, 10.0f, 20.0f, ParamKind::Percent, false },
    { 5, "predelay", "Pre-delay", 0.0f, 500.0f, 0.0f, 80.0f, ParamKind::Milliseconds, false },
    { 6, "size", "Size", 50.0f, 200.0f, 100.0f, 100.0f, ParamKind::Percent, true },
    { 7, "decay", "Decay", 25.0f, 400.0f, 100.0f, 100.0f, ParamKind::Percent, true },
    { 8, "length", "Length", 5.0f, 100.0f, 100.0f, 0.0f, ParamKind::Percent, true },
    { 9, "attack", "Attack", 0.0f, 300.0f, 0.0f, 60.0f, ParamKind::Milliseconds, true },
    { 10, "earlylate", "Early / late", -100.0f, 100.0f, 0.0f, 0.0f, ParamKind::EarlyLate, true },
    { 11, "damping", "Damping", 0.0f, 100.0f, 0.0f, 0.0f, ParamKind::Percent, true },
    { 12, "lowdecay", "Bass decay", 50.0f, 200.0f, 100.0f, 100.0f, ParamKind::Percent, true },
    { 13, "width", "Width", 0.0f, 200.0f, 100.0f, 0.0f, ParamKind::Percent, false },
    { 14, "duck", "Ducking", 0.0f, 100.0f, 0.0f, 0.0f, ParamKind::Percent, false },
    { 15, "reverse", "Reverse", 0.0f, 1.0f, 0.0f, 0.0f, ParamKind::OnOff, true },
    { 16, "roomon", "New room", 0.0f, 1.0f, 1.0f, 0.0f, ParamKind::OnOff, false },
    { 17, "tattack", "Transient attack", -100.0f, 100.0f, 0.0f, 0.0f, ParamKind::SignedPercent, false },
    { 18, "tsustain", "Transient sustain", -100.0f, 100.0f, 0.0f, 0.0f, ParamKind::SignedPercent, false },
} };

/** The "mix" default of each part, in part order. Only the host-visible parameters use it in place
    of the row's defaultValue of 10; everything else that resets a row takes the table's default. */
inline constexpr std::array<float, kStemCount> kPartMixDefaults { 11.0f, 3.0f, 6.0f, 7.0f, 7.0f, 11.0f };

/** The row for `row`, clamped to 0..18 first, so an out-of-range number (from a saved state or an
    undo item) reads the first or the last row instead of memory past the table. */
const PartParam& partParam (int64_t row) noexcept;

/** Whether a switch row's value (mute, solo, reverse, new room) is on: above 0.5. */
constexpr bool isSwitchOn (float value) noexcept { return value > 0.5f; }

} // namespace rev
