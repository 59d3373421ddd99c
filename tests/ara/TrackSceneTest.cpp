#include "tests/ara/StretchFixture.h"

#include "ara/host/AudioModification.h"
#include "ara/host/RegionSequence.h"
#include "scene/RoomChoice.h"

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
    const juce::MemoryBlock none;
    const juce::MemoryBlock* const archives[] = { &other, &newer, &none };
    for (const auto* archive : archives)
    {
        bool restored = true;
        host.edit ([&] { restored = host.restoreArchive (*archive); });
        EXPECT_FALSE (restored);
    }
}

} // namespace
