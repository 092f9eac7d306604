// The waypoint information pop-up (page 1/2040): one stored waypoint, map
// feature or recent find in full, with its distance and bearing from the
// boat, and the actions Go To, Find On Map, Edit and Delete (Remove for a
// recent find). An opener may put its own action on the first button; the
// chosen item then goes back to it through the callbacks of its open
// arguments.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/time_settings.h"
#include "foundation/unit_settings.h"
#include "maps/database/database_client.h"
#include "ui/framework/language_text.h"
#include "position/geodesy/coordinate_settings.h"
#include "foundation/map_coordinates.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"
#include "userdata/user_records.h"

// Opens the pop-up over opener for a stored waypoint (isStoredWaypoint,
// waypointSlot) or a map feature; closeOpener makes Go To close the windows
// behind it too. The first form offers the plain actions.
void OpenWaypointInfo(tWindow& opener, bool isStoredWaypoint, uint16_t waypointSlot, const tCountedHandle& feature,
                      bool isRecentDestination, bool closeOpener);
void OpenPoiInfo(tWindow& opener, bool isStoredWaypoint, uint16_t waypointSlot, const tCountedHandle& feature,
                 bool isRecentDestination, const tPageOpenArgs& args, bool closeOpener);

// A map feature that has a page of its own instead of the pop-up: a tide
// station opens its tide page, a current station its current page, over
// opener. False, with nothing opened, for any other feature. Both openers
// above try it first, so the map cursor, the find pages and Selected Item
// open a station the same way.
bool OpenStationPage(tWindow& opener, const tCountedHandle& feature);
// The same for a feature whose kind is already known (a selected map item
// names its kind).
bool OpenStationPageOfKind(tWindow& opener, int32_t kind, const tCountedHandle& feature);

// Makes a waypoint page T as a child of opener and hands it to the
// GroupManager.
template <class T, class... tArgs>
void OpenWaypointPage(tWindow& opener, const tArgs&... args)
{
    auto page = tSharedRef<T>::New(tSharedRef<tWindow>(&opener), args...);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

// The arguments of a chooser asked for by page: the pop-up's first button
// becomes the action (label, help in the page's language), whose chosen
// item's position and name go to chosen(page, ...).
[[nodiscard]] tPageOpenArgs PositionChooserArgs(tWindow& page, const tLanguageText& label, const tLanguageText& help,
                                                void (*chosen)(tWindow&, const tMercatorPoint&, const tString&));

// How a chooser's answer reaches the page that asked: when opener is a T,
// answer(page) runs under the page's window mutex.
template <class T, class F>
void AnswerChooser(tWindow& opener, F answer)
{
    auto* page = dynamic_cast<T*>(&opener);
    if (page == nullptr) return;
    if (page->mutex == nullptr) {
        answer(*page);
        return;
    }
    tMutexGuard guard(*page->mutex);
    answer(*page);
}

// Shows an error message titled "Error" over page, without buttons.
void ShowWaypointError(tWindow& page, const tLanguageText& text);

// The address line of a place: the third detail text and a line break first
// when withDetail; the street, or for the USA without one the county and "
// County"; ", " and the city; ", " and the country; a blank and the postal
// code (each part only when not empty). Appended to out.
void FormatPlaceAddress(tString& out, const tPlaceRecord& place, bool withDetail);

// The parts of a place record the pop-up shows (the map database's place
// texts are city, county, country and postal code; then the street).
struct tPlaceAddress {
    tString street, county, city, country, postalCode;
    tString detail[3];  // first, second, third detail text
    uint16_t flags = 0;  // bit 0: show the first detail text plainly
};
[[nodiscard]] tPlaceAddress PlaceAddressOf(const tPlaceRecord& place);

// The distance text (user's distance unit, two decimals by magnitude) and
// the bearing text (whole degrees, "true" or "mag") from `from` to `to`,
// their unit names in the language slot. magneticVariation (radians, east
// positive) is used when magnetic.
void DistanceBearingTexts(const tLatLon& from, const tLatLon& to, int32_t distanceUnit, bool magnetic,
                          double magneticVariation, int32_t language, tString& distance, tString& bearing);

class tWaypointInfoPage : public tWindow {
public:
    tWaypointInfoPage(const tSharedRef<tWindow>& opener, bool isStoredWaypoint, uint16_t waypointSlot,
                      const tCountedHandle& feature, bool isRecentDestination, const tPageOpenArgs& args,
                      bool closeOpener);
    ~tWaypointInfoPage() override;

    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void Update() override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void OnBroadcast(int32_t event) override;

    enum eControl : int16_t {
        kGoTo = 0,
        kFindOnMap = 1,
        kEdit = 2,
        kDelete = 3,
        kTitle = 4,
        kInformation = 5,
        kRunways = 6,
        kServices = 7,
    };
    static constexpr int16_t kControlCount = 8;

    bool isStoredWaypoint = false;
    uint16_t waypointSlot = 0xFFFF;
    tCountedHandle feature;
    tPageOpenArgs openArgs;
    tWaypointRecord waypoint;
    tPlaceRecord place;
    tString distanceText;
    tString bearingText;
    tDateTimeFormat dateTimeFormat;
    tUnitSettings units{};
    tPositionFormatContext positionFormat;
    bool closeOpener = false;
    bool isRecentDestination = false;
    uint32_t lastRebuildTick = 0;
    // Set while the delete question is open: only its answer acts.
    bool askingDelete = false;

private:
    void Hide(int16_t index);
    void AddPosition(const tMercatorPoint& position, int32_t bitmapSet, int32_t symbol);
    void AddDistanceBearing(const tMercatorPoint& position);
    void ChooseWithAction();
    void FindOnMap();
    void AskDelete();
    void Delete();
    [[nodiscard]] tString ItemName() const;
    [[nodiscard]] tMercatorPoint ItemPosition() const;

    tPageControls<kControlCount> mControls;
};
