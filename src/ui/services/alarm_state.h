// The alarms that are raised right now: a list in descending priority (the
// earlier raise first among equals) whose first entry is the alarm the unit
// sounds and shows.
//
// Raising an alarm that is listed already with the same priority, parameter
// and text changes nothing; raising it with anything else replaces the older
// entry. An alarm raised for a duration is cleared when the event
// generator's one-shot timer for its raise runs out (the timer's id is the
// raise's sequence number, and its mail reaches the Alarms server). Once the
// GroupManager has powered the unit up, every change of the first alarm
// brings the outputs in line: the first alarm's tone sequence plays through
// the Audio service and, when it has a text, the alarm pop-up (type 2, id 0)
// opens; an empty list stops the sound and closes the pop-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "ui/services/audio_client.h"

// One raised alarm (a heap node of the list).
class tActiveAlarm {
public:
    tActiveAlarm(uint32_t alarmId, uint32_t parameter, int16_t priority, tSharedRef<tSound> tone, const tString& text,
                 int16_t sequence);

    uint32_t alarmId;          // the alarm table row
    uint32_t parameter;        // handed to the Audio service with the tone
    int16_t priority;          // higher first
    tSharedRef<tSound> tone;   // null: a silent alarm
    tString text;              // what the pop-up shows; empty: tone only
    int16_t sequence;          // the raise it came from

private:
    friend class tActiveAlarmList;
    tSharedRef<tActiveAlarm> mNext;
    tActiveAlarm* mPrevious = nullptr;
};

// The list itself; its owner guards it.
class tActiveAlarmList {
public:
    tActiveAlarmList() = default;
    tActiveAlarmList(const tActiveAlarmList&) = delete;
    tActiveAlarmList& operator=(const tActiveAlarmList&) = delete;

    // Adds a node before the first node of strictly lower priority. Nodes of
    // the same alarm id are looked at first: with sameText, the walk stops at
    // the first of them, which is removed when its text equals text; without
    // it, a node equal in priority, parameter and text makes the call change
    // nothing (false), and any other node of the id is removed. True when the
    // first node is another one than before; false also when no node could
    // be made.
    bool Add(uint32_t alarmId, int16_t priority, const tSharedRef<tSound>& tone, uint32_t parameter,
             const tString& text, int16_t sequence, bool sameText);

    // Remove the first node of that alarm id or sequence number. True when
    // the first node changed; false when nothing matched.
    bool RemoveById(uint32_t alarmId);
    bool RemoveBySequence(int16_t sequence);

    // Empties the list.
    void Clear();

    // The first node (null when empty), as a reference of the caller's.
    void First(tSharedRef<tActiveAlarm>& out) const;
    // The text of the first node of that alarm id; false when none is listed.
    bool TextOf(uint32_t alarmId, tString& out) const;

    [[nodiscard]] int16_t Count() const { return mCount; }

private:
    template <class Match>
    bool RemoveFirst(Match match);
    void Unlink(tActiveAlarm* node);
    void InsertBefore(tActiveAlarm* position, tSharedRef<tActiveAlarm> node);

    int16_t mCount = 0;
    tSharedRef<tActiveAlarm> mFirst;
    tActiveAlarm* mLast = nullptr;
};

// The Alarms service's state: the list, the sequence counter, whether the
// pop-up is shown, whether raising is enabled, and the playing sound. Every
// operation but SetEnabled runs in a task and takes the state's mutex.
class tAlarmState {
public:
    tAlarmState() = default;
    tAlarmState(const tAlarmState&) = delete;
    tAlarmState& operator=(const tAlarmState&) = delete;

    // The program's one state object.
    [[nodiscard]] static tAlarmState& The();

    // The Alarms server's mailbox: where the duration timers report.
    void SetServerMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle ServerMailbox();

    // Adds the alarm (nothing while raising is disabled). With a duration of
    // 0 or an empty text the alarm only sounds (and shows) once: it leaves
    // the list again at once. With a duration above 0 the event generator is
    // asked for a one-shot timer of duration x 1000 ms named by this raise's
    // sequence number, to be reported to the server mailbox; the mutex is let
    // go for that request.
    void Raise(uint32_t alarmId, int16_t priority, const tSharedRef<tSound>& tone, uint32_t parameter,
               const tString& text, int16_t durationSeconds);

    // Remove the first alarm of that id, or of that raise (an expired
    // duration timer); the outputs follow when the first alarm changed.
    void Clear(uint32_t alarmId);
    void ClearBySequence(int16_t sequence);

    // Empties the list without touching the outputs.
    void ClearAll();

    // Acknowledging: removes the first alarm (when there is one) and brings
    // the outputs in line.
    void AcknowledgeFirst();

    // Brings the tone and the pop-up in line with the list (after power-up,
    // for alarms raised before it).
    void Refresh();

    // Raising on or off. Any thread (the program's entry switches it off in
    // the factory test modes, before the kernel starts).
    void SetEnabled(bool on) { mEnabled.store(on ? 1 : 0); }
    [[nodiscard]] bool Enabled() const { return mEnabled.load() != 0; }

    // The text of the listed alarm of that id; false when none is listed.
    bool TextOf(uint32_t alarmId, tString& out);

    // For diagnostics and tests.
    [[nodiscard]] int16_t Count();
    void First(tSharedRef<tActiveAlarm>& out);
    [[nodiscard]] bool PopupShown();
    [[nodiscard]] uint32_t PlayingSound();

private:
    void UpdateOutputs();

    tMailboxHandle mServer;
    tActiveAlarmList mAlarms;
    uint16_t mSequence = 0;
    uint8_t mPopupShown = 0;
    std::atomic<uint8_t> mEnabled{1};
    tMutex mLock;
    uint32_t mPlayingSound = 0;
};

// Switches raising on the program's alarm state on or off.
void AlarmsSetEnabled(bool on);
