#pragma once

#include "telemetry/ErrorReport.h"

#include <vector>

namespace uitest
{

/** The error reports made while it lives, caught by the telemetry's test sink. */
struct Reports
{
    Reports()
    {
        rev::telem::setErrorReportSinkForTesting ([this] (const rev::telem::ErrorReport& r) { seen.push_back (r); });
    }
    ~Reports() { rev::telem::setErrorReportSinkForTesting ({}); }
    std::vector<rev::telem::ErrorReport> seen;
};

} // namespace uitest
