/*
 * Shows the stored routes as rows of one table, with entry i of mEntries behind row i. Refill does
 * the work: it reads the store, rebuilds the rows and puts the selection back. It runs on Fill, on
 * Update and when a navigation event finds another route being followed. SelectRoute leaves a slot
 * behind that the next Refill turns into the selection. Choosing a row opens the editor for that
 * entry's slot, while Delete All first asks a question and the deletion itself waits for child
 * result 1.
 */
#include "plotter/pages/route_list_page.h"

#include <algorithm>

#include "position/navigation/navigation_follower.h"
#include "foundation/group_manager_requests.h"
#include "plotter/pages/route_pages_shared.h"
#include "ui/controls/table_list.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{513, 441};
constexpr int32_t kNavigationEvent = 10;
constexpr int32_t kFollowedSymbol = 151;
constexpr int32_t kNoSymbol = 20000;
// The editor takes this value as a request for a new route; in Refill it also stands for having no
// route to select.
constexpr uint16_t kNewRouteSlot = 0xFFFF;

constexpr tLanguageText kTitle = {{"Routes"}};
constexpr tLanguageText kNewRoute = {{"New Route"}};
constexpr tLanguageText kNewRouteHelp = {{"Create a new route."}};
constexpr tLanguageText kSaved = {{"Saved Routes"}};
constexpr tLanguageText kSavedHelp = {{"Choose a route by pressing the ENT key."}};
constexpr tLanguageText kDeleteAll = {{"Delete All"}};
constexpr tLanguageText kDeleteAllHelp = {{"Delete all the routes."}};
constexpr tLanguageText kNoRoutes = {{"(There are no routes saved)"}};
constexpr tCountedNoun kLegs = {{{"Leg"}}, {{"Legs"}, "count 2 to 4"}, {{"Legs"}}};
constexpr tLanguageText kDeleteAllQuestion = {{"Delete all routes?"}};

using P = tRouteListPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kNewRoute, -1, P::kList, -1, P::kDeleteAll, 0, 12, 0, 24, 40, 169, 33, &kNewRoute, &kNewRouteHelp},
    {kControlTableList, P::kList, P::kNewRoute, P::kList, P::kList, P::kList, 0, 12, 0, 24, 96, 465, 321, &kSaved, &kSavedHelp},
    {kControlPushButton, P::kDeleteAll, -1, P::kList, P::kNewRoute, -1, 0, 12, 0, 216, 40, 169, 33, &kDeleteAll, &kDeleteAllHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

std::vector<tRouteListEntry> ReadRouteList()
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetRouteCount(count);
    std::vector<tRouteListEntry> entries;
    // reserve takes an unsigned size, so a negative count would turn into a huge one; it is raised
    // to 0 here, and the loop below does not run for it either.
    entries.reserve(static_cast<size_t>(std::max<int16_t>(count, 0)));
    for (int16_t n = 0; n < count; ++n) {
        int16_t slot = 0;
        // n is only a position among the stored routes, while the other store calls take the slot.
        // A position that gives no slot is skipped, so the result can be shorter than count.
        if (store.GetRouteIndexAt(n, slot) != kStoreOk) continue;
        tRouteListEntry e;
        e.slot = static_cast<uint16_t>(slot);
        (void)store.GetRouteName(slot, e.name);
        (void)store.GetRoutePointCount(slot, e.pointCount);
        entries.push_back(std::move(e));
    }
    // A stable sort keeps routes with equal names in the order the store gave them, so they do not
    // swap places from one refill to the next.
    std::stable_sort(entries.begin(), entries.end(), [](const tRouteListEntry& a, const tRouteListEntry& b) {
        return tString::CompareNatural(a.name, b.name) < 0;
    });
    return entries;
}

tString RouteLegsText(int32_t count, int32_t language)
{
    return CountText(count, kLegs, language);
}

void DeleteAllRoutesAndTheirPoints()
{
    tDataStorageClient store;
    (void)store.DeleteAllRoutes();
    // Navigation is stopped before the loop below starts to delete the waypoints it may be using.
    tNavigationFollower::The().StopRoute();
    int16_t count = 0;
    (void)store.GetWaypointCount(count);
    // Runs from the last position down, so a deletion can only shift positions already visited.
    // With 3 waypoints the order is 2, 1, 0; with none, n starts at -1 and the loop is skipped.
    for (int16_t n = static_cast<int16_t>(count - 1); n >= 0; --n) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind != 0) (void)store.DeleteWaypoint(slot);
    }
    tGroupManagerClient().ApplyDisplaySettings();
}

tRouteListPage::tRouteListPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1)
{
    // The window is given the member array itself, which therefore has to live as long as the
    // page.
    mEvents[0] = kNavigationEvent;
    eventList = mEvents;
    eventCount = 1;
}

tTableList* tRouteListPage::List() const
{
    return TableListAt(ControlAt(kList));
}

