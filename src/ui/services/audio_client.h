// The Audio service's client (service 3), made on the caller's stack.
//
// Playing and stopping a sound do not go through the Audio task: PlaySound
// and StopSound call the one audio player directly, in the caller's task.
// The other requests are one-way mails to the Audio task, posted with the
// usual time-out and never answered; one that cannot be delivered is lost.
//
// A playing sound is named by a handle: the player's token + 1, so that 0
// names none (a refused sound gets 0).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "ui/services/sounds.h"

// PlaySound modes: do not interrupt a sound that plays; any other value
// interrupts it.
inline constexpr uint32_t kSoundInterrupt = 0;
inline constexpr uint32_t kSoundDoNotInterrupt = 1;

// Ready-made PCM samples. length is in bytes; 8-bit samples are unsigned,
// 16-bit ones signed little-endian.
struct tAudioClip {
    tSharedRef<uint8_t> data;
    uint32_t length = 0;
    uint32_t samplesPerSecond = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
};

// Request ids of service 3. The Audio task acts on 1 and 3, takes and lets go
// of the player's mutex for 10 and 11, and accepts the others without action.
enum eAudioRequest : int16_t {
    kAudioApplySettings = 1,  // {tAudioSettings}
    kAudioPlayClip = 3,       // {tAudioClip, u32 mode}
    kAudioRefilled = 4,       // {u16 0, u32 0}: the audio thread after every refill
    kAudioText = 5,           // {tString}
    kAudioSilence = 8,        // {}
    kAudioSyncFirst = 10,     // {}
    kAudioSyncSecond = 11,    // {}
    kAudioTextValue = 14,     // {tString, u32}
};
inline constexpr int16_t kAudioRequestSlots = 21;  // ids 0..20

class tAudioSettingsMail final : public tMail {
public:
    explicit tAudioSettingsMail(const tAudioSettings& settings)
        : tMail(kServiceAudio, kAudioApplySettings), settings(settings)
    {
    }
    tAudioSettings settings;
};

class tAudioClipMail final : public tMail {
public:
    tAudioClipMail(const tAudioClip& clip, uint32_t mode) : tMail(kServiceAudio, kAudioPlayClip), clip(clip), mode(mode)
    {
    }
    tAudioClip clip;
    uint32_t mode;
};

class tAudioRefilledMail final : public tMail {
public:
    tAudioRefilledMail() : tMail(kServiceAudio, kAudioRefilled) {}
    uint16_t first = 0;
    uint32_t second = 0;
};

// Requests without payload (8 and the ids that nothing sends).
class tAudioRequestMail final : public tMail {
public:
    explicit tAudioRequestMail(int16_t id) : tMail(kServiceAudio, id) {}
};

class tAudioClient : public tServiceClient {
public:
    tAudioClient() : tServiceClient(kServiceAudio) {}

    // Hands sound to the player with mode. *handle (when given) receives the
    // handle of the playing sound, 0 when the player refused it (mode 1
    // while a sound plays, or while a clip plays).
    void PlaySound(const tSharedRef<tSound>& sound, uint32_t mode, uint32_t* handle);
    // Stops the sound handle names, when it is the one playing; any other
    // handle (0 among them) is ignored.
    void StopSound(uint32_t handle);
    // Returns once no player operation is in progress.
    void Synchronize();

    // Stores the settings (record group 3), hands them to the GroupManager
    // and the event generator, and asks the Audio task to apply the volume.
    void SetAudioSettings(const tAudioSettings& settings);
    // The stored settings; a missing or short record is repaired from the
    // defaults and written back.
    void GetAudioSettings(tAudioSettings& settings);
    // Stores the seven extra values (record group 104); nothing acts on them.
    void SetAudioExtraSettings(const tAudioExtraSettings& settings);
    void GetAudioExtraSettings(tAudioExtraSettings& settings);

    // Asks the Audio task to play a PCM clip in its own format.
    void PlayClip(const tAudioClip& clip, uint32_t mode);
    // Request 8; the Audio task takes no action on it.
    void Silence();

private:
    void Post(tSharedRef<tMail> mail);
};
