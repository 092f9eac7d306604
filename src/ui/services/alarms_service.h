// Raising and clearing alarms: the Alarms service's client operations.
//
// Any task raises an alarm by its row of the alarm table (alarm_table.h)
// with RaiseAlarm. Everything runs in the caller's task on the program's one
// alarm state (alarm_state.h): the raised alarms wait in a list ordered by
// priority, the first one plays its sound through the audio player and shows
// its message in the alarm pop-up (group 2), and an alarm leaves the list when
// the user acknowledges it, when its clearing time runs out (the Alarms
// server's timer mail), or when a later alarm clears its row.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "ui/services/sounds.h"

// Raises row (0..38) with extraText after the row's own message:
//  1. the UI language decides the message's language;
//  2. the sound: when alarm sounds are on (the event generator's copy of the
//     audio settings), the replacement sound stored in the row's record
//     group, or else the row's built-in sound in the chosen alarm style;
//     with alarm sounds off a silent tone of 1 ms; "Demo Mode" has none;
//  3. the rows in the row's clear list are cleared, in order;
//  4. the clearing time is the row's; an alarm kept until acknowledged is
//     kept 20 seconds in demo mode.
// A row outside the table raises nothing (logged).
void RaiseAlarm(int32_t row, const tString& extraText);
void RaiseAlarmNoText(int32_t row);
// The text the listed alarm of the row shows (empty when none is listed):
// a notice raised again with another text replaces it, so a caller adding
// to a notice still up raises the text with its own lines after it.
[[nodiscard]] tString RaisedAlarmText(int32_t row);

// The client of the Alarms service (service 2); its operations work on the
// alarm state directly, in the caller's task.
class tAlarmsClient : public tServiceClient {
public:
    tAlarmsClient() : tServiceClient(kServiceAlarms) {}

    // Adds the alarm to the list (see tAlarmState::Raise); clearingTime
    // kKeepAlarm (0xFFFF) keeps it until it is acknowledged or cleared.
    void Add(uint32_t row, uint16_t priority, const tSharedRef<tSound>& sound, uint32_t mode, const tString& message,
             uint16_t clearingTime);
    // Removes the first active alarm of row; the outputs follow when the
    // first alarm changed.
    void ClearAlarm(uint32_t row);
    // Removes the first alarm (EXIT on the alarm pop-up).
    void Acknowledge();
    // Empties the list without touching the outputs.
    void ClearAll();
    // Brings the tone and the pop-up in line with the list.
    void Refresh();
};
