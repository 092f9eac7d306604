// What the route and trail pages share: the store's refusals ("Error", no
// buttons), the yes/no questions ("Warning"), notices, and the arrow keys of
// the list pages.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/controls/control.h"
#include "ui/framework/language_text.h"

class tWindow;

// What a store status refused to make.
enum class eStoreObject : int32_t { kRoute, kTrail, kWaypoint };

// The store's "no more room" statuses as the pages read them.
inline constexpr int32_t kRefusedOutOfSpace = 2;
inline constexpr int32_t kRefusedNoMore = 3;

extern const tLanguageText kOutOfStorageText;
extern const tLanguageText kNoMoreRoutesText;
extern const tLanguageText kNoMoreTrailsText;
// kNoMoreWaypointsText: the map page's (map_page_texts.h).

// The text a refused status gives (empty for 0 and unknown statuses):
// status 2 out of storage, status 3 the object's limit.
[[nodiscard]] tString StoreRefusalText(int32_t status, eStoreObject object, int32_t language);
// Shows the refusal of status over opener (nothing for an empty text);
// true when a message was shown.
bool ShowStoreRefusal(const tSharedRef<tWindow>& opener, int32_t status, eStoreObject object);
void ShowPageError(const tSharedRef<tWindow>& opener, const tString& text);
// "Error" with text and the buttons "Change" (result 1) and "Cancel"
// (result 2) over an entry page that stays open for correction.
void ShowEntryError(tWindow& page, const tString& text);
// "Warning" with text and the buttons "Yes" (1) and "No" (2).
void AskPageQuestion(const tSharedRef<tWindow>& opener, const tLanguageText& text);
// A message without buttons (title as given).
void ShowPageNotice(const tSharedRef<tWindow>& opener, const tString& title, const tString& text);

// The list pages' arrow keys (list at control index list): UP on row 0 of
// the list in its edit mode acts as EXIT pressed and released; DOWN onto the
// list when it is not in edit mode acts as ENTER pressed and released. False
// when the key is left to the window's default handling.
bool ListPageUpKey(tWindow& page, int16_t list, uint8_t pressed);
bool ListPageDownKey(tWindow& page, int16_t list, uint8_t pressed);
// ENTER pressed and released on the focused control (the list enters its
// edit mode).
void PressEnter(tWindow& page);

// The route of a trail, from the search front end's trail-point result
// (read under the core mutex): closes the "Working..." message, makes a
// route named name and a new unnamed route point (kind 1) per result point,
// in order (last point first when reversed), numbers the points and saves
// the route. The first refusal of
// the store is shown over opener and undoes everything made: nothing is
// left half built. The route slot, or -1.
int16_t BuildRouteFromTrailResult(const tSharedRef<tWindow>& opener, const tString& name, bool reversed);
// Opens the route editor for route (0xFFFF: a new route) over opener.
void OpenEditRoute(const tSharedRef<tWindow>& opener, uint16_t route);
// The creation time of waypoints the pages make (seconds since 2000).
[[nodiscard]] int32_t RouteCreationTime();
// The local date and time the route pages show arrival times from (seconds
// since 2000).
[[nodiscard]] int64_t RouteClockNow();
// Deletes route with the points that go with it: the follower lets go of the
// route, and every point that is not a user waypoint (kind 1 or 2) is
// deleted unless another route still uses it.
void DeleteRouteWithItsPoints(int16_t route);

// The route being followed: its slot, or -1 when no route is followed.
// (Navigation on, in route mode.)
[[nodiscard]] int16_t FollowedRoute();

class tTableList;
// Scrolls list to top and selects row, both held to 0..count-1.
void PlaceListRows(tTableList& list, int32_t top, int32_t row, int32_t count);
// The one-row list of an empty store: text in one column 0..right, the list
// made inactive and its edit mode left when it has the focus.
void ShowEmptyList(tWindow& page, tTableList& list, int16_t listIndex, int16_t right, const tString& text);

// What the navigation follower is told when a route changes under it (one
// place, so the follower's own names are used here only).
void NotifyRoutePointInserted(int16_t route, int16_t index);
void NotifyRoutePointRemoved(int16_t route, int16_t index);
void NotifyRouteReversed(int16_t route);
void NotifyRouteDeleted(int16_t route);
void NotifyWaypointDeleted(int16_t slot);

// "1 Leg" / "2 Legs": the count, a blank and the noun in the form the
// language's plural rule gives the count (PluralForm).
[[nodiscard]] tString CountText(int32_t count, const tCountedNoun& noun, int32_t language);

// The control as its class, or null: entry fields by T::kKind, check boxes
// (radio buttons included), list boxes and table lists.
template <class T>
[[nodiscard]] T* FieldAt(tControl* c)
{
    return c != nullptr && c->ClassKind() == T::kKind ? static_cast<T*>(c) : nullptr;
}
class tCheckBox;
class tListBox;
[[nodiscard]] tCheckBox* CheckBoxAt(tControl* c);
[[nodiscard]] tListBox* ListBoxAt(tControl* c);
[[nodiscard]] tTableList* TableListAt(tControl* c);

// Map view entry 0 goes into a map mode: the view as it stands is kept in
// the saved fields (SaveViewForMode, before the caller changes it), then
// the current page is named for the return, the entry stored (auto zoom
// off) and the map page shown with every pop-up's value 0.
struct tMapView;
void SaveViewForMode(tMapView& view);
void ShowMapInMode(tMapView& view);
