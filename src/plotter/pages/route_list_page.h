// "Routes": every saved route by name with its number of points and the
// mark of the route being followed; the way to a new route, editing one and
// deleting all routes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tTableList;

inline constexpr tPageId kRouteListPageId{1, 2010};

struct tRouteListEntry {
    uint16_t slot = 0;
    tString name;
    int16_t pointCount = 0;
};

// The store's routes in display order (digit-aware by name).
[[nodiscard]] std::vector<tRouteListEntry> ReadRouteList();
// "1 Leg", "0 Legs", "2 Legs" (the stored point count).
[[nodiscard]] tString RouteLegsText(int32_t count, int32_t language);
// Deletes every route and the waypoints that go with routes (every one that
// is not a user waypoint); a followed route stops.
void DeleteAllRoutesAndTheirPoints();

class tRouteListPage : public tWindow {
public:
    enum : int16_t { kNewRoute = 0, kList = 1, kDeleteAll = 2, kTitle = 3, kControlCount = 4 };

    explicit tRouteListPage(const tPageArgs& args);

    // Sets the pending selection (run by the route editor under this page's
    // window mutex); the next refill selects that route.
    void SelectRoute(uint16_t slot);

    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void Update() override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void OnBroadcast(int32_t event) override;

    [[nodiscard]] tTableList* List() const;
    [[nodiscard]] const std::vector<tRouteListEntry>& Entries() const { return mEntries; }
    [[nodiscard]] int16_t Followed() const { return mFollowed; }

private:
    void Refill();

    tPageControls<kControlCount> mControls;
    int32_t mEvents[1] = {};
    std::vector<tRouteListEntry> mEntries;
    int16_t mCount = 0;
    int16_t mFollowed = -1;
    bool mPending = false;
    uint16_t mPendingSlot = 0xFFFF;
};

[[nodiscard]] tSharedRef<tWindow> MakeRouteListPage(const tPageArgs& args);
