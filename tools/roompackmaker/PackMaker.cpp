/*
 * Turns a list of room recipes into one pack file. makePack checks the whole input, narrows the
 * list to the wanted rooms and has makeRooms generate and measure them on several threads. Only
 * when every room exists in memory does it build the JSON catalogue and open the writer, so a room
 * that fails stops the run before the writer is constructed. Catalogue entries, shapes and samples
 * all follow the order of the rooms, and this shared order is what ties them together.
 */
#include "tools/roompackmaker/PackMaker.h"

#include "rooms/IrAnalysis.h"
#include "rvb/rooms/PackWriter.h"
#include "tools/roompackmaker/RoomSynth.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace roompack
{
namespace
{
struct MadeRoom
{
    juce::AudioBuffer<float> samples;
    juce::var element;
};

// Widens each float to double, the floating-point type a juce::var holds, and keeps the order of
// the values.
juce::var numbers (const float* values, size_t count)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated (static_cast<int> (count));
    for (size_t i = 0; i < count; ++i)
        array.add (static_cast<double> (values[i]));
    return array;
}

juce::var catalogueElement (const RoomRecipe& room, const juce::AudioBuffer<float>& samples, double rate)
{
    // The catalogue values come from the generated samples and not from the recipe, so "rt60" here
    // is the measured decay, which may differ from the target.
    const auto info = rev::analyseIr (samples, rate);
    auto* element = new juce::DynamicObject();
    element->setProperty ("name", juce::String::fromUTF8 (room.name.c_str()));
    element->setProperty ("family", juce::String::fromUTF8 (room.family.c_str()));
    element->setProperty ("length", static_cast<double> (info.length));
    element->setProperty ("rt60", static_cast<double> (info.rt60));
    element->setProperty ("predelayMs", static_cast<double> (info.predelayMs));
    element->setProperty ("brightness", static_cast<double> (info.brightness));
    element->setProperty ("spread", static_cast<double> (info.spread));
    element->setProperty ("swells", info.swells);
    element->setProperty ("envelope", numbers (info.envelope.data(), info.envelope.size()));
    element->setProperty ("features", numbers (info.features.data(), info.features.size()));
    // The var takes a reference to the object, which is reference-counted, so nothing has to
    // delete it.
    return juce::var (element);
}

std::vector<RoomRecipe> chosen (std::vector<RoomRecipe> recipe, const std::vector<std::string>& only)
{
    if (only.empty())
        return recipe;
    // Each identifier is erased from the set when its room turns up, so whatever remains at the
    // end is unknown to the recipe. The result keeps recipe order: with rooms A, B, C and `only` =
    // C, A it is A, C. An identifier given twice counts once.
    std::set<std::string> wanted (only.begin(), only.end());
    std::vector<RoomRecipe> kept;
    for (auto& room : recipe)
        if (wanted.erase (room.id()) > 0)
            kept.push_back (std::move (room));
    if (! wanted.empty())
        throw std::invalid_argument ("the recipe has no room \"" + *wanted.begin() + "\"");
    return kept;
}

/** Makes every room, `threads` at a time; each room depends only on its recipe, so the order of work
    does not change the result. */
std::vector<MadeRoom> makeRooms (const std::vector<RoomRecipe>& rooms, const PackOptions& options)
{
    // Sized before any thread starts: each worker then writes only the element whose index it
    // drew, so the vector needs no lock and never reallocates.
    std::vector<MadeRoom> made (rooms.size());
    std::atomic<size_t> next { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        for (size_t i; (i = next++) < rooms.size();)
        {
            try
            {
                made[i].samples = synthesiseRoom (rooms[i], options.sampleRate, options.maxLength);
                made[i].element = catalogueElement (rooms[i], made[i].samples, options.sampleRate);
            }
            catch (...)
            {
                const std::lock_guard guard (failureLock);
                // If several rooms fail, the last one stored is the one reported. Moving the
                // counter to the end keeps workers from drawing further rooms; those already begun
                // still finish.
                failure = std::current_exception();
                next = rooms.size();
            }
        }
    };
    const int threads = options.threads > 0 ? options.threads : static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread works too: 8 threads and 3 rooms start 2 workers.
    for (int t = 1; t < std::min<int> (threads, static_cast<int> (rooms.size())); ++t)
        workers.emplace_back (work);
    work();
    for (auto& worker : workers)
        worker.join();
    // Read without the lock, which is fine once every worker has been joined.
    if (failure)
        std::rethrow_exception (failure);
    return made;
}
} // namespace

MadePack makePack (std::vector<RoomRecipe> recipe, const PackOptions& options, const std::string& path)
{
    // Runs before the selection, so a bad room is refused even when `only` leaves it out, and
    // `chosen` can rely on unique identifiers.
    checkRecipe (recipe);
    if (options.sampleRate < 8000 || options.sampleRate > 192000)
        throw std::invalid_argument ("the sample rate must lie between 8000 and 192000 Hz");
    // Written as a negated comparison so that NaN is refused as well.
    if (! (options.maxLength >= 0))
        throw std::invalid_argument ("the length cap can't be negative");
    const auto rooms = chosen (std::move (recipe), options.only);
    const auto made = makeRooms (rooms, options);

    juce::Array<juce::var> irs;
    std::vector<rvb::rooms::PackWriter::Shape> shapes;
    MadePack result;
    for (const auto& room : made)
    {
        irs.add (room.element);
        shapes.push_back ({ static_cast<uint64_t> (room.samples.getNumSamples()), 2, static_cast<uint32_t> (options.sampleRate) });
        result.frames += static_cast<uint64_t> (room.samples.getNumSamples());
    }
    auto* catalogue = new juce::DynamicObject();
    catalogue->setProperty ("irs", irs);
    // `true` puts the JSON on a single line.
    const auto text = juce::JSON::toString (juce::var (catalogue), true).toStdString();

    // The writer gets the catalogue and every shape before the first sample. The loop below must
    // therefore deliver exactly what the shapes announce: two channels a room, one whole channel
    // after the other, in the same room order.
    rvb::rooms::PackWriter writer (path, text, shapes);
    for (const auto& room : made)
        for (int c = 0; c < 2; ++c)
            writer.write (room.samples.getReadPointer (c), static_cast<size_t> (room.samples.getNumSamples()));
    writer.finish();
    result.rooms = made.size();
    // The size can only be read after finish() has completed the file.
    result.bytes = std::filesystem::file_size (path);
    return result;
}

} // namespace roompack
