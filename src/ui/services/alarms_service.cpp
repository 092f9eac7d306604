/*
 * Gathers the language, sound, message and clearing time of a table row and hands them to the
 * program's one alarm state. RaiseAlarm does that work, with AlarmSound choosing the sound.
 * RaisedAlarmText and the tAlarmsClient operations pass straight through to tAlarmState::The(), so
 * no mail is sent from here and the locking is the state's own.
 */
#include "ui/services/alarms_service.h"

#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "kernel/debug_log.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "userdata/data_storage_client.h"

namespace {

// A clearing time that keeps an alarm, in demo mode.
constexpr uint16_t kDemoClearingSeconds = 20;

tSharedRef<tSound> AlarmSound(int32_t row, const tAlarmTableRow& entry)
{
    tAudioSettingsCopy copy = CoreAudioSettings();
    const tAudioSettings settings = AudioSettingsFromWords(copy.words);
    tSharedRef<tSound> sound;
    if (!settings.alarmSounds) {
        sound = NewSound();
        // The sound can be null here; the alarm is then raised without a tone.
        if (sound) sound->AppendTone(0, 1);
        return sound;
    }
    // Row 14, for example, asks for record 0 of group 55. Any result but kStoreOk falls through to
    // the built-in sound.
    if (entry.soundRecord != -1) {
        tDataStorageClient store;
        tMemoryStream stored;
        if (store.ReadRecord(entry.soundRecord, 0, stored) == kStoreOk) {
            ReadSound(stored, sound);
            return sound;
        }
    }
    BuildAlarmSound(row, settings.alarmStyle, sound);
    return sound;
}

}  // namespace

void RaiseAlarm(int32_t row, const tString& extraText)
{
    const tAlarmTableRow* entry = AlarmTableRow(row);
    if (entry == nullptr) {
        LogMessage("Alarm row %d is not in the alarm table", static_cast<int>(row));
        return;
    }
    int32_t language = LoadLanguage();
    if (language < 0 || language >= kLanguageSlots) language = 0;

    // The demo-mode alarm is silent: no sound is built for it.
    const tSharedRef<tSound> sound = row == kAlarmDemoMode ? tSharedRef<tSound>() : AlarmSound(row, *entry);

    tAlarmsClient alarms;
    // Has to come before Add: row 8 has the same priority as row 7, and an older equal left in the
    // list would stay first.
    for (uint16_t i = 0; i < entry->clearCount; ++i) alarms.ClearAlarm(entry->clears[i]);

    tString message = AlarmRowText(*entry, language);
    if (!extraText.IsEmpty()) message.Append(extraText);

    uint16_t clearing = entry->clearingTime;
    // Arrival Alarm (0xFFFF) gets 20 here and so a timer of 20000 ms; Position Lost keeps its own
    // 5 seconds.
    if (clearing == kKeepAlarm && CoreDemoMode()) clearing = kDemoClearingSeconds;

    alarms.Add(static_cast<uint32_t>(row), entry->priority, sound, entry->mode, message, clearing);
}

void RaiseAlarmNoText(int32_t row)
{
    RaiseAlarm(row, tString());
}

tString RaisedAlarmText(int32_t row)
{
    tString text;
    // A negative row would turn into a large unsigned id in the cast, so it is answered with the
    // empty text instead.
    if (row >= 0) (void)tAlarmState::The().TextOf(static_cast<uint32_t>(row), text);
    return text;
}

void tAlarmsClient::Add(uint32_t row, uint16_t priority, const tSharedRef<tSound>& sound, uint32_t mode,
                        const tString& message, uint16_t clearingTime)
{
    // The state takes the clearing time as a signed 16-bit value: a kept
    // alarm (0xFFFF) is then negative and starts no timer.
    tAlarmState::The().Raise(row, static_cast<int16_t>(priority), sound, mode, message,
                             static_cast<int16_t>(clearingTime));
}

void tAlarmsClient::ClearAlarm(uint32_t row)
{
    tAlarmState::The().Clear(row);
}

void tAlarmsClient::Acknowledge()
{
    tAlarmState::The().AcknowledgeFirst();
}

void tAlarmsClient::Refresh()
{
    tAlarmState::The().Refresh();
}

void tAlarmsClient::ClearAll()
{
    tAlarmState::The().ClearAll();
}
