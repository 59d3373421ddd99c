#pragma once

#include <vector>

namespace rev
{
class StemSource;
struct SourceScene;
} // namespace rev

namespace rev::ui
{
class Model;

/** The energy of a source, or of one of its parts, in N equal columns of time: the dry sound that is
    heard, the recorded room at the part's level and as mixed, and an estimate of the new room (the
    dry energy spread by the room's impulse-response energy, after the pre-delay, at the wet share of
    the Mix). Each column holds a mean square (a power), so the vectors add.

    Built from the source's display envelopes, the scene's part settings and the parts' current
    impulse responses; never from the source's samples. The parts list draws its rows' pictures and
    the timeline its waveform from it. Message thread (it asks the model for impulse responses and
    reads room ids under the scene's lock). */
class WaveSummary
{
public:
    /** Summarises `source` in `columns` columns (at least 1) for `part` (0..5), or for the whole track
        with −1. `scene` may be null; without it, or for an unprocessed source, only `dry` is filled,
        from the mix envelope. All zeros (and the peak 1e-12) while the envelopes are not computed. */
    WaveSummary (const StemSource& source, const SourceScene* scene, Model& model, int columns, int part);

    std::vector<double> dry;               // the dry sound as heard
    std::vector<double> originalRoom;      // the recorded room at the part's level
    std::vector<double> mixedOriginalRoom; // the recorded room as heard (its Original room setting)
    std::vector<double> newRoom;           // the estimated new room
    /** The largest column of dry + originalRoom and of dry + mixedOriginalRoom + newRoom; ≥ 1e-12. */
    double peak = 1.0e-12;

private:
    void addPart (const StemSource& source, const SourceScene& scene, Model& model, int part, bool heard,
                  double secondsPerColumn);
    void addNewRoom (const std::vector<double>& dryPower, const std::vector<float>& roomEnergy, int delayColumns,
                     double wetGain);
    void findPeak();
};

} // namespace rev::ui
