// Joining a session's takes into the one source the listener hears.

#include "session/Session.h"

#include <algorithm>
#include <cmath>

namespace rev
{

namespace
{
    constexpr double fadeSeconds = 0.012;

    /** Which take is heard over frames [first, end) at the common rate, counted from the host
        timeline's start. */
    struct Span
    {
        int take = 0;
        std::int64_t first = 0;
        std::int64_t end = 0;
    };

    std::int64_t startFrame (const Session::Take& take, double rate)
    {
        return std::llround (take.start * rate); // halves away from zero
    }

    /** Lays [first, end) of `take` over `spans`: what it covers of earlier spans is cut away. */
    std::vector<Span> overlay (const std::vector<Span>& spans, int take, std::int64_t first, std::int64_t end)
    {
        std::vector<Span> next;
        next.reserve (spans.size() + 2);
        for (const auto& span : spans)
        {
            if (first < span.end && span.first < end)
            {
                if (span.first < first)
                    next.push_back ({ span.take, span.first, first });
                if (end < span.end)
                    next.push_back ({ span.take, end, span.end });
            }
            else
            {
                next.push_back (span);
            }
        }
        next.push_back ({ take, first, end });
        return next;
    }
} // namespace

bool Session::Take::placeable() const noexcept
{
    return std::isfinite (start) && std::abs (start) <= 1.0e12 && rate >= 1.0 && rate <= 1.0e6 && length >= 0
        && static_cast<double> (length) <= maxSpanSeconds * rate;
}

void Session::rebuildSource()
{
    std::vector<Span> spans;
    double rate = 0.0; // the first usable take's rate
    double earliest = 0.0, latest = 0.0; // the seconds the joined takes cover so far
    for (int i = 0; i < takes.size(); ++i)
    {
        const auto& take = takes.getReference (i);
        if (take.source == nullptr || ! take.placeable())
            continue;
        if (rate == 0.0)
        {
            rate = take.rate;
            earliest = latest = take.start;
        }
        if (! StemSource::sameRate (take.rate, rate))
            continue;
        // The joined source spans every take it holds; one far off would make it hold years of silence.
        const auto end = take.start + static_cast<double> (take.length) / take.rate;
        if (std::max (latest, end) - std::min (earliest, take.start) > Take::maxSpanSeconds)
            continue;
        earliest = std::min (earliest, take.start);
        latest = std::max (latest, end);
        const auto first = startFrame (take, rate);
        spans = overlay (spans, i, first, first + take.length);
    }

    if (spans.empty())
    {
        publishNewestRawTake();
        return;
    }

    std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b) { return a.first < b.first; });
    auto origin = spans.front().first;
    for (const auto& span : spans)
        origin = std::min (origin, startFrame (takes.getReference (span.take), rate));

    const auto fade = static_cast<std::int64_t> (std::ceil (fadeSeconds * rate));
    std::vector<StemSource::Stretch> stretches;
    std::vector<ScopeMask::Range> ranges;
    for (std::size_t i = 0; i < spans.size(); ++i)
    {
        const auto& span = spans[i];
        const auto& take = takes.getReference (span.take);
        auto a = span.first - origin;
        auto b = span.end - origin;
        stretches.push_back ({ take.source, startFrame (take, rate) - origin, a, b });

        // An edge that touches no neighbour fades in or out, so the processed range starts later and
        // ends earlier by one fade; a span too short for two fades keeps its whole range.
        const auto startIsFree = i == 0 || spans[i - 1].end < span.first;
        const auto endIsFree = i + 1 == spans.size() || spans[i + 1].first > span.end;
        if (b - a > 4 * fade)
        {
            a += startIsFree ? fade : 0;
            b -= endIsFree ? fade : 0;
        }
        ranges.push_back ({ static_cast<double> (a) / rate, static_cast<double> (b) / rate });
    }

    juce::String ignored;
    std::shared_ptr<const StemSource> combined = StemSource::mapClip (juce::File(), std::move (stretches), ignored);
    sourceStart = static_cast<double> (origin) / rate;
    publishSource (std::move (combined));
    publishScopeMask (std::move (ranges));
}

void Session::publishNewestRawTake()
{
    std::shared_ptr<const StemSource> raw;
    for (int i = takes.size(); --i >= 0 && raw == nullptr;)
    {
        juce::String ignored;
        raw = StemSource::openSource (takes.getReference (i).recording.getChildFile ("source.wav"), ignored);
        if (raw != nullptr)
            sourceStart = takes.getReference (i).start;
    }
    publishSource (std::move (raw));
    publishScopeMask ({});
}

void Session::publishScopeMask (std::vector<ScopeMask::Range>&& ranges)
{
    auto mask = std::make_shared<ScopeMask>();
    mask->assign (ranges);
    std::shared_ptr<const ScopeMask> shared = std::move (mask);
    scopeMask.publish (std::move (shared));
}

} // namespace rev
