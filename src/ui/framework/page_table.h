// The page identifiers the factory knows and the class each one makes.
//
// One row per class and run of numbers. Groups 2 and 4 accept any number
// (the page keeps it); every other identifier not in the table makes no
// page.
//
// The table names pages of every subsystem, so it is the unit's wiring
// (app/wiring/page_table.cpp); the framework reads it by these names.
#pragma once

#include <cstdint>

#include "ui/framework/page_manager.h"

struct tPageClassRow {
    int32_t group;
    int32_t first;          // numbers first..last
    int32_t last;
    const char* className;  // the page class the row names
    int32_t subsystem;      // the subsystem the class belongs to
    const char* pageName;   // the page's name (its title where it has one)
    bool takesSubject;      // the constructor gets the page subject too
    tPageMaker make;
};

extern const tPageClassRow kPageClassTable[];
extern const int32_t kPageClassCount;

// The row of id, or null when id names no page (a group outside 0..4,
// compared as an unsigned value, or a number the group does not have).
[[nodiscard]] const tPageClassRow* FindPageClass(tPageId id);

// The control kinds of the first seven control records of the Sounds page
// (1:6), taken from the control classes when the program starts.
inline constexpr int32_t kSoundsPageKindCount = 7;
extern const int32_t kSoundsPageKinds[kSoundsPageKindCount];
