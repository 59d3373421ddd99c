/*
 * Passes the host's properties on to the layer's modification; the scene and undo history start
 * default-constructed.
 */
#include "ara/SonavelAudioModification.h"

namespace rev
{

SonavelAudioModification::SonavelAudioModification (ara::AudioSource& source, ara::HostRef hostRef,
                                                    const ara::AudioModificationProperties& properties)
    : ara::AudioModification (source, hostRef, properties)
{
}

} // namespace rev
