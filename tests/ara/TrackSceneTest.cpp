#include "tests/ara/StretchFixture.h"

#include "ara/BoundedTreeReader.h"
#include "ara/SonavelPlaybackRenderer.h"
#include "ara/host/AudioModification.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionSequence.h"
#include "scene/RoomChoice.h"

#include <cstring>
#include <memory>

namespace
{

using namespace testsupport;

/** One host's document of tracks, each with regions of named modifications of one shared source. */
struct TrackDocument
{
    explicit TrackDocument (AraTestHost& host) : host (host) {}

    rev::ara::RegionSequence& track (const juce::String& name, int orderIndex, const juce::StringArray& modificationIds)
    {
        rev::ara::RegionSequence* made = nullptr;
        host.edit ([&] {
            if (source == nullptr)
                source = &host.addSource (noise (2, 4410, 1), 44100.0, juce::String ("Clip"), "clip-1");
            made = &host.addTrack (name, orderIndex);
            for (const auto& id : modificationIds)
                host.addRegion (modification (id), *made, 0.0, 0.1, 0.0);
        });
        return *made;
    }

    rev::ara::AudioModification& modification (const juce::String& id)
    {
        for (const auto& each : source->getAudioModifications())
            if (each->getPersistentId() == id)
                return *each;
        return host.addModification (*source, id);
    }

    AraTestHost& host;
    rev::ara::AudioSource* source = nullptr;
};

struct TrackScenes : StretchFixture
{
    /** Stores `prepare`'s tracks, each given room `rooms[i]` for the vocals, in a first host's
        document, and restores the archive into this fixture's controller. */
    void restoreFrom (const std::function<std::vector<rev::ara::RegionSequence*> (TrackDocument&)>& prepare,
                      const juce::StringArray& rooms)
    {
        AraTestHost first { rev::SonavelDocumentController::araFactory(), "Stored" };
        auto& firstController = first.controllerAs<rev::SonavelDocumentController>();
        TrackDocument stored (first);
        const auto tracks = prepare (stored);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            firstController.sceneFor (*tracks[i])->setRoomId (0, rooms[(int) i]);
        const auto archive = first.storeArchive();
        bool restored = false;
        host.edit ([&] { restored = host.restoreArchive (archive); });
        ASSERT_TRUE (restored);
    }

