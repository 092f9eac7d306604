// Waiting for the unit to be idle: how a key script (and so a whole-program
// test) waits for the state it checks instead of a fixed time.
//
// The unit is idle when
//   - no busy probe reports work asked for before the wait began (the
//     firmware installs probes at start-up: "the unit has not powered up",
//     "a map reload to be done", "a map picture to be drawn", "the screen
//     to be redrawn", "a page's first idle event", "the simulator's first
//     position"),
//   - every task is blocked (the Idle task has the processor), and
//   - the screen (or the watched part of it) and its colours have not
//     changed for the settle time, leaving out the parts of it that keep
//     moving by themselves (below).
// A key is taken when every task is blocked after it was sent: the task that
// handles keys, and whatever it asked of other tasks, has done its work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A busy probe says what the unit is busy with ("a map picture to be
// drawn"), or null when it is not busy. When a wait starts it takes the
// probe's mark (null mark: 0), and busy is asked about the work that was
// asked for up to that mark: work asked for later (a moving boat's next
// picture) does not hold the wait. Probes are called from the key script's
// thread: they may only read atomics. At most eight are kept.
struct tBusyProbe {
    std::uint64_t (*mark)() = nullptr;
    const char* (*busy)(std::uint64_t mark) = nullptr;
    bool operator==(const tBusyProbe&) const = default;
};
void EmulatorAddBusyProbe(const tBusyProbe& probe);
// Forgets every probe (tests).
void EmulatorClearBusyProbes();

// The watched part of the screen: x, y, width, height in LCD pixels. A width
// of 0 watches the whole screen.
struct tScreenRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The parts of the screen that keep moving by themselves while the unit has
// nothing else to do (a sonar picture scrolling with every ping, a readout
// of the sonar's live values): the firmware hands over the parts of the
// picture it presents (inclusive pixel bounds, left top right bottom), and
// the screen compare of the idle wait leaves them out; a change of the parts
// counts as a change of the screen. At most kMaxMovingParts are kept.
struct tMovingPart {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool operator==(const tMovingPart&) const = default;
};
inline constexpr int kMaxMovingParts = 32;
void EmulatorSetMovingParts(const tMovingPart* parts, int count);
// The moving parts handed over last.
std::vector<tMovingPart> EmulatorMovingParts();

inline constexpr int kIdleSettleMs = 300;
inline constexpr int kIdleDeadlineMs = 120000;
inline constexpr int kKeyTakenDeadlineMs = 60000;

// Waits until the unit is idle (above), at most deadlineMs. True when it
// is; false when the deadline passed or the emulator exits, with waitedFor
// saying what kept it from being idle last.
bool WaitForUnitIdle(const tScreenRegion& region, int settleMs, int deadlineMs, std::string& waitedFor);

// The number of valid position fixes the unit has taken from its receiver
// since it started, the number of its periodic screen refreshes (a fix
// shows at the next one), and where the page that the unit opens at its
// first fix stands; installed by the firmware (null: none counted, nothing
// to wait for).
using tFixCounter = std::uint32_t (*)();
using tTickCounter = std::uint64_t (*)();
enum class eFirstFixPage {
    kPending,  // a later fix of the receiver can still open the page
    kAsked,    // the page has been asked for; the unit's tasks open it
    kSettled,  // the page will not open
};
using tFirstFixPageState = eFirstFixPage (*)();
void EmulatorSetFixCounter(tFixCounter fixes, tTickCounter refreshTicks, tFirstFixPageState firstFixPage);
inline constexpr int kFixDeadlineMs = 120000;
// Waits until the unit has taken a valid fix, a periodic screen refresh has
// come after it, and the unit has acted on the first fix: the first-fix
// page will not open, or it has been asked for, every task has been
// blocked since (the page is open) and a periodic screen refresh has come
// after that (it shows); at most deadlineMs. False when the deadline passed
// or the emulator exits, with waitedFor saying what did not come (after
// "the unit").
bool WaitForFirstFix(int deadlineMs, std::string& waitedFor);

// Waits until every task is blocked, at most deadlineMs. False when the
// deadline passed or the emulator exits.
bool WaitForKeyTaken(int deadlineMs);
