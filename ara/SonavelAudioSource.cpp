#include "ara/SonavelAudioSource.h"

namespace rev
{

SonavelAudioSource::SonavelAudioSource (ara::Document& document, ara::HostRef hostRef,
                                        const ara::AudioSourceProperties& properties, int sourceNumber)
    : ara::AudioSource (document, hostRef, properties), number (sourceNumber)
{
}

SonavelAudioSource::~SonavelAudioSource()
{
    stopJob();
}

void SonavelAudioSource::stopJob()
{
    if (job != nullptr)
    {
        job->stop();
        job.reset();
    }
    reader.reset();
}

} // namespace rev
