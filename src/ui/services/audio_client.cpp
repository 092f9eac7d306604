#include "ui/services/audio_client.h"

#include <atomic>

namespace {

// Handles are numbered by the client, so that a request never waits for the
// Audio task's answer.
std::atomic<uint32_t> gNextSoundHandle{1};

uint32_t NewSoundHandle()
{
    uint32_t handle = gNextSoundHandle.fetch_add(1);
    if (handle == 0) handle = gNextSoundHandle.fetch_add(1);  // 0 means none
    return handle;
}

}  // namespace

void tAudioClient::PlaySound(const tSharedRef<tSound>& sound, uint32_t parameter, uint32_t* handle)
{
    const uint32_t id = NewSoundHandle();
    if (handle != nullptr) *handle = id;
    tSharedRef<tMail> mail(tSharedRef<tAudioPlayMail>::New(sound, parameter, id));
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}

void tAudioClient::StopSound(uint32_t handle)
{
    tSharedRef<tMail> mail(tSharedRef<tAudioStopMail>::New(handle));
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}
