// The Audio service's client (service 3): asks the Audio task to play a tone
// sequence or to stop one. Made on the caller's stack for one request, in a
// task. Both requests are one-way mails; a request that cannot be made or
// delivered is dropped without notice.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"

// A tone sequence the Audio service plays (held through tSharedRef; its
// steps come with the Audio service).
class tSound : public tHeapObject {};

enum eAudioRequest : int16_t {
    kAudioPlaySound = 0,
    kAudioStopSound = 1,
};

class tAudioPlayMail final : public tMail {
public:
    tAudioPlayMail(tSharedRef<tSound> sound, uint32_t parameter, uint32_t handle)
        : tMail(kServiceAudio, kAudioPlaySound), sound(std::move(sound)), parameter(parameter), handle(handle)
    {
    }
    tSharedRef<tSound> sound;
    uint32_t parameter;
    uint32_t handle;  // names the playing sound for a later stop
};

class tAudioStopMail final : public tMail {
public:
    explicit tAudioStopMail(uint32_t handle) : tMail(kServiceAudio, kAudioStopSound), handle(handle) {}
    uint32_t handle;
};

class tAudioClient : public tServiceClient {
public:
    tAudioClient() : tServiceClient(kServiceAudio) {}

    // Asks for sound to be played with parameter; *handle receives the
    // handle that names this playing sound (never 0). The caller does not
    // wait for the Audio task.
    void PlaySound(const tSharedRef<tSound>& sound, uint32_t parameter, uint32_t* handle);

    // Asks the Audio task to stop the sound handle names (0: none).
    void StopSound(uint32_t handle);
};
