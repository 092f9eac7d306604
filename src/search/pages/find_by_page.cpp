/*
 * Asks how to search and hands the target it was given to the page that does the searching. The
 * target comes from the opener's arguments or, when the page is made by its number, is the user's
 * waypoints with everything else at its default. Update turns away a waypoint search that has
 * nothing to find. A click closes this page and its opener first, then copies the stored target
 * into the argument record of the next page.
 */
#include "search/pages/find_by_page.h"

#include "faces/event_core.h"
#include "plotter/pages/waypoint_info_page.h"
#include "search/pages/find_pages.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{225, 145};
constexpr int32_t kUserWaypointKind = 0;

constexpr tLanguageText kTitle = {{"Find By"}};
constexpr tLanguageText kName = {{"Name"}};
constexpr tLanguageText kNameHelp = {{"Find waypoints by name."}};
constexpr tLanguageText kNearest = {{"Nearest"}};
constexpr tLanguageText kNearestHelp = {
    {"Find the waypoints nearest to your current position.  If the map cursor is active, find waypoints nearest to "
     "the cursor position."}};
constexpr tLanguageText kNoUserWaypoints = {{"There are no user waypoints saved."}};

using P = tFindByPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kName, 0, 1, 0, 0, 0, 12, 0, 24, 40, 177, 33, &kName, &kNameHelp},
    {kControlPushButton, P::kNearest, 0, 1, 1, 1, 0, 12, 0, 24, 88, 177, 33, &kNearest, &kNearestHelp},
    {kControlTitleRecord, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);
// mControls has kRecordCount slots, so a row added to the table without changing the enum stops
// the build here.
static_assert(kDefinition.count == P::kRecordCount);

}  // namespace

bool UserWaypointSaved()
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWaypointCount(count);
    // n counts in the store's own order and is turned into a slot number before the read. An entry
    // that fails either step is passed over, so it does not hide a later waypoint. Kinds 2, 0 give
    // true at the second entry; kinds 2, 2 or no entries give false.
    for (int16_t n = 0; n < count; ++n) {
        int16_t slot = 0;
        tWaypointRecord waypoint;
        if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind == kUserWaypointKind) return true;
    }
    return false;
}

void OpenFindByPage(tWindow& opener, bool waypointsMode, const tString& category, const tString& subcategory,
                    bool hasSubcategory, const tPageOpenArgs& args)
{
    auto page = tSharedRef<tFindByPage>::New(tSharedRef<tWindow>(&opener), waypointsMode, category, subcategory,
                                             hasSubcategory, args);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

tFindByPage::tFindByPage(const tSharedRef<tWindow>& opener, bool waypointsMode, const tString& category,
                         const tString& subcategory, bool hasSubcategory, const tPageOpenArgs& args)
    : tWindow(opener, kFindByPageId, tScreenPoint{0, 0}, kPageSize, 1),
      mWaypointsMode(waypointsMode ? 1 : 0),
      mCategory(category),
      mSubcategory(subcategory),
      mHasSubcategory(hasSubcategory ? 1 : 0),
      mOpenArgs(args)
{
}

tFindByPage::tFindByPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, kPageSize, 1),
      mWaypointsMode(1)
{
}

tSharedRef<tWindow> MakeFindByPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tFindByPage>::New(args));
}

void tFindByPage::SetUp()
{
    mControls.Build(*this, kDefinition.count, kDefinition);
}

void tFindByPage::Update()
{
    // The bound is kControlCount (2), not kRecordCount (3): the last slot belongs to the title,
    // which is no button.
    for (int16_t i = 0; i < kControlCount; ++i) {
        if (tControl* c = ControlAt(i)) c->enabled = 1;
    }
    // A map category search leaves here without reading the store.
    if (mWaypointsMode == 0 || UserWaypointSaved()) return;
    ShowWaypointError(*this, kNoUserWaypoints);
    Close();
}

void tFindByPage::CloseBoth()
{
    Close();
    // A page made by its number has no opener, hence the test.
    if (opener) opener->CloseLocked();
}

void tFindByPage::OnControlClicked(int16_t index)
{
    if (index == kName) {
        CloseBoth();
        tFindByNameArgs args;
        args.source = mWaypointsMode != 0 ? FindUserWaypoints : FindMapNames;
        args.kind = 0;
        args.category = mCategory;
        args.subcategory = mSubcategory;
        args.useSubcategory = mHasSubcategory;
        args.open = mOpenArgs;
        OpenFindByNamePage(*this, args);
    } else if (index == kNearest) {
        CloseBoth();
        tFindByNearestArgs args;
        args.searchOption = 0;
        // Read without the event generator's lock: a momentary value will do
        // for choosing where the search starts.
        args.fromPresentPosition = CoreCursorShown() ? 0 : 1;
        // 1 for the user's waypoints, 0 for a map category. The category fields are filled in both
        // modes.
        args.userData = mWaypointsMode;
        args.recent = 0;
        args.kind = 0;
        args.category = mCategory;
        args.subcategory = mSubcategory;
        args.useSubcategory = mHasSubcategory;
        args.byName = 0;
        args.loadLastName = 1;
        args.open = mOpenArgs;
        args.closeOpener = 0;
        OpenFindByNearestPage(*this, args);
    }
}