    TrackDocument document { host };
};

TEST_F (TrackScenes, ANewTrackStartsWithTheDefaultRooms)
{
    auto& empty = document.track ("Empty", 0, {});
    auto& lonely = document.track ("Lonely", 1, { "m1" });
    for (auto* track : { &empty, &lonely })
    {
        auto* scene = controller.sceneFor (*track);
        ASSERT_NE (scene, nullptr);
        EXPECT_EQ (scene, controller.sceneFor (*track)) << "made once";
        for (int part = 0; part < 6; ++part)
            EXPECT_EQ (scene->roomId (part), rev::partRoomDefaults (part).room);
        EXPECT_EQ (scene->roomId (0), "Plates/Vocal Plate");
        EXPECT_FALSE (controller.undoHistoryFor (*track).canUndo());
    }
    EXPECT_TRUE (records (rev::SonavelDocumentController::sceneRestoredRecord).empty());
}

TEST_F (TrackScenes, ATrackPlayingTheSameClipsCopiesTheirScene)
{
    auto& first = document.track ("Lead", 0, { "m1", "m2" });
    controller.sceneFor (first)->setRoomId (2, "Rooms/Copied");
    controller.sceneFor (first)->setValue (2, rev::PartRow::mix, 42.0f);
    document.track ("Other", 1, { "m3" });

    auto& second = document.track ("Double", 2, { "m2" });
    auto* copy = controller.sceneFor (second);
    EXPECT_NE (copy, controller.sceneFor (first));
    EXPECT_EQ (copy->roomId (2), "Rooms/Copied");
    EXPECT_EQ (copy->values[2][rev::PartRow::mix].load(), 42.0f);
    EXPECT_EQ (records (rev::SonavelDocumentController::sceneRestoredRecord), std::vector<std::string> { "-1" });
}

TEST_F (TrackScenes, SavedEntriesMatchByModificationsThenNameThenOrder)
{
    restoreFrom (
        [] (TrackDocument& stored) {
            return std::vector<rev::ara::RegionSequence*> {
                &stored.track ("Lead", 0, { "m1", "m2" }),   // "Rooms/A"
                &stored.track ("Lead", 1, { "m1", "m2" }),   // "Rooms/B": same score as the first
                &stored.track ("Bass", 2, {}),               // "Rooms/C"
                &stored.track ("Bass", 3, {}),               // "Rooms/D": a name that two entries share
                &stored.track ("Keys", 4, {}),               // "Rooms/E"
            };
        },
        { "Rooms/A", "Rooms/B", "Rooms/C", "Rooms/D", "Rooms/E" });
    EXPECT_EQ (controller.pendingSavedScenes().size(), 5u);

    struct Case
    {
        const char* name;
        juce::String trackName;
        int orderIndex;
        juce::StringArray modifications;
        juce::String room;
        const char* score;
        std::size_t left;
    };
    const Case cases[] = {
        { "equal scores: the earlier entry", "Anything", 9, { "m1", "m2" }, "Rooms/A", "2", 4 },
        { "the other one stays for a later track", "Else", 9, { "m2" }, "Rooms/B", "1", 3 },
        { "two entries with the name: the order index", "Bass", 3, {}, "Rooms/D", "0", 2 },
        { "one entry with the name", "Keys", 7, {}, "Rooms/E", "0", 1 },
        { "no match: defaults", "Drums", 8, { "m9" }, "Plates/Vocal Plate", nullptr, 1 },
        { "the order index", "", 2, {}, "Rooms/C", "0", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = records (rev::SonavelDocumentController::sceneRestoredRecord).size();
        auto& track = document.track (c.trackName, c.orderIndex, c.modifications);
        EXPECT_EQ (controller.sceneFor (track)->roomId (0), c.room);
        EXPECT_EQ (controller.pendingSavedScenes().size(), c.left);
        const auto logged = records (rev::SonavelDocumentController::sceneRestoredRecord);
        if (c.score == nullptr)
            EXPECT_EQ (logged.size(), before);
        else
            EXPECT_EQ (logged.back(), c.score);
    }
}

TEST_F (TrackScenes, AStoredDocumentGivesEveryTrackItsSceneBack)
{
    AraTestHost first { rev::SonavelDocumentController::araFactory(), "Song" };
    auto& firstController = first.controllerAs<rev::SonavelDocumentController>();
    TrackDocument stored (first);
    const std::vector<rev::ara::RegionSequence*> tracks { &stored.track ("Vox", 0, { "m1" }),
                                                          &stored.track ("Gtr", 1, { "m2", "m3" }),
                                                          &stored.track ("", 2, {}) };
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        auto* scene = firstController.sceneFor (*tracks[i]);
        scene->setRoomId (3, "Halls/Hall " + juce::String ((int) i));
        scene->setValue (3, rev::PartRow::level, -3.0f * (float) (i + 1));
        scene->setRoomsOn (i != 1);
    }
    const auto archive = first.storeArchive();

    // The host makes the document's objects again, then hands the archive back.
    auto& vox = document.track ("Vox", 0, { "m1" });
    auto& gtr = document.track ("Gtr", 1, { "m2", "m3" });
    auto& unnamed = document.track ("", 2, {});
    bool restored = false;
    host.edit ([&] { restored = host.restoreArchive (archive); });
    ASSERT_TRUE (restored);

    const std::vector<rev::ara::RegionSequence*> again { &vox, &gtr, &unnamed };
    for (std::size_t i = 0; i < again.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto* scene = controller.sceneFor (*again[i]);
        EXPECT_EQ (scene->roomId (3), "Halls/Hall " + juce::String ((int) i));
        EXPECT_EQ (scene->values[3][rev::PartRow::level].load(), -3.0f * (float) (i + 1));
        EXPECT_EQ (scene->roomsOn.load(), i != 1);
    }
    EXPECT_TRUE (controller.pendingSavedScenes().empty());

    // Stored again before every track was asked for, an unmatched entry is kept.
    AraTestHost third { rev::SonavelDocumentController::araFactory(), "Song" };
    third.edit ([&] { ASSERT_TRUE (third.restoreArchive (archive)); });
    auto& thirdController = third.controllerAs<rev::SonavelDocumentController>();
    TrackDocument later (third);
    auto& laterVox = later.track ("Vox", 0, { "m1" });
    thirdController.sceneFor (laterVox);
    const auto kept = third.storeArchive();
    bool keptRestored = false;
    AraTestHost fourth { rev::SonavelDocumentController::araFactory(), "Song" };
    fourth.edit ([&] { keptRestored = fourth.restoreArchive (kept); });
    ASSERT_TRUE (keptRestored);
    const auto entries = fourth.controllerAs<rev::SonavelDocumentController>().pendingSavedScenes();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].name, "Vox");
    EXPECT_EQ (entries[0].modificationIds, juce::StringArray ("m1"));
    EXPECT_EQ (entries[1].name, "Gtr");
    EXPECT_EQ (entries[1].orderIndex, 1);
    EXPECT_EQ (entries[1].modificationIds, juce::StringArray ("m2", "m3"));
}

