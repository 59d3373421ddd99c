#pragma once

#include "scene/EqBand.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace rev
{

/** A named set of eight EQ bands that the EQ editor can put on a part EQ or a room EQ in one step:
    one of the twenty built-in presets, or one the user saved as a ".sonaveleq" file in the
    "EQ Presets" folder of the per-user support folder. */
struct EqPreset
{
    juce::String name;         // shown name; a user preset's identity
    juce::String group;        // "Clean up", "Space and tone", "Per part", "Character"; "Your presets"
    juce::String description;  // one line under the name; empty for user presets
    Eq bands {};
    bool builtIn = false;
    juce::File file;           // a user preset's file; none for a built-in one
};

/** A built-in preset: eight default bands with the first `count` of `bands` (at most eight) copied
    into slots 0.. Any thread. */
EqPreset makeEqPreset (const juce::String& group, const juce::String& name, const juce::String& description,
                       const EqBand* bands, int count);

/** The twenty built-in presets in their four groups, built once on first use. Any thread. */
const std::vector<EqPreset>& builtInEqPresets();

/** The "EQ Presets" folder of the per-user support folder, created with its parents when missing.
    Message thread. */
juce::File eqPresetFolder();

/** Reads every user preset from the folder: each ".sonaveleq" file whose XML root is
    "SONAVELEQPRESET", named by its "name" attribute (the file name without extension when the
    attribute is missing), with the bands of its "EQ" child, in natural name order. Files that do not
    parse or have another root are skipped without a message. Message thread. */
std::vector<EqPreset> readEqPresets();

/** The cached user presets: read on the first call and whenever `reload` is true, otherwise kept.
    The reference stays valid until the next reload. Message thread. */
const std::vector<EqPreset>& userEqPresets (bool reload);

/** What saving the edited EQ as a user preset came to. */
struct EqPresetSave
{
    enum class Outcome { blankName, saved, failed };
    Outcome outcome = Outcome::blankName;
    juce::String name;     // the trimmed name
    juce::File file;       // the file written (saved) or aimed at (failed)
    juce::String message;  // saved: "Saved as" and the quoted name; failed: the error with its number
};

/** Saves `eq` as the user preset `typedName` (trimmed). A blank name writes and logs nothing. The
    file is named after the preset; when that file name holds a user preset of another name, a
    numbered file name beside it is used instead. Only after the new file is written are the files of
    other user presets of the same name (case-sensitive) deleted, so saving under an existing name
    replaces that preset and a failed save loses nothing. Logs record 0x0502 (1, 0 on success; 0, 502
    on failure) and on success reloads the cached list. Message thread. */
EqPresetSave saveEqPreset (const juce::String& typedName, const Eq& eq);

} // namespace rev
