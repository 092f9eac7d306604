#include "ui/services/audio_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void AudioTask(int32_t /*arg*/)
{
    RunStandInServer(kServiceAudio);
}