TEST_F (TrackScenes, AnArchiveOfAnotherFormIsRefused)
{
    juce::MemoryBlock other;
    {
        juce::MemoryOutputStream stream (other, false);
        juce::ValueTree ("SOMETHING").writeToStream (stream);
    }
    juce::MemoryBlock newer;
    {
        juce::MemoryOutputStream stream (newer, false);
        juce::ValueTree ("SONAVEL_ARA", { { "version", 99 } }).writeToStream (stream);
    }
    // A version beyond the int range was converted to int by the framework: undefined behaviour.
    juce::MemoryBlock huge;
    {
        juce::MemoryOutputStream stream (huge, false);
        juce::ValueTree ("SONAVEL_ARA", { { "version", 4.7e226 } }).writeToStream (stream);
    }
    const juce::MemoryBlock none;
    const juce::MemoryBlock* const archives[] = { &other, &newer, &huge, &none };
    for (const auto* archive : archives)
    {
        bool restored = true;
        host.edit ([&] { restored = host.restoreArchive (*archive); });
        EXPECT_FALSE (restored);
    }
}

namespace
{
/** Bytes of the framework's binary tree form, written by hand. */
struct ArchiveBytes
{
    ArchiveBytes& text (const char* value)
    {
        bytes.append (value, std::strlen (value) + 1);
        return *this;
    }

    ArchiveBytes& count (std::uint32_t value)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt ((int) value);
        bytes.append (static_cast<const char*> (out.getData()), out.getDataSize());
        return *this;
    }

    ArchiveBytes& raw (const std::string& more)
    {
        bytes += more;
        return *this;
    }

    /** The root "SONAVEL_ARA" with "version" 1, up to its child count. */
    static ArchiveBytes root()
    {
        ArchiveBytes archive;
        juce::MemoryOutputStream version;
        juce::var (1).writeToStream (version);
        archive.text ("SONAVEL_ARA").count (1).text ("version");
        archive.bytes.append (static_cast<const char*> (version.getData()), version.getDataSize());
        return archive;
    }

    juce::MemoryBlock block() const { return { bytes.data(), bytes.size() }; }

    std::string bytes;
};

/** A property value that is an array nested `depth` deep around the integer 1, with the byte
    counts the framework writes. */
