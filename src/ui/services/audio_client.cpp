#include "ui/services/audio_client.h"

#include "events/event_generator_client.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "ui/services/audio_task.h"
#include "userdata/data_storage_client.h"

void tAudioClient::PlaySound(const tSharedRef<tSound>& sound, uint32_t mode, uint32_t* handle)
{
    int32_t token = -1;
    tAudioPlayer::The().Play(sound, mode, token);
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
    {
        tMemoryStream record;
        WriteAudioSettings(record, settings);
        tDataStorageClient store;
        (void)store.WriteRecord(kAudioSettingsGroup, 0, record);
    }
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
    Post(tSharedRef<tMail>(tSharedRef<tAudioSettingsMail>::New(settings)));
}

void tAudioClient::GetAudioSettings(tAudioSettings& settings)
{
    settings = tAudioSettings{};
    tDataStorageClient store;
    tMemoryStream record;
    bool complete = false;
    if (store.ReadRecord(kAudioSettingsGroup, 0, record) == kStoreOk) complete = ReadAudioSettings(record, settings);
    if (!complete) {
        tMemoryStream repaired;
        WriteAudioSettings(repaired, settings);
        (void)store.WriteRecord(kAudioSettingsGroup, 0, repaired);
    }
}

void tAudioClient::SetAudioExtraSettings(const tAudioExtraSettings& settings)
{
    tMemoryStream record;
    WriteAudioExtraSettings(record, settings);
    tDataStorageClient store;
    (void)store.WriteRecord(kAudioExtraSettingsGroup, 0, record);
}

void tAudioClient::GetAudioExtraSettings(tAudioExtraSettings& settings)
{
    settings = tAudioExtraSettings{};
    tDataStorageClient store;
    tMemoryStream record;
    bool complete = false;
    if (store.ReadRecord(kAudioExtraSettingsGroup, 0, record) == kStoreOk) {
        complete = ReadAudioExtraSettings(record, settings);
    }
    if (!complete) {
        tMemoryStream repaired;
        WriteAudioExtraSettings(repaired, settings);
        (void)store.WriteRecord(kAudioExtraSettingsGroup, 0, repaired);
    }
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
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}
