// Cost of one keystroke in the room browser's search field: rebuildRows, which runs rowsForTab once
// per tab for the counts and once more for the current tab (n + 6 runs for n families), with the
// query "hall" on "All rooms", in relevance order and in the "Similar to" order. Two catalogues,
// each in a process of its own (the library is one per process): the demo pack from the pack maker
// and a generated catalogue of 2000 rooms in 12 families with envelopes and feature vectors. Peer
// measured in the same process: one plain substring pass of "hall" over the same search texts.
// Items are catalogue rooms, so each ratio of rates is the substring pass's time over the
// keystroke's. Single-threaded.
#include "bench/support/RatioReporter.h"
#include "rooms/IrLibrary.h"
#include "rvb/rooms/PackWriter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/views/rooms/RoomBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace
{
const juce::String query { "hall" };

/** A catalogue of `count` rooms in 12 families with every descriptor set, over records of 16
    samples each (the browser never reads the samples). */
void writeGeneratedPack (const std::filesystem::path& path, int count)
{
    const char* families[] = { "Halls", "Rooms", "Plates", "Chambers", "Churches", "Studios",
                               "Ambience", "Springs", "Special FX", "Gated", "Modulated", "Other" };
    const char* adjectives[] = { "Big", "Small", "Bright", "Dark", "Wide", "Warm", "Tight", "Long", "Soft", "Vintage" };
    const char* nouns[] = { "Hall", "Room", "Plate", "Chamber", "Church", "Studio", "Space", "Spring", "Booth", "Tunnel", "Cave" };
    std::mt19937 random (1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::Array<juce::var> irs;
    for (int i = 0; i < count; ++i)
    {
        auto* element = new juce::DynamicObject();
        element->setProperty ("family", families[i % 12]);
        element->setProperty ("name", juce::String (adjectives[(i / 12) % 10]) + " " + nouns[(i / 120) % 11] + " " + juce::String (i));
        const float rt60 = 0.2f + 5.8f * unit (random);
        element->setProperty ("length", rt60 * 1.2f);
        element->setProperty ("rt60", rt60);
        element->setProperty ("predelayMs", 40.0f * unit (random));
        element->setProperty ("brightness", 2000.0f + 8000.0f * unit (random));
        element->setProperty ("spread", unit (random));
        juce::Array<juce::var> envelope, features;
        for (int j = 0; j < 64; ++j)
            envelope.add (std::max (-54.0f, -static_cast<float> (j) * (0.5f + unit (random))));
        features.add (1);
        for (int j = 0; j < 89; ++j)
            features.add (j >= 68 && j <= 87 ? -80.0f * unit (random) : unit (random));
        element->setProperty ("envelope", envelope);
        element->setProperty ("features", features);
        irs.add (juce::var (element));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("irs", irs);
    const auto catalogue = juce::JSON::toString (juce::var (root), true).toStdString();

    std::filesystem::create_directories (path.parent_path());
    const std::vector<rvb::rooms::PackWriter::Shape> shapes (static_cast<size_t> (count), { 16, 1, 48000 });
    rvb::rooms::PackWriter writer (path.string(), catalogue, shapes);
    const std::vector<float> samples (16, 0.0f);
    for (int i = 0; i < count; ++i)
        writer.write (samples.data(), samples.size());
    writer.finish();
}

/** The browser over a scripted model, open on part 0 (in the first room) with the query typed. */
struct Fixture
{
    explicit Fixture (bool similar)
    {
        browser.setSize (888, 580);
        model.scene.setRoomId (0, rev::IrLibrary::instance().catalogue().entries.front().id);
        browser.open (0);
        uitest::click (browser, browser.tabBounds (0).getCentre().toFloat());
        browser.getSearchField().setText (query, false);
        browser.rebuildRows (false);
        if (similar)
            uitest::click (browser, browser.similarButtonBounds().getCentre().toFloat());
    }

    uitest::FakeModel model;
    rev::ui::RoomBrowser browser { model };
};

void keystroke (benchmark::State& state, bool similar)
{
    Fixture f (similar);
    if (similar && f.browser.getSortMode() != rev::ui::RoomBrowser::sortSimilar)
        state.SkipWithError ("the Similar to button did not switch the order");
    const auto rooms = static_cast<std::int64_t> (rev::IrLibrary::instance().catalogue().entries.size());
    for (auto _ : state)
        f.browser.rebuildRows (false);
    state.SetItemsProcessed (state.iterations() * rooms);
    state.counters["rows"] = static_cast<double> (f.browser.getRows().size());
    state.counters["rowsForTab_runs"] = f.browser.getFamilies().size() + 6;
}

void substringPass (benchmark::State& state)
{
    const auto& entries = rev::IrLibrary::instance().catalogue().entries;
    for (auto _ : state)
    {
        int found = 0;
        for (const auto& entry : entries)
            found += entry.searchText.contains (query) ? 1 : 0;
        benchmark::DoNotOptimize (found);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (entries.size()));
}

/** Runs the three benchmarks over the catalogue the library loaded, named after `label`. */
int runOn (const std::string& label, int argc, char** argv)
{
    const auto& catalogue = rev::IrLibrary::instance().catalogue();
    if (catalogue.entries.empty())
    {
        std::fprintf (stderr, "%s: no catalogue loaded\n", label.c_str());
        return 1;
    }
    juce::StringArray families;
    for (const auto& entry : catalogue.entries)
        families.addIfNotAlreadyThere (entry.family);
    std::printf ("\n== catalogue %s: %zu rooms, %d families\n", label.c_str(), catalogue.entries.size(), families.size());
    std::fflush (stdout);
    const auto plain = "Keystroke_" + label;
    const auto similar = "KeystrokeSimilar_" + label;
    const auto peer = "SubstringPass_" + label;
    benchmark::RegisterBenchmark (plain.c_str(), [] (benchmark::State& s) { keystroke (s, false); })->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (similar.c_str(), [] (benchmark::State& s) { keystroke (s, true); })->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (peer.c_str(), substringPass)->Unit (benchmark::kMicrosecond);
    juce::ScopedJuceInitialiser_GUI gui;
    return benchsupport::runWithRatios (argc, argv, { { plain, peer }, { similar, peer } });
}
} // namespace

int main (int argc, char** argv)
{
    // Components are only laid out and asked for rows here: no display is opened.
    setenv ("DISPLAY", ":not-a-display", 1);
    std::fflush (stdout);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
    testsupport::pointFoldersAt (home.path(), environment);
    if (child == 0)
    {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 2.0, {}, 2 }, rev::IrLibrary::packPath().string());
        rev::IrLibrary::instance().loadPack();
        return runOn ("demo", argc, argv);
    }
    int status = 0;
    waitpid (child, &status, 0);
    writeGeneratedPack (rev::IrLibrary::packPath(), 2000);
    rev::IrLibrary::instance().loadPack();
    const int result = runOn ("generated2000", argc, argv);
    return result != 0 ? result : (WIFEXITED (status) ? WEXITSTATUS (status) : 1);
}
