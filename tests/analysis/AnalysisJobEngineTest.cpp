/*
 * Runs the analysis job and the speed model against the engine program that the build names in a
 * macro. One test takes a two-second song all the way: cache folder, job thread, shown progress,
 * result files and recall from the cache. The other tests let the speed model measure the engine,
 * once by a probe and once by a quick benchmark, and compare the model in memory with the JSON
 * kept in the settings. The engine variable has to be set first, and the job and the benchmark
 * also need the small models written before they start.
 */
#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisJob.h"
#include "analysis/EngineSpeed.h"
#include "analysis/FormatDuration.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SmallModels.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <iostream>

namespace
{

// Writes two seconds of 16-bit stereo at 44100 Hz, a sine in each channel with a little noise on
// top. The fixed seed gives the same song on every run, and the peak stays near 0.3 + 0.025 =
// 0.325, so nothing clips.
void writeSong (const juce::File& file)
{
    constexpr int frames = 2 * 44100;
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.3f * std::sin (0.02f * (float) i * (float) (channel + 1)) + 0.05f * (random.nextFloat() - 0.5f));
    juce::WavAudioFormat wav;
    // The writer owns the stream. Both go at the end of this function, which completes the file
    // before the caller copies it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

TEST (AnalysisJobWithTheEngine, AnalysesASourceAndRemembersTheResult)
{
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", std::string (SONAVEL_ENGINE_PROGRAM));

    // The imported file and its cache folder, as the session makes them.
    const auto song = juce::File (rev::platform::homeFolder().string()).getChildFile ("song.wav");
    writeSong (song);
    const auto folder = rev::AnalysisCache::sourceFolder ("song");
    ASSERT_TRUE (song.copyFileTo (folder.getChildFile ("source.wav")));

    // The helper returns an error text, so an empty one means the models are in place.
    ASSERT_EQ (testsupport::writeSmallModels (SONAVEL_MODELMAKER), "");

    rev::ProcessOptions options;
    options.strength = 1;
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File());

    bool delivered = false;
    rev::AnalysisJob::Result result;
    // The callback holds references to result and delivered. They are declared before the job and
    // so outlive it.
    rev::AnalysisJob job (folder, options, [&] (const rev::AnalysisJob::Result& r) { result = r; delivered = true; });
    // Set before startThread(), while no other thread can be using the job.
    job.estimateSeconds = 20.0;
    job.startMs = juce::Time::getMillisecondCounter();
    juce::MessageManager::getInstance(); // the message thread exists before the job starts, as in the application
    job.startThread (juce::Thread::Priority::low);
    float lastShown = 0.0f;
    bool shownFell = false;
    // Each poll compares the shown progress with the one before and keeps any fall, so a single
    // step back is caught even if the value recovers. The limit of 300000 ms is five minutes.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] {
        const float shown = job.smoothedProgress();
        shownFell = shownFell || shown < lastShown;
        lastShown = shown;
        return delivered;
    }, 300000));

    // Read before the checks, so that a failed run prints what the engine wrote.
    const auto log = folder.getChildFile ("engine.log").loadFileAsString();
    ASSERT_TRUE (result.ok) << result.message << "\n" << log;
    EXPECT_EQ (result.folder, folder);
    EXPECT_GT (result.seconds, 0.0);
    EXPECT_TRUE (folder.getChildFile ("meta.json").existsAsFile());
    for (const auto* part : rev::ProcessOptions::partNames)
    {
        EXPECT_TRUE (folder.getChildFile (juce::String ("dry_") + part + ".wav").existsAsFile()) << part;
        EXPECT_TRUE (folder.getChildFile (juce::String ("room_") + part + ".wav").existsAsFile()) << part;
    }
    EXPECT_TRUE (log.contains ("\"event\": \"progress\"")) << log;
    EXPECT_TRUE (log.contains ("\"event\": \"done\"")) << log;
    EXPECT_FALSE (shownFell) << "the shown progress moved backwards";
    EXPECT_FLOAT_EQ (job.progress(), 1.0f);
    EXPECT_FLOAT_EQ (job.smoothedProgress(), 1.0f);

    // The session remembers the result; the next request with the same file and options finds it.
    rev::AnalysisCache::remember (song, options, result.folder);
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), folder);
    auto other = options;
    // The strength goes from 1 to 2, which gives another key, so the stored result must not be
    // offered.
    other.strength = 2;
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, other), juce::File());
}

TEST (EngineSpeedWithTheEngine, ProbeFillsAProvisionalModel)
{
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", std::string (SONAVEL_ENGINE_PROGRAM));
    // A model stored by an earlier run must not pass for the one measured here.
    rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);

    rev::EngineSpeed speed;
    ASSERT_TRUE (speed.probe());
    const auto m = speed.currentModel();
    EXPECT_TRUE (m.valid);
    // A probe gives only a provisional model. The benchmark test below expects the same flag to be
    // off.
    EXPECT_TRUE (m.provisional);
    EXPECT_EQ (m.stamp, rev::EngineSpeed::engineStamp());
    EXPECT_TRUE (m.device.endsWith (" fp32") || m.device.endsWith (" fp16")) << m.device;
    EXPECT_GT (m.sepPerWindow, 0.0);
    const auto stored = juce::JSON::parse (rev::SettingsFile::instance().getValue (rev::EngineSpeed::settingKey));
    EXPECT_EQ (stored["device"].toString(), m.device);
    EXPECT_TRUE ((bool) stored["provisional"]);

    rev::ProcessOptions mix;
    // Three minutes at 44100 Hz. Only the sign is checked, because the figure depends on the
    // machine.
    const double estimate = speed.estimateSeconds (mix, 180.0, 44100.0);
    EXPECT_GT (estimate, 0.0);
    std::cout << "probe: " << m.device << ", " << m.sepPerWindow << " s per separation window; a 3-minute song: "
              << estimate << " s (" << rev::formatDuration (estimate) << ")\n";
}

TEST (EngineSpeedWithTheEngine, QuickBenchmarkFillsTheModel)
{
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", std::string (SONAVEL_ENGINE_PROGRAM));
    rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
    ASSERT_EQ (testsupport::writeSmallModels (SONAVEL_MODELMAKER), "");

    rev::EngineSpeed speed;
    speed.setBenchmarkArguments ({ "--benchmark", "--quick" });
    // benchmark() only says whether it worked, so after a failure the engine is run once more by
    // hand to put its output into the message.
    if (! speed.benchmark())
    {
        const auto again = testsupport::runProgram (SONAVEL_ENGINE_PROGRAM, { "--benchmark", "--quick" });
        FAIL() << "no benchmark event: " << again.out;
    }
    const auto m = speed.currentModel();
    EXPECT_TRUE (m.valid);
    EXPECT_FALSE (m.provisional);
    EXPECT_GT (m.sepPerWindow, 0.0);
    EXPECT_GT (m.derPerWindow, 0.0);
    EXPECT_GE (m.launch, 0.1);
    const auto stored = juce::JSON::parse (rev::SettingsFile::instance().getValue (rev::EngineSpeed::settingKey));
    // Compared exactly, so the number has to survive the way into JSON text and back.
    EXPECT_EQ ((double) stored["sepPerWindow"], m.sepPerWindow);
    EXPECT_FALSE ((bool) stored["provisional"]);
}

} // namespace
