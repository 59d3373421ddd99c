#pragma once

#include "live/RtModelFiles.h"
#include "processor/SonavelProcessor.h"
#include "tests/live/LiveModelFixture.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/modelmaker/ModelMaker.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace processortest
{

/** A plug-in processor in Live mode whose de-reverb does not measure worker counts, so that it
    starts at once. */
inline std::unique_ptr<SonavelProcessor> livePlugIn()
{
    auto processor = makeProcessor (false);
    processor->session.quality = 0;
    processor->liveDereverb.tuningEnvironment.physicalCores = 1;
    return processor;
}

/** The same, taken as prepared for 512-sample blocks at `rate` without preparing anything. */
inline std::unique_ptr<SonavelProcessor> livePlugInTakenAsPrepared (double rate = 44100.0)
{
    auto processor = livePlugIn();
    processor->sampleRate = rate;
    processor->blockSize = 512;
    processor->prepared = true;
    return processor;
}

/** A machine-wide Models folder of its own (through XDG_DATA_DIRS) and one thread per Live frame. */
class LiveMode : public testing::Test
{
protected:
    LiveMode()
    {
        environment.set ("XDG_DATA_DIRS", dataDirs.path());
        environment.set ("SONAVEL_RT_THREADS", std::string ("1"));
        models = std::filesystem::path (dataDirs.path()) / "Quorvane Labs" / "Sonavel" / "Models";
        std::filesystem::create_directories (models);
    }

    /** Writes "rt.vxm" into the Models folder, by default the identity model of the default framing. */
    void writeModel (const modelmaker::LiveRecipe& recipe = livetest::identityDefaultFraming())
    {
        ASSERT_EQ (std::filesystem::path (rev::modelsFolder()), models);
        modelmaker::writeLiveModel (recipe, (models / "rt.vxm").string());
    }

    testsupport::TemporaryFolder dataDirs;
    testsupport::ScopedEnvironment environment;
    std::filesystem::path models;
};

} // namespace processortest
