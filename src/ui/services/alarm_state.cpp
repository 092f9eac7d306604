/*
 * Keeps the raised alarms in a list ordered by priority and drives the sound and the pop-up from
 * its head. Raising, clearing and acknowledging change the list under mLock and then call
 * UpdateOutputs when the head has changed; Refresh calls it with the list as it stands. In the
 * list, mNext owns the following node while mPrevious is a plain pointer, so links must be moved
 * in an order that keeps each node owned.
 */
#include "ui/services/alarm_state.h"

#include <utility>

#include "faces/event_generator_client.h"
#include "foundation/group_manager_requests.h"
#include "ui/services/group_manager.h"

namespace {

constexpr tPopupId kAlarmPopup{2, 0};

}  // namespace

tActiveAlarm::tActiveAlarm(uint32_t alarmId, uint32_t parameter, int16_t priority, tSharedRef<tSound> tone,
                           const tString& text, int16_t sequence)
    : alarmId(alarmId), parameter(parameter), priority(priority), tone(std::move(tone)), text(text), sequence(sequence)
{
}

// ---- the list ---------------------------------------------------------------

void tActiveAlarmList::Unlink(tActiveAlarm* node)
{
    // Keep the node alive while its neighbours are relinked.
    tSharedRef<tActiveAlarm> hold(node);
    // Taken out of the node first: the assignment to previous->mNext or mFirst below then drops
    // the list's reference to the node without losing the rest of the chain.
    tSharedRef<tActiveAlarm> next = std::move(node->mNext);
    tActiveAlarm* previous = node->mPrevious;
    if (next) next->mPrevious = previous;
    else mLast = previous;
    node->mPrevious = nullptr;
    if (previous != nullptr) previous->mNext = std::move(next);
    else mFirst = std::move(next);
    --mCount;
}

// Links the node in front of position, or at the end when position is null. The caller passes a
// node that is in no list.
void tActiveAlarmList::InsertBefore(tActiveAlarm* position, tSharedRef<tActiveAlarm> node)
{
    if (position == nullptr) {
        node->mPrevious = mLast;
        // Kept because node is empty once it has been moved into the chain, and mLast still needs
        // its address.
        tActiveAlarm* raw = node.Get();
        if (mLast != nullptr) mLast->mNext = std::move(node);
        else mFirst = std::move(node);
        mLast = raw;
    } else {
        tActiveAlarm* previous = position->mPrevious;
        node->mPrevious = previous;
        position->mPrevious = node.Get();
        if (previous != nullptr) {
            // The new node must take over the reference to position before previous->mNext is
            // overwritten, or position and all after it would be released.
            node->mNext = std::move(previous->mNext);
            previous->mNext = std::move(node);
        } else {
            node->mNext = std::move(mFirst);
            mFirst = std::move(node);
        }
    }
    ++mCount;
}

// Puts an alarm in the list and returns true when the head is now a different node, which tells
// the caller to update the outputs. Replacing the head by a newer raise of the same alarm counts
// as a change, even at the same place.
bool tActiveAlarmList::Add(uint32_t alarmId, int16_t priority, const tSharedRef<tSound>& tone, uint32_t parameter,
                           const tString& text, int16_t sequence, bool sameText)
{
    const tSharedRef<tActiveAlarm> before = mFirst;
    tSharedRef<tActiveAlarm> node = tSharedRef<tActiveAlarm>::New(alarmId, parameter, priority, tone, text, sequence);
    if (!node) return false;

    tActiveAlarm* walk = mFirst.Get();
    while (walk != nullptr) {
        // Read before any Unlink, which empties the node's own mNext.
        tActiveAlarm* next = walk->mNext.Get();
        if (walk->alarmId == alarmId) {
            // In this mode only the first node with the id is looked at: the same text replaces
            // it, a different text leaves both in the list.
            if (sameText) {
                if (walk->text == text) Unlink(walk);
                break;
            }
            // An exact repeat leaves the listed alarm as it is; the new node is dropped on return.
            if (walk->priority == priority && walk->parameter == parameter && walk->text == text) return false;
            Unlink(walk);
        }
        walk = next;
    }

    // Stops at the first lower priority, so equals stay in the order raised: adding 3 to 5, 3, 1
    // places it between 3 and 1.
    tActiveAlarm* position = mFirst.Get();
    while (position != nullptr && position->priority >= priority) position = position->mNext.Get();
    InsertBefore(position, std::move(node));
    return mFirst.Get() != before.Get();
}

template <class Match>
bool tActiveAlarmList::RemoveFirst(Match match)
{
    for (tActiveAlarm* node = mFirst.Get(); node != nullptr; node = node->mNext.Get()) {
        if (!match(*node)) continue;
        const bool wasFirst = node == mFirst.Get();
        Unlink(node);
        return wasFirst;
    }
    return false;
}

bool tActiveAlarmList::RemoveById(uint32_t alarmId)
{
    return RemoveFirst([alarmId](const tActiveAlarm& n) { return n.alarmId == alarmId; });
}

bool tActiveAlarmList::RemoveBySequence(int16_t sequence)
{
    return RemoveFirst([sequence](const tActiveAlarm& n) { return n.sequence == sequence; });
}

// Unlinking one node at a time keeps a long chain from being destroyed through nested destructors.
void tActiveAlarmList::Clear()
{
    while (mFirst) Unlink(mFirst.Get());
}

void tActiveAlarmList::First(tSharedRef<tActiveAlarm>& out) const
{
    out.Assign(mFirst.Get());  // takes the reference under the kernel lock
}

