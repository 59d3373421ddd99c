#include "telemetry/AudioThreads.h"

namespace rev::telem
{
AudioThreads audioThreads;
}
