// The alarm table: every condition the unit announces with a sound and a
// pop-up is a row of it (39 rows, 0 to 38), raised by its row number.
//
// A row holds its message in the eleven UI languages (or none: a sound-only
// alarm, or one whose whole message comes from the caller), the mode handed
// to the audio player with its sound (1: do not interrupt a sound that
// plays), its clearing time in seconds (kKeepAlarm: until acknowledged or
// cleared; 0: removed as soon as its sound has started), its priority
// (larger is more urgent), the rows it clears when it is raised, and the
// record group in which a replacement sound may be stored (-1: none). Its
// three built-in sounds are those of the sound table (sounds.h).
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/ui_texts.h"

inline constexpr int32_t kLanguageSlots = 11;
inline constexpr uint16_t kKeepAlarm = 0xFFFF;

// Rows that the code raises by name.
enum eAlarmRow : int32_t {
    kAlarmDeep = 0,
    kAlarmShallow = 1,
    kAlarmZone = 2,
    kAlarmFish1 = 3,
    kAlarmPositionLost = 10,
    kAlarmPositionAcquired = 11,
    kAlarmArrival = 14,
    kAlarmAnchor = 17,
    kAlarmSimulatorMode = 18,
    kAlarmStorageLow = 26,
    kAlarmCardIn = 27,
    kAlarmCardOut = 28,
    kAlarmDemoMode = 31,
    kAlarmNotice = 32,
    kAlarmMapReport = 33,
    // A notice of its own, so that it neither replaces nor is replaced by
    // the start-up notice of row 32 (a re-raise with another text does).
    kAlarmDataFileNotice = 34,
};

// A text in the eleven UI language slots, as narrow text with font-page
// markers: 0 English, 1 French, 2 German, 3 Spanish, 4 Italian, 5 Danish,
// 6 Swedish, 7 the Cyrillic page, 8 Czech, 9 Dutch, 10 Finnish.
using tAlarmTexts = tLanguageText;

struct tAlarmTableRow {
    const tAlarmTexts* message;  // null: the row has no text table
    uint32_t mode;
    uint16_t clearingTime;       // seconds; kKeepAlarm keeps it
    uint16_t priority;
    uint16_t clearCount;
    const uint8_t* clears;       // rows cleared when this one is raised
    int32_t soundRecord;         // record group of a stored sound, -1 none
};

// The row, or null for a number outside 0..38.
[[nodiscard]] const tAlarmTableRow* AlarmTableRow(int32_t row);

// The row's text in a language slot (outside 0..10: English); empty when the
// row has none.
[[nodiscard]] tString AlarmRowText(const tAlarmTableRow& row, int32_t language);

// The alarm pop-up's title, "Alarm", in a language slot.
[[nodiscard]] tString AlarmTitle(int32_t language);
