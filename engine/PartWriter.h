#pragma once

#include "engine/AnalysisRun.h"

namespace engine
{

/** Converts every listed part back to the input's rate and length and books the residual (input less
    the parts) on `results.residualPart` or on `results.rest`. Returns its own run time in seconds.
    Runs on a thread of its own; writes only the entries of `results` that exist before it starts. */
double backConvertParts (const PartList& list, const std::map<std::string, rvb::Stereo>& separated,
                         const rvb::Stereo& input, const rvb::Resampler& toInputRate, PartResults& results);

/** Measures the part's room and writes "dry_<part>.wav" and "room_<part>.wav" once the back-conversion
    is done. Runs on a thread of its own with its own copy of the back-conversion's future; rethrows
    a failed back-conversion. */
PartDone finishPart (const std::string& name, rvb::Stereo dry, const AnalysisRun& run, const PartResults& results,
                     std::shared_future<double> backConversion);

} // namespace engine