bool tActiveAlarmList::TextOf(uint32_t alarmId, tString& out) const
{
    for (const tActiveAlarm* node = mFirst.Get(); node != nullptr; node = node->mNext.Get()) {
        if (node->alarmId != alarmId) continue;
        out = node->text;
        return true;
    }
    return false;
}

// ---- the state ----------------------------------------------------------------

tAlarmState& tAlarmState::The()
{
    static auto* state = new tAlarmState;  // lives for the run, never destroyed under the tasks
    return *state;
}

void tAlarmState::SetServerMailbox(tMailboxHandle handle)
{
    tMutexGuard lock(mLock);
    mServer = handle;
}

tMailboxHandle tAlarmState::ServerMailbox()
{
    tMutexGuard lock(mLock);
    return mServer;
}

// Adds the alarm and lets the outputs react if it became the head. A tone with no text that lands
// behind another alarm is removed again without being played. A negative duration starts no timer,
// so an alarm with text stays until it is cleared.
void tAlarmState::Raise(uint32_t alarmId, int16_t priority, const tSharedRef<tSound>& tone, uint32_t parameter,
                        const tString& text, int16_t durationSeconds)
{
    MutexLock(mLock);
    if (!Enabled()) {
        MutexUnlock(mLock);
        return;
    }
    const auto sequence = static_cast<int16_t>(mSequence);
    const bool changed = mAlarms.Add(alarmId, priority, tone, parameter, text, sequence, false);
    // Advances even when Add refused a repeat, so every raise that gets this far has its own
    // number.
    ++mSequence;
    if (changed) UpdateOutputs();
    // The outputs have already seen the alarm, so the removal does not update them again.
    if (durationSeconds == 0 || text.IsEmpty()) (void)mAlarms.RemoveById(alarmId);
    if (durationSeconds > 0) {
        // Copied while the lock is held, since the timer call is made without it and other tasks
        // may use the state meanwhile. The timer gets the sequence, not the alarm id, so it names
        // this raise and not a later one of the same alarm; 5 seconds is passed as 5000.
        const tMailboxHandle server = mServer;
        MutexUnlock(mLock);
        tEventGeneratorClient timers;
        timers.EventGeneratorStartTimer(int32_t{durationSeconds} * 1000, sequence, server);
        MutexLock(mLock);
    }
    MutexUnlock(mLock);
}

void tAlarmState::Clear(uint32_t alarmId)
{
    tMutexGuard lock(mLock);
    // Removing an alarm behind the head changes nothing heard or shown, so the outputs are left
    // alone.
    if (mAlarms.RemoveById(alarmId)) UpdateOutputs();
}

void tAlarmState::ClearBySequence(int16_t sequence)
{
    tMutexGuard lock(mLock);
    if (mAlarms.RemoveBySequence(sequence)) UpdateOutputs();
}

// Empties the list only; the sound and pop-up stay as they are until UpdateOutputs next runs, for
// example through Refresh.
void tAlarmState::ClearAll()
{
    tMutexGuard lock(mLock);
    mAlarms.Clear();
}

void tAlarmState::AcknowledgeFirst()
{
    tMutexGuard lock(mLock);
    tSharedRef<tActiveAlarm> first;
    mAlarms.First(first);
    if (!first) return;
    (void)mAlarms.RemoveBySequence(first->sequence);
    UpdateOutputs();
}

void tAlarmState::Refresh()
{
    tMutexGuard lock(mLock);
    UpdateOutputs();
}

int16_t tAlarmState::Count()
{
    tMutexGuard lock(mLock);
    return mAlarms.Count();
}

bool tAlarmState::TextOf(uint32_t alarmId, tString& out)
{
    tMutexGuard lock(mLock);
    return mAlarms.TextOf(alarmId, out);
}

// Hands out a reference, so the caller can go on reading the alarm after the lock is released and
// even after it leaves the list.
void tAlarmState::First(tSharedRef<tActiveAlarm>& out)
{
    tMutexGuard lock(mLock);
    mAlarms.First(out);
}

bool tAlarmState::PopupShown()
{
    tMutexGuard lock(mLock);
    return mPopupShown != 0;
}

uint32_t tAlarmState::PlayingSound()
{
    tMutexGuard lock(mLock);
    return mPlayingSound;
}

// Brings sound and pop-up in line with the head; callers hold mLock. Before power-up it does
// nothing and the alarms stay listed, so a later Refresh can present them.
void tAlarmState::UpdateOutputs()
{
    if (!tGroupManager::The().PoweredUp()) return;
    tSharedRef<tActiveAlarm> first;
    mAlarms.First(first);
    if (first) {
        if (first->tone) {
            tAudioClient audio;
            audio.PlaySound(first->tone, first->parameter, &mPlayingSound);
        }
        if (!first->text.IsEmpty()) {
            mPopupShown = 1;
            tGroupManagerClient groupManager;
            groupManager.OpenPopup(kAlarmPopup);
        } else {
            // A tone-only alarm plays once and leaves the list.
            (void)mAlarms.RemoveBySequence(first->sequence);
        }
        return;
    }
    // The list is empty: stop the last sound, and ask for the pop-up to close only if it was
    // opened from here.
    tAudioClient audio;
    audio.StopSound(mPlayingSound);
    if (mPopupShown != 0) {
        mPopupShown = 0;
        tGroupManagerClient groupManager;
        groupManager.ClosePopup(kAlarmPopup);
    }
}

// Raise checks this switch before adding, so alarms raised while it is off are dropped, not
// queued.
void AlarmsSetEnabled(bool on)
{
    tAlarmState::The().SetEnabled(on);
}
