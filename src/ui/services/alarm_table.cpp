/*
 * The table's rows are constants built by the two Row helpers, and three lookups give out a row by
 * its number, a row's text in a language, and the pop-up's title. RaiseAlarm takes a row from
 * AlarmTableRow, checks it for null, passes it to AlarmRowText and reads the other fields itself.
 * A row's position is its number, and the clear lists and eAlarmRow refer to rows by that number,
 * so a row that moves has to be followed there too. Nothing here changes at run time, so reading
 * it takes no lock.
 */
#include "ui/services/alarm_table.h"

#include <cstddef>

#include "ui/services/sounds.h"

namespace {

// The texts (English; the other language slots come from the translation
// catalogue).

constexpr tAlarmTexts kTitleAlarm = {{"Alarm"}};

// Row 0, priority 12: it waits behind Shallow Alarm (20) but goes ahead of the rows with priority
// 10.
constexpr tAlarmTexts kTextDeepAlarm = {{"Deep Alarm"}};

constexpr tAlarmTexts kTextShallowAlarm = {{"Shallow Alarm"}};

constexpr tAlarmTexts kTextLog10 = {{"Less than 10 minutes remaining of sonar chart logging to the MMC card."}};

constexpr tAlarmTexts kTextLog5 = {{"Less than 5 minutes remaining of sonar chart logging to the MMC card."}};

constexpr tAlarmTexts kTextGPSAutoSearch = {{"GPS Auto Search"}};

// Row 10 has priority 15, so it is sounded and shown ahead of the other satellite messages, which
// have 10.
constexpr tAlarmTexts kTextPositionLost = {{"Position Lost"}};

constexpr tAlarmTexts kTextPositionAcquired = {{"Position Acquired"}};

constexpr tAlarmTexts kTextDGPSLost = {{"DGPS Lost"}};

constexpr tAlarmTexts kTextDGPSAcquired = {{"DGPS Acquired"}};

constexpr tAlarmTexts kTextArrivalAlarm = {{"Arrival Alarm"}};

constexpr tAlarmTexts kTextOffCourseAlarmLimitCrossed = {{"Off Course Alarm Limit Crossed"}};

constexpr tAlarmTexts kTextDestinationPassed = {{"Destination Passed"}};

constexpr tAlarmTexts kTextAnchorAlarm = {{"Anchor Alarm"}};

// Row 18 leaves the list after 3 seconds, or sooner when a row that uses kClearsOnFix is raised.
constexpr tAlarmTexts kTextSimulatorMode = {{"Simulator Mode"}};

constexpr tAlarmTexts kTextGPSModuleNotResponding = {{"GPS Module Not Responding"}};

constexpr tAlarmTexts kTextLowBattery = {{"Low Battery"}};

constexpr tAlarmTexts kTextNoBatteries = {{"No Batteries - Temporary loss of external power will result in immediate power off."}};

constexpr tAlarmTexts kTextShutDownImminent = {{"Shut Down Imminent"}};

constexpr tAlarmTexts kTextDownTimerExpired = {{"Down Timer Expired"}};

constexpr tAlarmTexts kTextUpTimerAlarm = {{"Up Timer Alarm"}};

constexpr tAlarmTexts kTextAlarmClock = {{"Alarm Clock"}};

constexpr tAlarmTexts kTextStorageLow = {{"Data storage space is low. Delete waypoints, routes, icons, or trails to free storage."}};

constexpr tAlarmTexts kTextWAASLost = {{"WAAS Lost"}};

constexpr tAlarmTexts kTextWAASAcquired = {{"WAAS Acquired"}};

constexpr tAlarmTexts kTextDemoMode = {{"Demo Mode"}};

constexpr tAlarmTexts kTextHighFluidAlarm = {{"High Fluid Alarm"}};

constexpr tAlarmTexts kTextLowFluidAlarm = {{"Low Fluid Alarm"}};

constexpr tAlarmTexts kTextEmpty = {{""}};

// Rows each alarm clears when it is raised.
constexpr uint8_t kClearsLogTime[] = {7};
// Used by the loss rows 9, 10, 12 and 29 to take down the "acquired" messages. Position Lost (10),
// raised while Position Acquired (11) is still in its 5 seconds, removes row 11, so the two don't
// contradict each other in the list.
constexpr uint8_t kClearsOnLoss[] = {11, 13, 30};
// The counterpart for the "acquired" rows 11, 13 and 30, which take down the loss messages and
// Simulator Mode (18). Row 19, GPS Module Not Responding, uses the same list.
constexpr uint8_t kClearsOnFix[] = {18, 10, 9, 12, 29};
// Rows 20 and 21 both have priority 15, and among equals the earlier raise stays first. Without
// this list a Low Battery already raised would keep No Batteries from being shown.
constexpr uint8_t kClearsLowBattery[] = {20};

constexpr uint16_t kKeep = kKeepAlarm;

// N comes from the array itself, so clearCount can't disagree with the list. The row keeps a
// pointer to the array, not a copy, so the array must live as long as the table, as the constants
// above do.
template <size_t N>
constexpr tAlarmTableRow Row(const tAlarmTexts* message, uint32_t mode, uint16_t clearing, uint16_t priority,
                             const uint8_t (&clears)[N], int32_t soundRecord)
{
    return {message, mode, clearing, priority, static_cast<uint16_t>(N), clears, soundRecord};
}

// For a row that clears nothing: the count of 0 keeps the loop in RaiseAlarm from touching the
// null pointer.
constexpr tAlarmTableRow Row(const tAlarmTexts* message, uint32_t mode, uint16_t clearing, uint16_t priority,
                             int32_t soundRecord)
{
    return {message, mode, clearing, priority, 0, nullptr, soundRecord};
}

// clang-format off
constexpr tAlarmTableRow kAlarmTable[kAlarmRows] = {
    /*  0 */ Row(&kTextDeepAlarm, 0, kKeep, 12, 46),
    /*  1 */ Row(&kTextShallowAlarm, 0, kKeep, 20, 47),
    /*  2 */ Row(nullptr, 1, 0, 1, 48),                 // zone
    /*  3 */ Row(nullptr, 0, 0, 2, 49),                 // fish 1 to 4
    /*  4 */ Row(nullptr, 0, 0, 2, 50),
    /*  5 */ Row(nullptr, 0, 0, 2, 51),
    /*  6 */ Row(nullptr, 0, 0, 2, 52),
    /*  7 */ Row(&kTextLog10, 0, kKeep, 10, 62),
    /*  8 */ Row(&kTextLog5, 0, kKeep, 10, kClearsLogTime, 63),
    /*  9 */ Row(&kTextGPSAutoSearch, 0, 5, 10, kClearsOnLoss, 54),
    /* 10 */ Row(&kTextPositionLost, 0, 5, 15, kClearsOnLoss, 54),
    /* 11 */ Row(&kTextPositionAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 12 */ Row(&kTextDGPSLost, 0, 5, 10, kClearsOnLoss, 54),
    /* 13 */ Row(&kTextDGPSAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 14 */ Row(&kTextArrivalAlarm, 0, kKeep, 10, 55),
    /* 15 */ Row(&kTextOffCourseAlarmLimitCrossed, 0, kKeep, 10, 56),
    /* 16 */ Row(&kTextDestinationPassed, 0, kKeep, 10, 55),
    /* 17 */ Row(&kTextAnchorAlarm, 0, kKeep, 10, 57),
    /* 18 */ Row(&kTextSimulatorMode, 0, 3, 10, 58),
    /* 19 */ Row(&kTextGPSModuleNotResponding, 0, kKeep, 10, kClearsOnFix, 58),
    /* 20 */ Row(&kTextLowBattery, 0, kKeep, 15, 58),
    /* 21 */ Row(&kTextNoBatteries, 0, kKeep, 15, kClearsLowBattery, 58),
    /* 22 */ Row(&kTextShutDownImminent, 0, kKeep, 10, 58),
    /* 23 */ Row(&kTextDownTimerExpired, 0, kKeep, 10, 59),
    /* 24 */ Row(&kTextUpTimerAlarm, 0, kKeep, 10, 59),
    /* 25 */ Row(&kTextAlarmClock, 0, kKeep, 10, 59),
    /* 26 */ Row(&kTextStorageLow, 0, kKeep, 10, 58),
    /* 27 */ Row(nullptr, 0, 0, 30, 60),                // card in
    /* 28 */ Row(nullptr, 0, 0, 30, 61),                // card out
    /* 29 */ Row(&kTextWAASLost, 0, 5, 10, kClearsOnLoss, 54),
    /* 30 */ Row(&kTextWAASAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 31 */ Row(&kTextDemoMode, 0, 5, 10, -1),
    /* 32 */ Row(&kTextEmpty, 0, kKeep, 10, 58),        // the caller's text alone
    /* 33 */ Row(&kTextEmpty, 0, kKeep, 10, 58),
    /* 34 */ Row(&kTextEmpty, 0, kKeep, 10, 58),
    /* 35 */ Row(&kTextHighFluidAlarm, 0, kKeep, 10, 110),
    /* 36 */ Row(&kTextLowFluidAlarm, 0, kKeep, 10, 111),
    /* 37 */ Row(nullptr, 0, 0, 30, 60),
    /* 38 */ Row(nullptr, 0, 0, 30, 61),
};
// clang-format on

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const tAlarmTableRow* AlarmTableRow(int32_t row)
{
    if (row < 0 || row >= kAlarmRows) return nullptr;
    return &kAlarmTable[row];
}

tString AlarmRowText(const tAlarmTableRow& row, int32_t language)
{
    // Rows 2 to 6, 27, 28, 37 and 38 have no message; the dereference below needs this check.
    if (row.message == nullptr) return {};
    return tString(SlotText(*row.message, language));
}

tString AlarmTitle(int32_t language)
{
    return tString(SlotText(kTitleAlarm, language));
}
