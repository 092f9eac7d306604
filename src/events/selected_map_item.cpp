/*
 * Stores and returns the selected item of each map window in the search front end's array, copying
 * the whole record under the EventGenerator's mutex after checking the window's range.
 */
#include "events/selected_map_item.h"

#include "events/event_generator.h"
#include "events/search_front_end.h"

void SetSelectedMapItem(int32_t window, const tSelectedMapItem& item)
{
    if (window < 0 || window >= kSelectableMapWindows) return;
    tMutexGuard guard(tEventGenerator::The().Mutex());
    tSearchFrontEnd::The().selectedItems[window] = item;
}

tSelectedMapItem SelectedMapItem(int32_t window)
{
    if (window < 0 || window >= kSelectableMapWindows) return {};
    tMutexGuard guard(tEventGenerator::The().Mutex());
    return tSearchFrontEnd::The().selectedItems[window];
}
