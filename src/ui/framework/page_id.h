// Page identifiers: what the page factory builds a page from and what the
// GroupManager stacks and closes a window by.
#pragma once

#include <cstdint>

// Page groups.
enum ePageGroup : int32_t {
    kPageGroupDisplay = 0,  // full-screen pages the PAGES key steps through
    kPageGroupMenu = 1,     // menu and set-up pages, dialogs
    kPageGroupAlarm = 2,    // the alarm pop-up (any number)
    kPageGroupSteering = 3, // the simulator steering page (0 only)
    kPageGroupMenuPage = 4, // menu pages (any number)
};

struct tPageId {
    int32_t group = 0;
    int32_t number = 0;

    friend bool operator==(const tPageId&, const tPageId&) = default;
};

// A window's size on the view.
struct tPageSize {
    int16_t width = 0;
    int16_t height = 0;
};
