// The Edit Waypoint page (1/2007): name, position in the user's format or
// grid, altitude and symbol of one waypoint; also makes a new waypoint, from
// scratch or from a record the New, Average or Project Waypoint pages
// prepared. EXIT checks the position and saves; a new waypoint's
// information pop-up then opens.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"
#include "userdata/user_records.h"

// Entry states of the position and altitude.
enum eWaypointEntry : int32_t {
    kEntryChanged = 0,
    kEntryUnchanged = 1,
    kEntryIncomplete = 2,
    kEntryInvalid = 3,
};

// What the page checks at each position or altitude edit. texts are the
// three position parts in the context's format; southern is the UTM
// hemisphere choice; altitudeShown is the number in the altitude unit.
// With hadPosition, a position equal to shown and the altitude shown
// unchanged give kEntryUnchanged and leave record as it is; a valid change
// is written into record (position, altitude in whole feet) and gives
// kEntryChanged.
struct tWaypointEntryTexts {
    tString texts[3];
    bool southern = false;
    int32_t altitudeShown = 0;
};
[[nodiscard]] int32_t ValidateWaypointEntry(const tPositionFormatContext& context, const tWaypointEntryTexts& entry,
                                            int32_t altitudeUnit, bool hadPosition,
                                            const tMercatorPoint& shownPosition, tWaypointRecord& record);

// Opens the page over opener for a stored waypoint (0xFFFF: a new one
// without position), or for a new waypoint from a prepared record.
void OpenEditWaypoint(tWindow& opener, uint16_t slot, const tPageOpenArgs& args);
void OpenEditWaypointFrom(tWindow& opener, const tWaypointRecord& record, const tPageOpenArgs& args);

class tEditWaypointPage : public tWindow {
public:
    tEditWaypointPage(const tSharedRef<tWindow>& opener, uint16_t slot, const tWaypointRecord* prepared,
                      const tPageOpenArgs& args);
    ~tEditWaypointPage() override;

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnDownKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;

    // The Select Symbol page's answer (under the page's mutex): the symbol
    // becomes the waypoint's and the default of new waypoints.
    static void OnSymbolChosen(tWindow& requester, int32_t symbol);

    enum eControl : int16_t {
        kName = 0,
        kZone = 1,
        kAltitude = 2,
        kEasting = 3,
        kNorthing = 4,
        kHemisphere = 5,
        kChooseSymbol = 6,
        kTitle = 7,
    };
    static constexpr int16_t kControlCount = 8;

    uint16_t waypointSlot = 0xFFFF;
    bool hasRecord = false;
    tWaypointRecord waypoint;
    tMercatorPoint shownPosition;
    tCoordinateSettings coordinates;
    tUnitSettings units{};
    tPositionFormatContext positionFormat;
    int32_t entryState = kEntryIncomplete;
    tPageOpenArgs openArgs;
    // Set while the incomplete or invalid question is open.
    bool asking = false;

private:
    void Validate();
    void Save();

    tPageControls<kControlCount> mControls;
};
