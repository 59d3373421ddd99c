#pragma once

#include <cstdint>
#include <functional>

namespace rev::ui
{

/** The one clock of the views and view models: the framework's 32-bit millisecond counter (which
    the audio path also stamps its reports with, and which wraps after about 49 days; compare stamps
    by unsigned difference) and a monotonic clock in milliseconds with a fractional part.

    Tests replace both with one source of milliseconds (setForTesting), so that a view's timing,
    fades and timeouts can be stepped without waiting. Message thread; set and clear the test source
    while no view runs. */
class ViewClock
{
public:
    /** The millisecond counter now; under a test source its value, truncated and wrapped to 32 bits. */
    static std::uint32_t counterMs();

    /** Monotonic milliseconds now; under a test source its value. */
    static double monotonicMs();

    /** Milliseconds of the test clock: both readings follow it while it is set. An empty function
        restores the framework's clocks. */
    using Source = std::function<double()>;
    static void setForTesting (Source source);
};

} // namespace rev::ui
