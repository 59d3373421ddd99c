// The speed model's first estimate against the time a real analysis takes on this machine.
//
// A fresh model (its settings and the analysis cache in a temporary folder, so no saved model and no
// earlier run corrects it) is measured as the application measures it: the device probe, then the
// benchmark where the probe finds a fast device. Its estimate for a mix analysis of all six parts of
// a synthetic song is set against the time sonavel_engine then takes for that song, started as the
// analysis job starts it (with the model's "--prior"). Prints both and their ratio, and the
// per-window times the model assumed beside those the analysis measured.
//
//   SONAVEL_ENGINE=build/engine/sonavel_engine nice -n 10 bench_estimate [song seconds, default 12]
//
// The engine finds its models where scripts/install-models puts them (the demo models are full-size,
// so the networks cost what real ones do). A run takes minutes.

#include "analysis/AnalysisJob.h"
#include "analysis/EngineProcess.h"
#include "analysis/EngineSpeed.h"
#include "analysis/FormatDuration.h"
#include "bench/support/CpuModel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** A song of `seconds` at 44100 Hz: chords, a bass line and noise hits, so that no window is silent. */
bool writeSong (const juce::File& file, double seconds)
{
    const int rate = 44100;
    const int frames = static_cast<int> (std::ceil (seconds * rate));
    juce::AudioBuffer<float> song (2, frames);
    juce::Random random (12345);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double beat = std::fmod (t, 0.5);
        const double chord = 0.1 * (std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                                    + std::sin (2 * juce::MathConstants<double>::pi * 277.2 * t)
                                    + std::sin (2 * juce::MathConstants<double>::pi * 329.6 * t));
        const double bass = 0.2 * std::sin (2 * juce::MathConstants<double>::pi * (55.0 + 27.5 * std::floor (std::fmod (t, 4.0))) * t);
        const double hit = 0.3 * std::exp (-beat * 30.0) * (random.nextFloat() * 2.0f - 1.0f);
        song.setSample (0, i, static_cast<float> (chord + bass + hit));
        song.setSample (1, i, static_cast<float> (0.8 * chord + bass + 0.7 * hit));
    }
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (song, 0, frames);
}

double timingValue (const juce::var& timing, const char* key)
{
    return static_cast<double> (timing.getProperty (key, 0.0));
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);   // the figures as they come: a run takes minutes
    const double songSeconds = argc > 1 ? std::atof (argv[1]) : 12.0;
    if (! (songSeconds > 0.0 && songSeconds <= 600.0))
    {
        std::fprintf (stderr, "bench_estimate: the song length is between 0 and 600 seconds\n");
        return 1;
    }

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("sonavel-bench-estimate-" + juce::String (::getpid()));
    work.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", work.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", work.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

    const auto lookup = rev::AnalysisJob::findEngine();
    if (lookup.command.isEmpty() || lookup.command[0].isEmpty())
    {
        std::fprintf (stderr, "bench_estimate: no engine; set SONAVEL_ENGINE\n");
        return 1;
    }
    std::printf ("cpu: %s, %u hardware threads; load average %s\n", benchsupport::cpuModel().c_str(),
                 std::thread::hardware_concurrency(),
                 juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).toRawUTF8());
    std::printf ("engine: %s\n", lookup.command[0].toRawUTF8());

    const auto songFolder = work.getChildFile ("song");
    songFolder.createDirectory();
    if (! writeSong (songFolder.getChildFile ("source.wav"), songSeconds))
    {
        std::fprintf (stderr, "bench_estimate: couldn't write the song\n");
        return 1;
    }

    rev::EngineSpeed speed;
    double started = nowSeconds();
    speed.measureIfNeeded();
    while (speed.isThreadRunning())
        juce::Thread::sleep (100);
    const auto model = speed.currentModel();
    if (! model.valid)
    {
        std::fprintf (stderr, "bench_estimate: the speed test measured nothing\n");
        return 1;
    }
    std::printf ("speed test: %.1f s, device %s, %s model\n", nowSeconds() - started, model.device.toRawUTF8(),
                 model.provisional ? "provisional (probe)" : "measured (benchmark)");

    const rev::ProcessOptions mixOfAll;
    const double estimate = speed.estimateSeconds (mixOfAll, songSeconds, 44100.0);
    const auto prior = speed.describeEstimate (mixOfAll, songSeconds, 44100.0);

    auto command = rev::AnalysisJob::engineCommand (lookup.command[0], songFolder, mixOfAll, prior);
    if (rev::AnalysisJob::cpuOnlyApplies())
        command.addArray ({ "--device", "cpu" });
    rev::EngineProcess engine;
    started = nowSeconds();
    if (! engine.start (command))
    {
        std::fprintf (stderr, "bench_estimate: couldn't start the engine\n");
        return 1;
    }
    engine.readLines ([] (const std::string&) {}, [] { return false; });
    const double real = nowSeconds() - started;
    const int exitCode = engine.exitCode();
    engine.release();

    const auto meta = juce::JSON::parse (songFolder.getChildFile ("meta.json"));
    const auto timing = meta["timing"];
    if (exitCode != 0 || ! timing.isObject())
    {
        std::fprintf (stderr, "bench_estimate: the analysis failed (exit %d); see its output above\n", exitCode);
        return 1;
    }
    const double sepWindows = timingValue (timing, "separatorWindows");
    const double derWindows = timingValue (timing, "dereverbWindows");
    const double silent = timingValue (timing, "silentWindows");
    std::printf ("song: %.1f s, mix of six parts; %g separation windows, %g de-reverb windows (%g silent)\n", songSeconds,
                 sepWindows, derWindows, silent);
    std::printf ("per separation window: model %.2f s, analysis %.2f s\n", model.sepPerWindow,
                 sepWindows > 0 ? timingValue (timing, "separate") / sepWindows : 0.0);
    std::printf ("per de-reverb window:  model %.2f s, analysis %.2f s\n", model.derPerWindow,
                 derWindows > silent ? timingValue (timing, "dereverb") / (derWindows - silent) : 0.0);
    std::printf ("estimate %.1f s (\"%s\"), real %.1f s, estimate / real %.2f\n", estimate,
                 rev::formatDuration (estimate).toRawUTF8(), real, estimate / real);
    work.deleteRecursively();
    return 0;
}
