// A unit's data folder prepared with the user's own menus: layout 0 of the
// user-data store as the unit keeps it, written before the program starts,
// so that a whole-program test can offer menu items that no factory menu
// holds (items a user adds to a menu of their own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One menu window of layout 0 (1: the main menu, 2: System Setup, ...) with
// the items (page numbers of the menu page group) placed in front of its
// factory rows.
struct tStoredMenu {
    int32_t window = 1;
    std::vector<int16_t> first;
};

// Writes every factory menu of the unit (the table with GPS features shown
// or, hideGps, hidden) into layout 0 of <folder>/unitsim.dat, the given
// windows with their items in front, and records the number of menus
// written so that start-up keeps them. The folder is made when missing; an
// existing data file keeps everything else it holds. False when the file
// could not be opened or a write was refused.
bool WriteStoredMenus(const std::string& folder, const std::vector<tStoredMenu>& menus, bool hideGps = false);

// The rows of window `window` of layout 0 as the data file in folder holds
// them (empty when it holds none).
std::vector<int16_t> ReadStoredMenu(const std::string& folder, int32_t window);
