// The menu items: every entry a menu can list is a fixed record of one of
// three tables, found by its 16-bit item id (the page number of its menu
// item page, group 4). Which items a menu lists is stored in page layout 0
// of the user-data store; the tables only say what each item is and does.
//
// Most actions fall into families that differ only in data (the page an
// item opens, the menu it opens, its question, the setting it flips); the
// records of a family share one handler, which finds the item's row in the
// family's table (menu_handlers.cpp).
#pragma once

#include <cstdint>

#include "ui/framework/language_text.h"

class tMenuItemWindow;

enum tMenuItemKind : uint32_t {
    kMenuItemPage = 0,     // opens a page or dialog ("..." after its name)
    kMenuItemCommand = 1,  // acts at once or after a question
    kMenuItemCheck = 2,    // a check control shows a setting; selecting flips it
    kMenuItemSubmenu = 3,  // opens another numbered menu
};

// Selecting keys handed to onSelect.
inline constexpr int32_t kSelectByLeft = 2;
inline constexpr int32_t kSelectByEnter = 3;  // also RIGHT

using tMenuSelectHandler = void (*)(tMenuItemWindow& item, int32_t key);
using tMenuAnswerHandler = void (*)(tMenuItemWindow& item, int16_t result);
using tMenuPredicate = bool (*)(tMenuItemWindow& item);

struct tMenuItem {
    const tLanguageText* text = nullptr;  // null in an empty record
    const tLanguageText* help = nullptr;
    uint32_t kind = kMenuItemPage;
    uint32_t reserved = 0;
    tMenuSelectHandler onSelect = nullptr;
    tMenuAnswerHandler onAnswer = nullptr;
    tMenuPredicate isGreyed = nullptr;
    tMenuPredicate isChecked = nullptr;
};

// Table ranges.
inline constexpr int32_t kSystemItemsFirst = 0;
inline constexpr int32_t kSystemItemsCount = 28;
inline constexpr int32_t kSonarItemsFirst = 1000;
inline constexpr int32_t kSonarItemsCount = 24;
inline constexpr int32_t kGpsMapItemsFirst = 2000;
inline constexpr int32_t kGpsMapItemsCount = 76;

extern const tMenuItem kSystemMenuItems[kSystemItemsCount];
extern const tMenuItem kSonarMenuItems[kSonarItemsCount];
extern const tMenuItem kGpsMapMenuItems[kGpsMapItemsCount];

// The record of item id, or null outside the three ranges.
[[nodiscard]] const tMenuItem* FindMenuItem(int32_t id);

// Item ids the code names.
enum eMenuItemId : int32_t {
    kItemHelp = 0,
    kItemSoftwareInformation = 1,
    kItemResetOptions = 4,
    kItemPopupHelp = 6,
    kItemResizeWindow = 12,
    kItemCustomize = 17,
    kItemNetworkSetup = 21,
    kItemBusSetup = 22,
    kItemFuelManagement = 23,
    kItemN2kAlarms = 24,
    kItemN2k = 25,
    kItemChooseViewablePages = 27,
    kItemTransducerType = 1018,
    kItemGpsAutoSearch = 2008,
    kItemPositionPinning = 2010,
    kItemDgpsStatus = 2019,
    kItemNavigateTrail = 2055,
    kItemExtPassiveAnt = 2063,
    kItemSatellites = 2066,
    kItemCurrentRoute = 2071,
    kItemAutoGpsSelection = 2073,
};

// The record groups Reset Options deletes, one entry per group 0..118 in
// order; -1 keeps the group.
inline constexpr int32_t kResetGroupCount = 119;
extern const int16_t kResetGroups[kResetGroupCount];
