/*
 * Reaches the audio player, the stored settings and the Audio task on behalf of the calling task.
 * Sounds go straight to the player, settings pass through StoreRecord and LoadRecord, and clips
 * and other requests leave as mails through Post. SetAudioSettings combines these: it stores the
 * record first, then informs the GroupManager and the event generator, and mails the Audio task
 * last.
 */
#include "ui/services/audio_client.h"

#include "faces/event_generator_client.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "ui/services/audio_task.h"
#include "userdata/data_storage_client.h"

namespace {

template <class T>
void StoreRecord(int32_t group, const T& settings, void (*write)(tBufferedStream&, const T&))
{
    tMemoryStream record;
    write(record, settings);
    tDataStorageClient store;
    (void)store.WriteRecord(group, 0, record);
}

// Reads a settings record over the defaults; a missing or short record is
// stored again with what could be read.
template <class T>
void LoadRecord(int32_t group, T& settings, bool (*read)(tBufferedStream&, T&),
                void (*write)(tBufferedStream&, const T&))
{
    // Starting from the defaults means that fields a short record does not reach keep their
    // default values.
    settings = T{};
    bool complete = false;
    {
        // The inner block lets go of this client and stream before StoreRecord makes its own. The
        // record is parsed only when it was found.
        tDataStorageClient store;
        tMemoryStream record;
        complete = store.ReadRecord(group, 0, record) == kStoreOk && read(record, settings);
    }
    if (!complete) StoreRecord(group, settings, write);
}

}  // namespace

void tAudioClient::PlaySound(const tSharedRef<tSound>& sound, uint32_t mode, uint32_t* handle)
{
    int32_t token = -1;
    tAudioPlayer::The().Play(sound, mode, token);
    // A refused sound leaves the token at -1, which wraps to 0 in unsigned arithmetic; token 0
    // becomes handle 1.
    if (handle != nullptr) *handle = static_cast<uint32_t>(token) + 1;
}

void tAudioClient::StopSound(uint32_t handle)
{
    if (handle == 0) return;
    tAudioPlayer::The().Stop(static_cast<int32_t>(handle - 1));
}

void tAudioClient::Synchronize()
{
    tAudioPlayer::The().Synchronize();
}

void tAudioClient::SetAudioSettings(const tAudioSettings& settings)
{
    StoreRecord(kAudioSettingsGroup, settings, &WriteAudioSettings);
    tAudioSettingsCopy copy;
    AudioSettingsToWords(settings, copy.words);
    {
        tGroupManagerClient groupManager;
        groupManager.SetDisplayValues(copy.words[0], copy.words[1], copy.words[2]);
    }
    {
        tEventGeneratorClient eventGenerator;
        eventGenerator.NoteAudioSettings(copy);
    }
    // The mail carries its own copy of the settings, and the volume changes when the Audio task
    // gets to it, possibly after this call has returned.
    Post(tSharedRef<tMail>(tSharedRef<tAudioSettingsMail>::New(settings)));
}

void tAudioClient::GetAudioSettings(tAudioSettings& settings)
{
    LoadRecord(kAudioSettingsGroup, settings, &ReadAudioSettings, &WriteAudioSettings);
}

void tAudioClient::SetAudioExtraSettings(const tAudioExtraSettings& settings)
{
    StoreRecord(kAudioExtraSettingsGroup, settings, &WriteAudioExtraSettings);
}

void tAudioClient::GetAudioExtraSettings(tAudioExtraSettings& settings)
{
    LoadRecord(kAudioExtraSettingsGroup, settings, &ReadAudioExtraSettings, &WriteAudioExtraSettings);
}

void tAudioClient::PlayClip(const tAudioClip& clip, uint32_t mode)
{
    Post(tSharedRef<tMail>(tSharedRef<tAudioClipMail>::New(clip, mode)));
}

void tAudioClient::Silence()
{
    Post(tSharedRef<tMail>(tSharedRef<tAudioRequestMail>::New(kAudioSilence)));
}

void tAudioClient::Post(tSharedRef<tMail> mail)
{
    // A null mail is dropped silently, as is the result of the send.
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}
