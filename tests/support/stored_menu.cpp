/*
 * Writes and reads the menu rows of layout 0 through a tDataStore opened on the folder's data
 * file. WriteStoredMenus rebuilds the factory menu windows one by one, extra items first, and
 * commits them together; ReadStoredMenu opens the same file and returns the page numbers.
 */
#include "support/stored_menu.h"

#include <sys/stat.h>

#include "foundation/string.h"
#include "ui/framework/default_layouts.h"
#include "userdata/data_store.h"

namespace {

std::string DataFile(const std::string& folder)
{
    return folder + "/unitsim.dat";
}

tWindowItem MenuItem(int16_t number)
{
    // A menu row is just a page reference, so the data reference is set to none.
    tWindowItem item;
    item.pageGroup = kMenuPageGroup;
    item.pageNumber = number;
    item.ref.source = tDataSourceId{0, 0};
    item.ref.dataId = kNoDataId;
    item.ref.instance = 0;
    return item;
}

}  // namespace

bool WriteStoredMenus(const std::string& folder, const std::vector<tStoredMenu>& menus, bool hideGps)
{
    (void)::mkdir(folder.c_str(), 0755);
    tDataStore store;
    if (!store.StartStore(DataFile(folder).c_str())) return false;
    const tDefaultLayoutTables& tables = DefaultLayoutTables(hideGps);
    bool ok = true;
    auto add = [&](int32_t window, int16_t number) {
        int16_t index = 0;
        // The call stands before && ok, so the items after a refused one are still tried and the
        // failure is kept.
        ok = store.AddWindowItem(kMenuLayout, window, MenuItem(number), index) == 0 && ok;
    };
    for (int32_t r = 0; r < tables.menuCount; ++r) {
        const tMenuRow& row = tables.menus[r];
        // The old rows go first; otherwise a second run on the same folder would add to them.
        store.DeleteWindow(kMenuLayout, row.window);
        for (const tStoredMenu& menu : menus) {
            // A menu whose window is not in the factory table matches no row and is passed over
            // without an error.
            if (menu.window != row.window) continue;
            for (const int16_t number : menu.first) add(row.window, number);
        }
        for (int32_t k = 0; k < row.count; ++k) add(row.window, row.items[k]);
        ok = store.SaveWindow(kMenuLayout, row.window) == 0 && ok;
    }
    // The number of menus written: start-up rewrites layout 0 only when it
    // finds fewer.
    ok = store.SetLayoutName(kMenuLayout, tString(), static_cast<int16_t>(tables.menuCount), true) == 0 && ok;
    ok = store.CommitAll() == 0 && ok;
    return ok;
}

std::vector<int16_t> ReadStoredMenu(const std::string& folder, int32_t window)
{
    std::vector<int16_t> rows;
    tDataStore store;
    if (!store.StartStore(DataFile(folder).c_str())) return rows;
    int16_t count = 0;
    if (store.GetWindowItemCount(kMenuLayout, window, count) != 0) return rows;
    for (int16_t k = 0; k < count; ++k) {
        tWindowItem item;
        if (store.GetWindowItem(kMenuLayout, window, k, item) == 0) rows.push_back(static_cast<int16_t>(item.pageNumber));
    }
    return rows;
}
