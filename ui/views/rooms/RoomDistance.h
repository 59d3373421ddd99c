#pragma once

namespace rev
{
struct IrInfo;
}

namespace rev::ui
{

/** How unlike `reference` the room `candidate` sounds, for the room browser's "Similar to" order:
    0 for rooms that measure the same, growing with the difference; −1 when both are the same room
    (equal identifiers), so that the reference sorts first.

    With both feature vectors readable the distance weighs ten groups of the 89 features (decay by
    band, overall decay, early energy, pre-delay, two spectral runs, stereo, onset shape, the level
    steps and the loudness), each group's difference taken as ln(1 + d), weights adding up to 7.6.
    Otherwise it falls back on the descriptors every entry has: decay time, brightness, the level
    envelope when both have one, and 0.35 for a different family. Pure; any thread. */
double roomDistance (const IrInfo& candidate, const IrInfo& reference);

} // namespace rev::ui
