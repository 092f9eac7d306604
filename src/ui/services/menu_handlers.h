// The handlers the menu item records point to. Families of items that
// differ only in data share one handler that finds the item's row in the
// family's table; the tables are exported so that tests walk them.
//
// The handlers open and act on the pages of every subsystem, so they are the
// unit's wiring (app/wiring/menu_handlers.cpp and menu_commands.cpp); the
// menu items of the UI services reach them by these names.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/map_coordinates.h"
#include "ui/framework/language_text.h"

class tMenuItemWindow;

// ---- family tables ------------------------------------------------------------------
// Items that open page 1:page, closing every menu first when closesMenus.
struct tPageOpenerRow {
    int16_t item;
    int32_t page;
    bool closesMenus;
};
// Items that open a numbered menu.
struct tSubmenuRow {
    int16_t item;
    int32_t menu;
};
// Items that ask a question; "Yes" runs onYes.
struct tQuestionRow {
    int16_t item;
    const tLanguageText* question;
    void (*onYes)(tMenuItemWindow& item);
};
// Items whose check control shows a setting: read gives it, write stores
// the new value n and makes it visible (commits included).
struct tCheckRow {
    int16_t item;
    bool (*read)();
    void (*write)(tMenuItemWindow& item, bool n);
};

extern const tPageOpenerRow kPageOpeners[];
extern const int32_t kPageOpenerCount;
extern const tSubmenuRow kSubmenus[];
extern const int32_t kSubmenuCount;
extern const tQuestionRow kQuestions[];
extern const int32_t kQuestionCount;
extern const tCheckRow kCheckRows[];
extern const int32_t kCheckRowCount;

// ---- family handlers -------------------------------------------------------------------
void SelectOpenPage(tMenuItemWindow& item, int32_t key);
void SelectOpenSubmenu(tMenuItemWindow& item, int32_t key);
void SelectAskQuestion(tMenuItemWindow& item, int32_t key);
void AnswerQuestion(tMenuItemWindow& item, int16_t result);
void SelectToggleSetting(tMenuItemWindow& item, int32_t key);
bool IsSettingChecked(tMenuItemWindow& item);

// ---- greyed predicates ---------------------------------------------------------------------
bool GreyedNever(tMenuItemWindow& item);
bool GreyedNoDataWindow(tMenuItemWindow& item);
bool GreyedNotNavigating(tMenuItemWindow& item);
bool GreyedGoToCursor(tMenuItemWindow& item);
bool GreyedMapBusy(tMenuItemWindow& item);
bool GreyedFindStreets(tMenuItemWindow& item);
bool GreyedFindAddress(tMenuItemWindow& item);
bool GreyedCurrentRoute(tMenuItemWindow& item);
// True while a navigation runs and the stored state follows a route.
bool FollowingRoute();

// ---- simple commands ---------------------------------------------------------------------------
void SelectResizeWindow(tMenuItemWindow& item, int32_t key);
void SelectCustomize(tMenuItemWindow& item, int32_t key);
void SelectResetWaterDistance(tMenuItemWindow& item, int32_t key);
void SelectDepthCursor(tMenuItemWindow& item, int32_t key);
void SelectGoToCursor(tMenuItemWindow& item, int32_t key);
void SelectFindDistance(tMenuItemWindow& item, int32_t key);
void SelectHideGps(tMenuItemWindow& item, int32_t key);
void SelectShowGps(tMenuItemWindow& item, int32_t key);

// ---- larger commands (app/wiring/menu_commands.cpp) -----------------------------------------
void SelectSoftwareInformation(tMenuItemWindow& item, int32_t key);
void SelectRoutePlanning(tMenuItemWindow& item, int32_t key);
void SelectRecentFinds(tMenuItemWindow& item, int32_t key);
void SelectInitializeGps(tMenuItemWindow& item, int32_t key);
void SelectSetLocalTime(tMenuItemWindow& item, int32_t key);
void SelectSelectedItem(tMenuItemWindow& item, int32_t key);
void SelectNavigateTrail(tMenuItemWindow& item, int32_t key);
void SelectToggleActiveMap(tMenuItemWindow& item, int32_t key);
void SelectDestination(tMenuItemWindow& item, int32_t key);
void SelectCurrentRoute(tMenuItemWindow& item, int32_t key);
// "Yes" handlers and completions.
void ResetAllOptions(tMenuItemWindow& item);
// The factory reset of the settings: deletes the record groups of
// kResetGroups, closes all menus and has the event generator reload its
// settings (absent records come back with their defaults).
void FactoryResetSettings();
void SwitchEasyMode(tMenuItemWindow& item);
// The trail route result has arrived (event 25 to Navigate Trail).
void FinishTrailRoute(tMenuItemWindow& item);
// Adds a waypoint at position and shows it; on a store failure shows the
// store's error instead. Returns the store status.
int32_t MakeDestinationWaypoint(tMenuItemWindow& item, const tMercatorPoint& position, bool anchor,
                                const tString& name, int32_t created, int32_t altitude);

// ---- messages of the menus -----------------------------------------------------------------
// A question (title "Warning", icon 72, "Yes"/"No", default 2) as a child of item.
void AskQuestion(tMenuItemWindow& item, const tLanguageText& question);
// An error (title "Error", icon 71, no buttons).
void ShowMenuError(tMenuItemWindow& item, const tString& text);
// A notice with icon 70.
void ShowMenuNotice(tMenuItemWindow& item, const tString& title, const tString& text, int32_t timeoutMs,
                    bool exitCloses);
