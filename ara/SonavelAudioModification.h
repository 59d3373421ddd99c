#pragma once

#include "ara/host/AudioModification.h"
#include "processor/UndoHistory.h"
#include "scene/SourceScene.h"

namespace rev
{

/** The plug-in's audio modification: one edit of a clip with the scene the user sets up for it and
    that scene's undo history. The document controller makes it through the layer's factory.
    Message thread; the scene's own rules hold for its other readers. */
class SonavelAudioModification : public ara::AudioModification
{
public:
    SonavelAudioModification (ara::AudioSource& source, ara::HostRef hostRef, const ara::AudioModificationProperties& properties);

    SourceScene scene;
    UndoHistory undoHistory;
};

} // namespace rev
