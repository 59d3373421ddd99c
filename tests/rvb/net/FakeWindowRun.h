#pragma once

#include "rvb/net/WindowLoops.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

/** A stand-in for the network's window runner: it feeds every window in order, keeps what the feed
    wrote, answers with `respond` and hands the answer to the take. By default output j is the
    window times j + 1, so output 0 gives the input back. */
struct FakeWindowRun
{
    using Outputs = std::vector<std::vector<float>>;

    int chunk = 16;
    int outputs = 2;
    std::function<Outputs (int64_t window, const std::vector<float>& left, const std::vector<float>& right)> respond =
        [this] (int64_t, const std::vector<float>& left, const std::vector<float>& right) {
            Outputs out;
            for (int j = 0; j < outputs; ++j)
            {
                std::vector<float> o;
                for (const float v : left)
                    o.push_back (v * static_cast<float> (j + 1));
                for (const float v : right)
                    o.push_back (v * static_cast<float> (j + 1));
                out.push_back (o);
            }
            return out;
        };

    std::vector<std::vector<float>> fedLeft, fedRight;
    int runs = 0;
    int takes = 0;
    double seconds = -1.0;  // the loops' seconds per window

    rvb::WindowLoops loops()
    {
        return rvb::WindowLoops (chunk, outputs,
                                 [this] (int64_t count, const rvb::WindowFeed& feed, const rvb::WindowTake& take) {
                                     ++runs;
                                     for (int64_t i = 0; i < count; ++i)
                                     {
                                         // NaN shows any sample the feed leaves unwritten.
                                         std::vector<float> left (static_cast<size_t> (chunk), std::numeric_limits<float>::quiet_NaN());
                                         std::vector<float> right = left;
                                         feed (i, left.data(), right.data());
                                         fedLeft.push_back (left);
                                         fedRight.push_back (right);
                                         const auto out = respond (i, left, right);
                                         take (i, out);
                                         ++takes;
                                     }
                                 },
                                 seconds);
    }
};