// Only notes the slot. Until Refill uses it, a second call replaces the first.
void tRouteListPage::SelectRoute(uint16_t slot)
{
    mPending = true;
    mPendingSlot = slot;
}

void tRouteListPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tRouteListPage::Fill()
{
    tTableList* list = List();
    if (list != nullptr) {
        // Off until Refill has counted the routes and turns it on again.
        list->enabled = 0;
        list->choiceOnEnter = 1;
    }
    mFollowed = FollowedRoute();
    if (mFollowed >= 0) SelectRoute(static_cast<uint16_t>(mFollowed));
    int16_t count = 0;
    (void)tDataStorageClient().GetRouteCount(count);
    Refill();
    // With something to choose from, the page opens inside the list, as if the user had moved
    // there and pressed ENT. This has to follow Refill, which enables the list.
    if ((mFollowed >= 0 || count > 0) && list != nullptr) {
        focusIndex = kList;
        PressEnter(*this);
    }
}

void tRouteListPage::Update()
{
    Refill();
    tWindow::Update();
}

void tRouteListPage::OnBroadcast(int32_t event)
{
    if (event != kNavigationEvent) return;
    // Refill stores the route it finds in mFollowed, so further events about the same route cost
    // no rebuild.
    const int16_t followed = FollowedRoute();
    // The mark follows navigation: the rows are made again, keeping the
    // selection.
    if (followed != mFollowed) Refill();
}

void tRouteListPage::Refill()
{
    tTableList* list = List();
    if (list == nullptr) return;
    mFollowed = FollowedRoute();
    // The scroll position and the selection are read before the entries are replaced and the list
    // is cleared.
    const int32_t top = list->firstVisible;
    const int32_t selected = list->selected;
    // The selection is remembered by slot, because rows move when routes are added or renamed. If
    // row 2 holds slot 7 and a new route sorts ahead of it, slot 7 is found again in row 3. A
    // pending slot wins over the selected one.
    const uint16_t wanted = mPending ? mPendingSlot
                            : (selected >= 0 && selected < static_cast<int32_t>(mEntries.size()))
                                ? mEntries[static_cast<size_t>(selected)].slot
                                : kNewRouteSlot;
    mEntries = ReadRouteList();
    mCount = static_cast<int16_t>(mEntries.size());
    list->Clear();
    list->enabled = mCount != 0 ? 1 : 0;
    if (mCount > 0) {
        (void)list->AddColumn(0, 0, 239, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 240, 409, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(1, 410, 440, 12, nullptr, nullptr, 0);
        for (int32_t i = 0; i < mCount; ++i) {
            const tRouteListEntry& e = mEntries[static_cast<size_t>(i)];
            list->AddTextCell(0, e.name, 1);
            list->AddTextCell(1, RouteLegsText(e.pointCount, language), 1);
            // With no route followed, -1 becomes 0xFFFF, which equals no slot from 0 up, so no row
            // gets the mark.
            list->AddIconCell(2, 0, e.slot == static_cast<uint16_t>(mFollowed) ? kFollowedSymbol : kNoSymbol);
        }
        // If the wanted slot is gone, the old row number is used. After deleting row 4 of rows 0
        // to 4, PlaceListRows brings it down to 3.
        int32_t row = selected;
        for (int32_t i = 0; i < mCount; ++i) {
            if (mEntries[static_cast<size_t>(i)].slot == wanted) row = i;
        }
        PlaceListRows(*list, top, row, mCount);
    } else {
        ShowEmptyList(*this, *list, kList, 440, LanguageText(&kNoRoutes, language));
    }
    // Dropped even if the slot was not found, so that an old request cannot move a later
    // selection.
    mPending = false;
    RequestRepaint();
}

void tRouteListPage::OnUpKey(uint8_t pressed)
{
    if (!ListPageUpKey(*this, kList, pressed)) tWindow::OnUpKey(pressed);
}

void tRouteListPage::OnDownKey(uint8_t pressed)
{
    if (!ListPageDownKey(*this, kList, pressed)) tWindow::OnDownKey(pressed);
}

void tRouteListPage::OnControlClicked(int16_t index)
{
    if (index == kNewRoute) {
        OpenEditRoute(tSharedRef<tWindow>(this), kNewRouteSlot);
    } else if (index == kDeleteAll) {
        AskPageQuestion(tSharedRef<tWindow>(this), kDeleteAllQuestion);
    }
}

void tRouteListPage::OnEditChoice(int16_t index)
{
    const tTableList* list = List();
    // Without routes the list holds one line of text with no entry behind it.
    if (index != kList || list == nullptr || mCount == 0) return;
    if (list->selected < 0 || list->selected >= mCount) return;
    OpenEditRoute(tSharedRef<tWindow>(this), mEntries[static_cast<size_t>(list->selected)].slot);
}

void tRouteListPage::OnChildResult(int16_t result)
{
    if (result != 1) return;
    DeleteAllRoutesAndTheirPoints();
}

tSharedRef<tWindow> MakeRouteListPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tRouteListPage>::New(args));
}