std::string nestedArray (int depth)
{
    juce::MemoryOutputStream inner;
    juce::var (1).writeToStream (inner);
    std::string value (static_cast<const char*> (inner.getData()), inner.getDataSize());
    std::vector<std::string> heads;
    std::size_t size = value.size();
    for (int i = 0; i < depth; ++i)
    {
        juce::MemoryOutputStream head;
        const auto content = 1 + 2 + size;   // the marker, the item count 1, the item
        head.writeCompressedInt ((int) content);
        head.writeByte (7);
        head.writeCompressedInt (1);
        heads.emplace_back (static_cast<const char*> (head.getData()), head.getDataSize());
        size += heads.back().size();
    }
    std::string bytes;
    bytes.reserve (size);
    for (auto head = heads.rbegin(); head != heads.rend(); ++head)
        bytes += *head;
    return bytes + value;
}
} // namespace

TEST_F (TrackScenes, AnArchiveOutOfBoundsIsRefusedAndTheSavedScenesStay)
{
    restoreFrom ([] (TrackDocument& stored) { return std::vector<rev::ara::RegionSequence*> { &stored.track ("Vox", 0, { "m1" }) }; },
                 { "Rooms/Kept" });
    ASSERT_EQ (controller.pendingSavedScenes().size(), 1u);

    ArchiveBytes deep = ArchiveBytes::root().count (1);
    for (int i = 0; i < 300000; ++i)
        deep.text ("TRACK").count (0).count (1);
    deep.text ("TRACK").count (0).count (0);

    // 42 bytes that claim a billion children: the framework reserved room for all of them first.
    ArchiveBytes billion = ArchiveBytes::root().count (1000000000).text ("TRACK").count (0).count (0);
    ASSERT_EQ (billion.bytes.size(), 42u);

    const auto valid = [&] {
        AraTestHost other { rev::SonavelDocumentController::araFactory(), "Stored" };
        TrackDocument stored (other);
        other.controllerAs<rev::SonavelDocumentController>().sceneFor (stored.track ("Gtr", 1, { "m2" }));
        return other.storeArchive();
    }();
    ASSERT_TRUE (rev::BoundedTreeReader::read (valid.getData(), valid.getSize(), 32).isValid());

    struct Case { const char* name; juce::MemoryBlock archive; };
    const Case cases[] = {
        { "trees nested 300000 deep", deep.block() },
        { "a billion children in 42 bytes", billion.block() },
        { "an array nested 300000 deep", ArchiveBytes().text ("SONAVEL_ARA").count (1).text ("version").raw (nestedArray (300000))
                                                        .count (0).block() },
        { "more properties than bytes", ArchiveBytes().text ("SONAVEL_ARA").count (100).text ("version").block() },
        { "a valid archive cut short", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        // Names that are not UTF-8 as the framework writes it were taken, and the archive stored
        // next could not be read back: every track's scene was lost with the next load.
        { "a property name that is not UTF-8", ArchiveBytes::root().count (1).text ("TRACK").count (1)
                                                   .raw (std::string ("\xf0?name", 6) + '\0').count (0).count (0).block() },
        { "a tree type with a character in too many bytes", ArchiveBytes::root().count (1).raw (std::string ("TRACK\xc0\x80", 7) + '\0')
                                                                .count (0).count (0).block() },
        { "a property name given twice", [] {
              juce::MemoryOutputStream empty;
              juce::var (juce::MemoryBlock()).writeToStream (empty);
              const std::string binary (static_cast<const char*> (empty.getData()), empty.getDataSize());
              return ArchiveBytes::root().count (1).text ("TRACK").count (2).text ("x").raw (binary).text ("x").raw (binary)
                  .count (0).count (0).block();
          }() },
        { "nested one level past the bound", [] {
              ArchiveBytes archive = ArchiveBytes::root().count (1);
              for (int i = 1; i < rev::SonavelDocumentController::archiveDepthLimit; ++i)
                  archive.text ("TRACK").count (0).count (1);
              return archive.text ("TRACK").count (0).count (0).block();
          }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool restored = true;
        host.edit ([&] { restored = host.restoreArchive (c.archive); });
        EXPECT_FALSE (restored);
        const auto saved = controller.pendingSavedScenes();
        ASSERT_EQ (saved.size(), 1u);
        EXPECT_EQ (saved[0].name, "Vox");
    }

    // At the bound the archive is read.
    ArchiveBytes atBound = ArchiveBytes::root().count (1);
    for (int i = 2; i < rev::SonavelDocumentController::archiveDepthLimit; ++i)
        atBound.text ("TRACK").count (0).count (1);
    atBound.text ("TRACK").count (0).count (0);
    bool restored = false;
    host.edit ([&] { restored = host.restoreArchive (atBound.block()); });
    EXPECT_TRUE (restored);
}

TEST_F (TrackScenes, ATrackTheHostDestroysTakesItsSceneAlong)
{
    // The allocator hands a destroyed track's memory to the next one soon enough.
    auto* gone = &document.track ("Gone", 0, {});
    rev::ara::RegionSequence* reused = nullptr;
    for (int attempt = 0; attempt < 100 && reused == nullptr; ++attempt)
    {
        controller.sceneFor (*gone)->setRoomId (0, "Rooms/Gone");
        const std::weak_ptr<rev::SourceScene> goneScene = controller.sharedSceneFor (*gone);
        const auto* address = gone;
        host.edit ([&] { controller.destroyRegionSequence (*gone); });
        EXPECT_TRUE (goneScene.expired());
        gone = &document.track ("New", 5, {});
        if (gone == address)
            reused = gone;
    }
    ASSERT_NE (reused, nullptr) << "no track was made at a destroyed track's address";
    EXPECT_EQ (controller.sceneFor (*reused)->roomId (0), rev::partRoomDefaults (0).room);
}

TEST_F (TrackScenes, ADestroyedTracksSceneLivesWhileEnginesPlayIt)
{
    controller.hostShape = 1;
    rev::ara::PlaybackRegion* region = nullptr;
    rev::ara::RegionSequence* first = nullptr;
    rev::ara::RegionSequence* second = nullptr;
    host.edit ([&] {
        auto& source = host.addSource (noise (2, 4410, 1), 44100.0, juce::String ("Clip"), "clip-2");
        first = &host.addTrack ("First", 0);
        second = &host.addTrack ("Second", 1);
        region = &host.addRegion (host.addModification (source, "m"), *first, 0.0, 0.1, 0.0);
    });
    auto made = controller.createPlaybackRenderer();
    auto& renderer = dynamic_cast<rev::SonavelPlaybackRenderer&> (*made);
    renderer.addPlaybackRegion (*region);
    renderer.prepareToPlay (44100.0, 512, 2, rev::ara::Precision::singleFloat, rev::ara::AlwaysNonRealtime::no);
    const std::weak_ptr<rev::SourceScene> firstScene = controller.sharedSceneFor (*first);
    ASSERT_EQ (renderer.engineFor (*region)->scene(), firstScene.lock().get());

    // The region moves on while the renderer plays; the engine keeps its scene until it goes.
    host.edit ([&] {
        auto properties = rev::ara::PlaybackRegionProperties { second, 0.0, 0.1, 0.0, 0.1 };
        controller.updatePlaybackRegionProperties (*region, properties);
        controller.destroyRegionSequence (*first);
    });
    EXPECT_FALSE (firstScene.expired());
    juce::AudioBuffer<float> buffer (2, 512);
    EXPECT_TRUE (host.render (renderer, buffer, 0));
    renderer.releaseResources();
    EXPECT_TRUE (firstScene.expired());
    renderer.removePlaybackRegion (*region);
}

} // namespace
