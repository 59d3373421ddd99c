#pragma once

#include "rvb/DeviceKind.h"
#include "rvb/Join.h"
#include "rvb/SoundUnit.h"
#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rvb
{

class Model;

/** The band-split network of one model, built on a compute device and run window by window.

    Build it from a loaded Model (read only while building), then call Model::releaseWeights.
    All calls come from one thread; progress callbacks run synchronously on that thread.
    Failures are std::runtime_error with a plain message, or DeviceFailure for a failed call into a
    compute device other than the CPU. */
class Bsr
{
public:
    /** Called after each window with windows done / windows of the call; returning false cancels. */
    using Progress = std::function<bool (double)>;

    /** Chooses the device for `kind`, builds the network there and uploads the weights.
        `batch` windows are evaluated together per run, clamped to 1..8 (0 gives 1). */
    Bsr (const Model& model, DeviceKind kind, int batch);
    ~Bsr();

    Bsr (const Bsr&) = delete;
    Bsr& operator= (const Bsr&) = delete;

    /** n > 0 sets the overlap count and clears the join; n <= 0 changes nothing. Throws
        std::runtime_error for n above chunkSize(), which would leave the windows no step. */
    void setOverlap (int n);
    /** Throws "bad window join" unless hop > 0, fade > 0 and hop + fade <= chunkSize(). */
    void setJoin (Join join);

    int chunkSize() const;
    int64_t windowCount (int64_t frames) const;
    int overlap() const;
    Join join() const;

    std::string deviceName() const;
    std::string adapterName() const;
    bool onGpu() const;

    bool isConditioned() const;
    void setStrength (float strength);

    /** One output per model output, each as long as `signal`. */
    std::vector<Stereo> demix (const Stereo& signal, const Progress& progress);
    /** Runs only the given units of `signal`; needs a join. */
    std::vector<Stereo> demixUnits (const Stereo& signal, const std::vector<SoundUnit>& units,
                                    const Progress& progress);

    double secondsPerWindow() const;
    int64_t silentWindowsPassed() const;

    struct Impl;
    /** The built network's internals, for tests and benchmarks that look inside. */
    Impl& internals() const { return *impl; }

private:
    std::unique_ptr<Impl> impl;
    int batchSize = 4;  // windows grouped alike by the overlapped loop (model attribute 11)
    int overlapCount = 4;  // windows per chunk in the overlapped loop (model attribute 10)
    Join joinInForce;      // hop 0: no join
};

} // namespace rvb
