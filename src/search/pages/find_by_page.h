// "Find By" (1/2037): the small pop-up over "Find..." that asks how to
// search the chosen target, the user's waypoints or one map category
// (optionally one subcategory): by name, or nearest to the boat (to the map
// cursor while it is shown). Either choice closes this page and "Find..."
// and opens the Find By Name or Find By Nearest page with the requester's
// open arguments.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"

inline constexpr tPageId kFindByPageId{1, 2037};

// True when the store holds a user waypoint (kind 0; waypoints made from a
// found map feature or generated route points do not count).
[[nodiscard]] bool UserWaypointSaved();

// The page-table maker: Find By over the user's waypoints.
[[nodiscard]] tSharedRef<tWindow> MakeFindByPage(const tPageArgs& args);

class tFindByPage : public tWindow {
public:
    enum : int16_t { kName = 0, kNearest = 1, kControlCount = 2, kRecordCount = 3 };

    tFindByPage(const tSharedRef<tWindow>& opener, bool waypointsMode, const tString& category,
                const tString& subcategory, bool hasSubcategory, const tPageOpenArgs& args);
    // Opened by its page number (the menu's "My Waypoints"): the user's
    // waypoints, with the default open arguments; no page behind it.
    explicit tFindByPage(const tPageArgs& args);

    void SetUp() override;
    // The waypoint check: in waypoints mode without a user waypoint the
    // page says so and closes.
    void Update() override;
    void OnControlClicked(int16_t index) override;

    [[nodiscard]] bool WaypointsMode() const { return mWaypointsMode != 0; }
    [[nodiscard]] const tString& Category() const { return mCategory; }
    [[nodiscard]] const tString& Subcategory() const { return mSubcategory; }
    [[nodiscard]] bool HasSubcategory() const { return mHasSubcategory != 0; }

private:
    // Closes this page and the page that opened it.
    void CloseBoth();

    // One slot per record of the page definition, the title's included.
    tPageControls<kRecordCount> mControls;
    uint8_t mWaypointsMode = 0;
    tString mCategory;
    tString mSubcategory;
    uint8_t mHasSubcategory = 0;
    tPageOpenArgs mOpenArgs;
};
