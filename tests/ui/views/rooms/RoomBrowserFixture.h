#pragma once

#include "app/SettingsFile.h"
#include "rooms/IrLibrary.h"
#include "rooms/RoomPreset.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/views/rooms/RoomBrowser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace browsertest
{

/** Thirteen rooms in three families, named so that "hall" matches them in every way a search word
    can (at the start of a name, at a later word, inside a word, only through the family), with
    decay times and brightness far apart. Catalogue order: the family, then the name. */
inline std::vector<roompack::RoomRecipe> recipe()
{
    using roompack::RoomRecipe;
    return {
        RoomRecipe { "Halls", "Cathedral", 3.5, 0, 1, 0.3, 0.8, 20 },
        RoomRecipe { "Halls", "Concert Hall", 2.4, 0, 2, 0.5, 0.8, 15 },
        RoomRecipe { "Halls", "Grand Hall", 2.8, 0, 3, 0.45, 0.9, 25 },
        RoomRecipe { "Halls", "Hall of Mirrors", 1.9, 0, 4, 0.95, 0.7, 10 },
        RoomRecipe { "Halls", "Hallway", 0.9, 0, 5, 0.6, 0.3, 2 },
        RoomRecipe { "Plates", "Bright Plate", 1.4, 0, 6, 1.0, 0.9, 0 },
        RoomRecipe { "Plates", "Plate Bright Steel", 1.2, 0, 7, 0.7, 0.6, 0 },
        RoomRecipe { "Plates", "Steel Plate", 2.0, 0, 8, 0.4, 0.5, 0 },
        RoomRecipe { "Plates", "Vocal Plate", 1.6, 0, 9, 0.85, 0.9, 0 },
        RoomRecipe { "Rooms", "Drum Room", 0.4, 0, 10, 0.5, 0.5, 1 },
        RoomRecipe { "Rooms", "Schallkammer", 1.1, 0, 11, 0.2, 0.4, 5 },
        RoomRecipe { "Rooms", "Small Room", 0.3, 0, 12, 0.1, 0.2, 1 },
        RoomRecipe { "Rooms", "Studio Booth", 0.2, 0, 13, 0.65, 0.3, 0 },
    };
}

/** An EQ with one band in use. */
inline rev::Eq oneBandEq (float freq, float gain)
{
    rev::Eq eq {};
    eq[0].used = true;
    eq[0].freq = freq;
    eq[0].gain = gain;
    return eq;
}

/** An imported impulse response: a short decaying noise written into the test's home folder and
    put at the front of the library's imported list; returns its IR identifier. */
inline juce::String writeImportedRoom (const std::string& name, unsigned seed)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name + ".wav");
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> samples (8000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = noise (random) * std::exp (-6.9f * static_cast<float> (i) / 8000.0f);
    testsupport::writeWav (file.getFullPathName().toStdString(), { samples, samples }, 16000);
    const auto id = "file:" + file.getFullPathName();
    rev::IrLibrary::instance().addImported (id);
    return id;
}

/** The test pack, made once per test process into its private machine folder and loaded. */
inline void makeTestPack()
{
    static const bool made = [] {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (recipe(), { 16000, 3.0, {}, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    ASSERT_TRUE (made);
}

/** Favourites, room presets and the reverb setting back to a fresh user's. */
inline void clearUserState()
{
    auto& library = rev::IrLibrary::instance();
    const auto favourites = library.favoriteIrs();
    for (const auto& id : favourites)
        library.setFavorite (id, false);
    for (const auto& file : rev::roomPresetFolder().findChildFiles (juce::File::findFiles, false, "*"))
        file.deleteFile();
    rev::reloadRoomPresets();
    rev::SettingsFile::instance().setValue ("keepReverbSettings", false);
}

/** A browser over a FakeModel with the test pack, at the tall layout's size. */
class BrowserTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        makeTestPack();
        clearUserState();
        browser = std::make_unique<rev::ui::RoomBrowser> (model);
        browser->setSize (900, 640);
    }

    /** The tab of a family by name. */
    int familyTab (const juce::String& family) const { return 3 + browser->getFamilies().indexOf (family); }
    int importedTab() const { return browser->getFamilies().size() + 3; }
    int presetsTab() const { return browser->getFamilies().size() + 4; }

    /** The ids of the browser's rows. */
    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> ids;
        for (const auto* entry : browser->getRows())
            ids.push_back (entry->id.toStdString());
        return ids;
    }

    int selectedRow() const
    {
        auto& list = browser->getList();
        return list.getNumSelectedRows() > 0 ? list.getSelectedRow (0) : -1;
    }

    juce::String selectedId() const
    {
        const int row = selectedRow();
        return row >= 0 ? browser->getRows()[(size_t) row]->id : juce::String();
    }

    /** A click on the middle of a tab, header cell or button. */
    void clickOn (juce::Rectangle<int> area) { uitest::click (*browser, area.getCentre().toFloat()); }

    void search (const juce::String& text)
    {
        browser->getSearchField().setText (text, false);
        browser->rebuildRows (false);
    }

    bool press (int keyCode, int keys = 0) { return browser->keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (keys), 0)); }

    uitest::FakeModel model;
    std::unique_ptr<rev::ui::RoomBrowser> browser;
};

} // namespace browsertest
