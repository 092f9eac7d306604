/*
 * Shows one stored waypoint or one map item, with its distance and bearing from the boat, and lets
 * the user go to it, find it on the map, edit it or delete it. OpenPoiInfo sends tide and current
 * stations to pages of their own. Fill decides which buttons are visible and where the focus
 * starts; Update rebuilds the whole text, again on waypoint changes and navigation updates.
 * isStoredWaypoint selects whether waypoint or place holds the data. Deleting takes two steps:
 * AskDelete puts the question and OnChildResult acts on the answer.
 */
#include "plotter/pages/waypoint_info_page.h"

#include <cmath>

#include "dataitems/data_item_units.h"
#include "dataitems/pages/overlay_edit.h"
#include "events/event_generator.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/bearing_text.h"
#include "foundation/group_manager_requests.h"
#include "foundation/number_text.h"
#include "userdata/map_settings.h"
#include "maps/query/map_features.h"
#include "plotter/plotter.h"
#include "plotter/pages/current_station_page.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/tide_station_page.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/route_numbering.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/magnetic_model.h"
#include "position/geodesy/position_text.h"
#include "position/navigation/nav_geometry.h"
#include "search/recent_finds.h"
#include "search/route_legs.h"
#include "ui/controls/text_view.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageId kInfoPageId{kPageGroupMenu, 2040};
constexpr tPageSize kInfoPageSize{640, 480};
constexpr int32_t kEventWaypointsChangedId = 37;
constexpr int32_t kEventNavigation = 10;
constexpr int32_t kInfoEvents[2] = {kEventWaypointsChangedId, kEventNavigation};
constexpr int32_t kTextFont = 12;
constexpr int32_t kPositionFont = 29;
constexpr int16_t kLineHeight = 25;
constexpr int16_t kSymbolX = 230;
constexpr int16_t kValueX = 120;
constexpr int32_t kMapItemSymbol = 10042;
constexpr double kFindRangeLimit = 2000.0;
constexpr int32_t kFullMapLayout = 3;
constexpr int16_t kAnswerYes = 1;

constexpr tLanguageText kTitleText = {{"Waypoint Information"}};
constexpr tLanguageText kGoToText = {{"Go To Waypoint"}};
constexpr tLanguageText kGoToHelp = {{"Navigate to this waypoint."}};
constexpr tLanguageText kFindText = {{"Find On Map"}};
constexpr tLanguageText kFindHelp = {{"Find this waypoint on the map."}};
constexpr tLanguageText kEditText = {{"Edit Waypoint"}};
constexpr tLanguageText kEditHelp = {{"Edit this waypoint's name, position, or symbol."}};
constexpr tLanguageText kDeleteText = {{"Delete Waypoint"}};
constexpr tLanguageText kDeleteHelp = {{"Delete this waypoint from storage."}};
constexpr tLanguageText kEmptyText = {{""}};
constexpr tLanguageText kRunwaysText = {{"Runways"}};
constexpr tLanguageText kServicesText = {{"Services"}};
constexpr tLanguageText kRemoveText = {{"Remove"}};
constexpr tLanguageText kDataNotFound = {{"(Data not found)"}};
constexpr tLanguageText kAltitudeText = {{"Altitude"}};
constexpr tLanguageText kElevationText = {{"Elevation"}};
constexpr float kNoElevation = -10000.0f;
constexpr tLanguageText kDistanceText = {{"Distance"}};
constexpr tLanguageText kBearingText = {{"Bearing"}};
constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kDeleteInRoute = {{"Waypoint exists in a route. Delete this waypoint?"}};
constexpr tLanguageText kDeleteQuestion = {{"Delete this waypoint?"}};
// English only.
constexpr char kRemoveRecent[] = "Are you sure you want to remove this recent destination?";
constexpr char kUsa[] = "USA";
constexpr char kCountyWord[] = " County";

using P = tWaypointInfoPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kGoTo, 0, 1, 5, 0, 0, 12, 0, 424, 32, 201, 33, &kGoToText, &kGoToHelp},
    {kControlPushButton, P::kFindOnMap, 0, 2, 5, 1, 0, 12, 0, 424, 88, 201, 33, &kFindText, &kFindHelp},
    {kControlPushButton, P::kEdit, 1, 3, 5, 2, 0, 12, 0, 424, 144, 201, 33, &kEditText, &kEditHelp},
    {kControlPushButton, P::kDelete, 2, 6, 5, 3, 0, 12, 0, 424, 200, 201, 33, &kDeleteText, &kDeleteHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlTextView, P::kInformation, 5, 5, 5, 0, 1, 12, 0, 8, 28, 393, 440, &kEmptyText, nullptr},
    {kControlPushButton, P::kRunways, 3, 7, 5, 6, 0, 12, 0, 424, 144, 201, 33, &kRunwaysText, &kDeleteHelp},
    {kControlPushButton, P::kServices, 6, 7, 5, 7, 0, 12, 0, 424, 200, 201, 33, &kServicesText, &kDeleteHelp},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// A label, the separator, the height (whole feet) in the altitude unit and
// the unit's name.
tString HeightLine(const tLanguageText& label, const char* separator, int32_t feet, int32_t unit, int32_t language)
{
    tString line = LanguageText(&label, language);
    line.Append(tString(separator));
    line.AppendInt(AltitudeToUnit(feet, unit));
    line.Append(tString(" "));
    line.Append(UnitName(kUnitsAltitude, unit, language));
    return line;
}

}  // namespace

namespace {

// An empty part adds neither text nor separator, and no separator is put at the start: "Mill Town"
// added to an empty text gives "Mill Town", and added to "Elm St" gives "Elm St, Mill Town".
void AppendPart(tString& out, const char* separator, const tString& part)
{
    if (part.IsEmpty()) return;
    if (!out.IsEmpty()) out.Append(tString(separator));
    out.Append(part);
}

}  // namespace

// Gives the numbered texts of a place record the names the address code uses. The first two
// details are crossed over: detail[0] comes from furtherTexts[1] and detail[1] from
// furtherTexts[0]. Only the low 16 bits of word are kept; Update tests bit 0 of them.
tPlaceAddress PlaceAddressOf(const tPlaceRecord& place)
{
    tPlaceAddress a;
    a.city = place.texts[0];
    a.county = place.texts[1];
    a.country = place.texts[2];
    a.postalCode = place.texts[3];
    a.street = place.texts[4];
    a.detail[0] = place.furtherTexts[1];
    a.detail[1] = place.furtherTexts[0];
    a.detail[2] = place.furtherTexts[2];
    a.flags = static_cast<uint16_t>(place.word);
    return a;
}

// Builds the address on one line, after a line with detail[2] if withDetail is set. Without it out
// has to be empty on entry, because the street is appended. With no street, county "Lake", city
// "Mill Town", country "USA" and postal code "12345" the result is then "Lake County, Mill Town,
// USA 12345".
void FormatPlaceAddress(tString& out, const tPlaceRecord& place, bool withDetail)
{
    const tPlaceAddress a = PlaceAddressOf(place);
    if (withDetail) {
        out = a.detail[2];
        out.Append(tString("\n"));
    }
    out.Append(a.street);
    if (a.country == tString(kUsa) && out.IsEmpty() && !a.county.IsEmpty()) {
        out = a.county;
        out.Append(tString(kCountyWord));
    }
    AppendPart(out, ", ", a.city);
    if (!a.country.IsEmpty()) {
        if (!out.IsEmpty()) out.Append(tString(", "));
        out.Append(a.country);
    }
    AppendPart(out, " ", a.postalCode);
}

// The angles here are in radians, and the bearing is the one at from, looking towards to.
// magneticVariation is used only when magnetic is set.
void DistanceBearingTexts(const tLatLon& from, const tLatLon& to, int32_t distanceUnit, bool magnetic,
                          double magneticVariation, int32_t language, tString& distance, tString& bearing)
{
    const double nm = GreatCircleDistance(from.latitude, from.longitude, to.latitude, to.longitude);
    const double dlon = to.longitude - from.longitude;
    double angle = BearingFromTrig(std::sin(from.latitude), std::cos(from.latitude), std::sin(to.latitude),
                                   std::cos(to.latitude), std::sin(dlon), std::cos(dlon));
    if (magnetic) angle -= magneticVariation;
    constexpr double kTurn = 2.0 * 3.14159265358979323846;
    // fmod keeps the sign of its argument, so a negative angle needs one turn added. A true
    // bearing of 0.1 with a variation of 0.3 gives -0.2 and ends as about 6.083.
    angle = std::fmod(angle, kTurn);
    if (angle < 0.0) angle += kTurn;
    // A unit outside 0 to 2 falls back to 0 before it is used, so the factor and the printed unit
    // name agree.
    const int32_t unit = distanceUnit >= 0 && distanceUnit <= 2 ? distanceUnit : 0;
    distance = FormatNumberByMagnitude(nm * DistanceFactor(unit), 4, 2);
    distance.Append(tString(" "));
    distance.Append(UnitName(kUnitsDistance, unit, language));
    tString suffix(" ");
    suffix.Append(UnitName(kUnitsReference, magnetic ? 1 : 0, language));
    bearing.Clear();
    (void)BearingText(bearing, angle, 0, suffix);
}

void ShowWaypointError(tWindow& page, const tLanguageText& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kErrorTitleText, page.language),
                               LanguageText(&text, page.language), kIconError, 0, 1, 0, tString(), tString(),
                               tString(), tString(), 0);
}

void OpenWaypointInfo(tWindow& opener, bool isStoredWaypoint, uint16_t waypointSlot, const tCountedHandle& feature,
                      bool isRecentDestination, bool closeOpener)
{
    OpenPoiInfo(opener, isStoredWaypoint, waypointSlot, feature, isRecentDestination, tPageOpenArgs{}, closeOpener);
}

// Only map items are checked for being a station; a stored waypoint skips the lookup. A station
// page receives just the opener and the feature, and the other arguments go to the information
// page alone.
void OpenPoiInfo(tWindow& opener, bool isStoredWaypoint, uint16_t waypointSlot, const tCountedHandle& feature,
                 bool isRecentDestination, const tPageOpenArgs& args, bool closeOpener)
{
    if (!isStoredWaypoint && OpenStationPage(opener, feature)) return;
    OpenWaypointPage<tWaypointInfoPage>(opener, isStoredWaypoint, waypointSlot, feature, isRecentDestination, args,
                                        closeOpener);
}

// A failed lookup counts as no station. The information page then opens, and its Update closes it
// if the kind still cannot be read.
bool OpenStationPage(tWindow& opener, const tCountedHandle& feature)
{
    int32_t kind = 0;
    if (DatabaseGetFeatureKind(feature, kind) != 0) return false;
    return OpenStationPageOfKind(opener, kind, feature);
}

bool OpenStationPageOfKind(tWindow& opener, int32_t kind, const tCountedHandle& feature)
{
    if (kind == kFeatureTideStation) {
        OpenWaypointPage<tTideStationPage>(opener, feature);
        return true;
    }
    if (kind == kFeatureCurrentStation) {
        OpenWaypointPage<tCurrentStationPage>(opener, feature);
        return true;
    }
    return false;
}

// Prepares the arguments for a page that lets the user pick a position. customAction makes Fill
// relabel the Go To button and OnControlClicked call ChooseWithAction, which hands the item's
// position and name to chosen, with page as the first argument. The shared reference in
// args.opener serves that call.
tPageOpenArgs PositionChooserArgs(tWindow& page, const tLanguageText& label, const tLanguageText& help,
                                  void (*chosen)(tWindow&, const tMercatorPoint&, const tString&))
{
    tPageOpenArgs args;
    args.customAction = 1;
    args.actionLabel = LanguageText(&label, page.language);
    args.actionHelp = LanguageText(&help, page.language);
    args.onPositionChosen = chosen;
    args.opener = tSharedRef<tWindow>(&page);
    return args;
}

tWaypointInfoPage::tWaypointInfoPage(const tSharedRef<tWindow>& opener, bool stored, uint16_t slot,
                                     const tCountedHandle& item, bool recent, const tPageOpenArgs& args,
                                     bool closeOpenerToo)
    : tWindow(opener, kInfoPageId, tScreenPoint{0, 0}, kInfoPageSize, 0),
      isStoredWaypoint(stored),
      waypointSlot(slot),
      feature(item),
      openArgs(args),
      closeOpener(closeOpenerToo),
      isRecentDestination(recent)
{
    eventList = kInfoEvents;
    eventCount = 2;
}

tWaypointInfoPage::~tWaypointInfoPage() = default;

void tWaypointInfoPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// The focus moves to kEdit without a check that this button is visible; Fill corrects the focus
// when kEdit itself is hidden.
void tWaypointInfoPage::Hide(int16_t index)
{
    if (tControl* c = ControlAt(index)) c->visible = 0;
    if (focusIndex == index) focusIndex = kEdit;
}

void tWaypointInfoPage::Fill()
{
    positionFormat = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    units = LoadUnitSettings();
    dateTimeFormat = LoadDateTimeFormat();
    if (isStoredWaypoint) (void)tDataStorageClient().GetWaypoint(static_cast<int16_t>(waypointSlot), waypoint);
    if (openArgs.customAction != 0) {
        if (tControl* c = ControlAt(kGoTo)) {
            c->SetLabel(openArgs.actionLabel);
            if (tSelectableControl* s = c->AsSelectable()) s->SetHelpText(openArgs.actionHelp);
        }
    }
    focusIndex = kGoTo;
    if (openArgs.enableNavigation == 0) {
        Hide(kGoTo);
        Hide(kFindOnMap);
        focusIndex = kEdit;
    }
    if (isRecentDestination) {
        if (tControl* c = ControlAt(kDelete)) c->SetLabel(LanguageText(&kRemoveText, language));
    }
    // Map items and waypoints not of the user kind cannot be edited. Delete goes too, except for a
    // recent destination, where the button removes the list entry and not the item.
    if (!isStoredWaypoint || waypoint.kind != kWaypointKindUser) {
        Hide(kEdit);
        if (!isRecentDestination) Hide(kDelete);
        if (focusIndex == kEdit) focusIndex = kInformation;
    }
}

// place is filled by Update, so for a map item the name and the position are valid only after an
// Update that got as far as reading the record.
tString tWaypointInfoPage::ItemName() const
{
    return isStoredWaypoint ? waypoint.name : OneLineName(place.name);
}

tMercatorPoint tWaypointInfoPage::ItemPosition() const
{
    return isStoredWaypoint ? waypoint.position : place.position;
}

// Called only from Update, which has checked that the text control exists. The position font stays
// set on return, so whoever adds text next must choose a font again.
void tWaypointInfoPage::AddPosition(const tMercatorPoint& position, int32_t bitmapSet, int32_t symbol)
{
    auto* area = ControlAs<tTextView>(ControlAt(kInformation), kControlTextView);
    tString first;
    tString second;
    (void)FormatPositionTwoLines(positionFormat, MercatorToLatLon(position), first, second);
    area->textFont = kPositionFont;
    area->AddText(first, 0, 0);
    area->AddIcon(bitmapSet, symbol, kSymbolX, 1);
    area->AddText(second, 1, 0);
}

void tWaypointInfoPage::AddDistanceBearing(const tMercatorPoint& position)
{
    auto* area = ControlAs<tTextView>(ControlAt(kInformation), kControlTextView);
    tLatLon boat;
    {
        // The boat's position is copied under the mutex; the block ends the lock before the
        // magnetic model and the text work start.
        tNavigationFollower& follower = tNavigationFollower::The();
        tMutexGuard guard(tEventGenerator::The().Mutex());
        boat = follower.current.position;
    }
    const bool magnetic = UnitChoice(units, kSettingHeading) == 1;
    double variation = 0.0;
    // The variation is taken at the boat and for the present time, because the bearing starts
    // there. Without magnetic headings it stays 0 and the model is not built.
    if (magnetic) {
        tMagneticModel model;
        model.SetTime(WaypointTimeNow());
        (void)model.SetPosition(boat);
        variation = model.Variation();
    }
    DistanceBearingTexts(boat, MercatorToLatLon(position), UnitChoice(units, kSettingDistance), magnetic, variation,
                         language, distanceText, bearingText);
    area->textFont = kTextFont;
    tString label = LanguageText(&kDistanceText, language);
    label.Append(tString(":"));
    area->AddText(label, 0, 0);
    area->AddText(distanceText, 1, kValueX);
    label = LanguageText(&kBearingText, language);
    label.Append(tString(":"));
    area->AddText(label, 0, 0);
    area->AddText(bearingText, 1, kValueX);
}

void tWaypointInfoPage::Update()
{
    lastRebuildTick = tEventGenerator::The().MillisecondClock();
    // Runways and Services have the same places on the page as Edit and Delete (y 144 and 200), so
    // they must stay hidden while those are shown.
    Hide(kRunways);
    Hide(kServices);
    auto* area = ControlAs<tTextView>(ControlAt(kInformation), kControlTextView);
    if (area == nullptr) return;
    // Update runs at each navigation update, and Clear discards the text. The offset is kept and
    // set again once the lines are back, so that the reader's place is not lost.
    const int16_t firstLine = area->GetScrollOffset();
    area->Clear();
    area->lineHeight = kLineHeight;
    area->textFont = kTextFont;
    const tString empty;
    if (isStoredWaypoint) {
        (void)tDataStorageClient().GetWaypoint(static_cast<int16_t>(waypointSlot), waypoint);
        area->AddText(waypoint.name, 1, 0);
        tString part;
        waypoint.GetCommentField(0, part);
        if (!part.IsEmpty() && part.NotEquals(waypoint.name)) area->AddText(part, 1, 0);
        for (int32_t n = 1; n <= 2; ++n) {
            waypoint.GetCommentField(n, part);
            if (!part.IsEmpty()) area->AddText(part, 1, 0);
        }
        area->AddText(empty, 1, 0);
        AddPosition(waypoint.position, 0, waypoint.symbol);
        area->textFont = kTextFont;
        if (waypoint.kind == kWaypointKindMapItem) {
            area->AddText(empty, 1, 0);
            area->AddText(LanguageText(&kDataNotFound, language), 1, 0);
            area->AddText(empty, 1, 0);
        } else {
            const int32_t altitudeUnit = UnitChoice(units, kSettingAltitude);
            if (waypoint.altitude != kNoWaypointAltitude) {
                area->AddText(empty, 1, 0);
                area->AddText(HeightLine(kAltitudeText, ": ", waypoint.altitude, altitudeUnit, language), 1, 0);
            }
            area->AddText(empty, 1, 0);
            tDateTime created;
            created.FromSeconds(waypoint.created);
            tString when = created.FormatDate(language, dateTimeFormat.dateFormat, true);
            when.Append(tString(" "));
            when.Append(created.FormatTime(dateTimeFormat.timeFormat, 0, true));
            area->AddText(when, 1, 0);
            area->AddText(empty, 1, 0);
        }
        AddDistanceBearing(waypoint.position);
    } else {
        int32_t kind = 0;
        // A failed lookup becomes kind 0, which the next test refuses. The page then closes, and
        // the return comes before place is read or shown.
        if (DatabaseGetFeatureKind(feature, kind) != 0) kind = 0;
        if (kind != 1 && kind != 8 && kind != 9) {
            Close();
            return;
        }
        (void)DatabaseGetPlaceRecord(feature, place);
        const tString name = OneLineName(place.name);
        if (kind != 9 && !name.IsEmpty()) area->AddText(name, 1, 0);
        if (kind == 1) {
            const tPlaceAddress a = PlaceAddressOf(place);
            if (!a.detail[0].IsEmpty()) {
                // Bit 0 of the flags decides the form of the first detail: set, it is a plain
                // line, after a blank one if there is a name; clear, it stands in parentheses.
                if ((a.flags & 1u) != 0) {
                    if (!name.IsEmpty()) area->AddText(empty, 1, 0);
                    area->AddText(a.detail[0], 1, 0);
                } else {
                    tString line("(");
                    line.Append(a.detail[0]);
                    line.Append(tString(")"));
                    area->AddText(line, 1, 0);
                }
            }
            if (!a.detail[2].IsEmpty()) area->AddText(a.detail[2], 1, 0);
            if (place.elevation != kNoElevation) {
                // HeightLine takes whole feet, so the elevation is rounded first, halves away from
                // zero: 1234.6 becomes 1235 and -12.5 becomes -13.
                area->AddText(HeightLine(kElevationText, " ", static_cast<int32_t>(std::lround(place.elevation)),
                                         UnitChoice(units, kSettingAltitude), language),
                              1, 0);
            }
            tString address;
            // A street equal to the name has been shown already, so the county takes its place,
            // for "USA" only. Name and street "Elm St", county "Lake", city "Mill Town" and postal
            // code "12345" give "Lake County, Mill Town 12345"; under another name the line is
            // "Elm St, Mill Town 12345".
            if (a.street.IsEmpty() || !a.street.NotEquals(name)) {
                if (a.country == tString(kUsa) && !a.county.IsEmpty()) {
                    address = a.county;
                    address.Append(tString(kCountyWord));
                }
            } else {
                address = a.street;
            }
            AppendPart(address, ", ", a.city);
            if (!(a.country == tString(kUsa))) AppendPart(address, ", ", a.country);
            AppendPart(address, " ", a.postalCode);
            if (!address.IsEmpty()) area->AddText(address, 1, 0);
            if (!a.detail[1].IsEmpty()) area->AddText(a.detail[1], 1, 0);
        }
        area->AddText(empty, 1, 0);
        AddPosition(place.position, place.bitmapSet, place.symbol);
        AddDistanceBearing(place.position);
        if (kind != 1) {
            area->AddText(empty, 1, 0);
            tString address;
            FormatPlaceAddress(address, place, true);
            area->AddText(address, 1, 0);
        }
        area->AddText(empty, 1, 0);
        area->AddText(place.category, 1, 0);
        area->AddText(place.subcategory, 1, 0);
    }
    area->SetScrollOffset(firstLine);
    RequestRepaint();
}

void tWaypointInfoPage::OnBroadcast(int32_t event)
{
    // Every navigation update rebuilds: the distance and bearing follow the
    // boat.
    if (event == kEventWaypointsChangedId || event == kEventNavigation) Update();
}

// With the focus on the text, the key goes to the text control, and a release does nothing. When
// the control refuses the key the invalid tone sounds; refusedToneGiven is cleared after a key
// that worked, so that the next refusal can sound again.
void tWaypointInfoPage::OnUpKey(uint8_t pressed)
{
    if (focusIndex != kInformation) {
        tWindow::OnUpKey(pressed);
        return;
    }
    if (pressed == 0) return;
    auto* area = ControlAs<tTextView>(ControlAt(kInformation), kControlTextView);
    if (area == nullptr || !area->EditKeyUp(pressed)) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    refusedToneGiven = 0;
    RequestRepaint();
}

// Mirrors OnUpKey, with EditKeyDown deciding whether the key is accepted; a change to one of the
// two usually belongs in the other.
void tWaypointInfoPage::OnDownKey(uint8_t pressed)
{
    if (focusIndex != kInformation) {
        tWindow::OnDownKey(pressed);
        return;
    }
    if (pressed == 0) return;
    auto* area = ControlAs<tTextView>(ControlAt(kInformation), kControlTextView);
    if (area == nullptr || !area->EditKeyDown(pressed)) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    refusedToneGiven = 0;
    RequestRepaint();
}

void tWaypointInfoPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kGoTo:
        if (openArgs.customAction != 0) {
            ChooseWithAction();
            return;
        }
        if (closeOpener) {
            CloseChain(0);
        } else {
            Close();
        }
        if (isStoredWaypoint) {
            GoToWaypoint(waypointSlot);
        } else {
            GoToMapObject(feature);
        }
        return;
    case kFindOnMap:
        FindOnMap();
        return;
    case kEdit:
        OpenEditWaypoint(*this, waypointSlot, openArgs);
        return;
    case kDelete:
        AskDelete();
        return;
    default:
        return;
    }
}

// Closes the pages first and then reports the choice to openArgs.opener. If both callbacks are set
// both run, the waypoint one first; without a target neither runs and no waypoint is created.
void tWaypointInfoPage::ChooseWithAction()
{
    Close();
    if (closeOpener && opener) {
        // The opener's opener is reached through opener, so it is closed before opener itself.
        if (opener->opener) opener->opener->Close();
        opener->Close();
    }
    tWindow* target = openArgs.opener.Get();
    if (openArgs.onWaypointChosen != nullptr && target != nullptr) {
        uint16_t slot = waypointSlot;
        // onWaypointChosen takes a slot, which a map item lacks, so the item is first stored as a
        // waypoint. If that fails, the return skips both callbacks.
        if (!isStoredWaypoint) {
            tWaypointRecord made;
            made.name = OneLineName(place.name);
            made.position = place.position;
            made.symbol = kMapItemSymbol;
            made.kind = kWaypointKindMapItem;
            made.altitude = kNoWaypointAltitude;
            made.created = WaypointTimeNow();
            int16_t added = -1;
            const int32_t status = tDataStorageClient().AddWaypoint(made, added);
            if (status != kStoreOk) {
                ShowWaypointError(*this, status == kCreateWaypointNoSlot ? kNoMoreWaypointsText : kStoreFullText);
                return;
            }
            slot = static_cast<uint16_t>(added);
            BroadcastWaypointsChanged();
        }
        openArgs.onWaypointChosen(*target, slot);
    }
    if (openArgs.onPositionChosen != nullptr && target != nullptr) {
        openArgs.onPositionChosen(*target, ItemPosition(), ItemName());
    }
}

void tWaypointInfoPage::FindOnMap()
{
    tMapView view;
    LoadMapView(0, view);
    // The present range, cursor and centre are kept in the view before the find overwrites them.
    view.savedRange = view.range;
    view.savedCursorShown = view.cursorShown;
    view.savedCursorPosition = view.cursorPosition;
    view.savedCentre = view.centre;
    view.mode = kMapModeWaypointFind;
    view.cursorShown = true;
    view.cursorPosition = ItemPosition();
    view.centre = view.cursorPosition;
    // Only a wide range is narrowed: 5000 becomes 2000, while 800 stays 800.
    if (view.range > kFindRangeLimit) view.range = kFindRangeLimit;
    tDataStorageClient store;
    int32_t layout = 0;
    int32_t page = 0;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    // The layout and page have to be read before ShowPage switches to the full map, or the view
    // would record the map itself as the place to return to.
    view.returnPageGroup = layout;
    view.returnPageId = page;
    SaveMapView(0, view, false);
    tGroupManagerClient gm;
    gm.ShowPage(kFullMapLayout, 0);
    gm.SetAllPopupsValue(0);
    // Each branch empties the list of the other sort, so that an earlier find of that sort does
    // not stay marked. If the array cannot be allocated the item is not marked, but the saved view
    // is still centred on it.
    if (isStoredWaypoint) {
        DatabaseSetCurrentFeatureList(0, {});
        tSharedRef<uint16_t> slots = tSharedRef<uint16_t>::NewArray(1);
        if (slots) {
            slots.Get()[0] = waypointSlot;
            tPlotterClient().SetHighlightedWaypoints(1, slots);
        }
    } else {
        tSharedRef<tCountedHandle> features = tSharedRef<tCountedHandle>::NewArray(1);
        if (features) {
            features.Get()[0] = feature;
            DatabaseSetCurrentFeatureList(1, features);
        }
        tPlotterClient().SetHighlightedWaypoints(0, {});
    }
}

void tWaypointInfoPage::AskDelete()
{
    tString question;
    if (isRecentDestination) {
        question = tString(kRemoveRecent);
    } else {
        // users starts at 0, so the plain question is asked unless the store reports a use of the
        // waypoint.
        int16_t users = 0;
        (void)CountStoredItemsWithKey(static_cast<int16_t>(waypointSlot), users);
        question = LanguageText(users > 0 ? &kDeleteInRoute : &kDeleteQuestion, language);
    }
    askingDelete = true;
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kWarningTitle, language), question,
                               kIconError, 0, 1, 0, LanguageText(&kYesText, language),
                               LanguageText(&kNoText, language), tString(), tString(), 0);
}

void tWaypointInfoPage::OnChildResult(int16_t result)
{
    // Only the delete question's answer acts; a closing Edit Waypoint page
    // or an error message never deletes.
    if (!askingDelete) return;
    askingDelete = false;
    if (result != kAnswerYes) return;
    // Close comes first; Delete still reads the slot, or the position and name, from this page's
    // members afterwards.
    Close();
    Delete();
}

void tWaypointInfoPage::Delete()
{
    // A recent destination is only taken off the list, found by position and name. No waypoint or
    // route is touched, even if the item is a stored one.
    if (isRecentDestination) {
        tRecentFindsList list;
        LoadRecentFinds(list);
        list.Remove(ItemPosition(), ItemName());
        SaveRecentFinds(list);
        BroadcastWaypointsChanged();
        return;
    }
    tDataStorageClient store;
    const int16_t slot = static_cast<int16_t>(waypointSlot);
    int16_t routes = 0;
    (void)store.GetRouteCount(routes);
    // The waypoint is taken out of its routes before it leaves the store, so that no route is left
    // pointing at an emptied slot. A route whose index cannot be read is passed over.
    for (int16_t n = static_cast<int16_t>(routes - 1); n >= 0; --n) {
        int16_t route = -1;
        if (store.GetRouteIndexAt(n, route) != kStoreOk) continue;
        int16_t points = 0;
        (void)store.GetRoutePointCount(route, points);
        bool removed = false;
        // Counting down keeps the remaining indexes right after a removal. With the waypoint at 1
        // and 3 of four points, 3 goes first and 1 is still 1; counting up, removing 1 would move
        // the other to 2.
        for (int16_t k = static_cast<int16_t>(points - 1); k >= 0; --k) {
            int16_t point = -1;
            if (store.GetRoutePoint(route, k, point) != kStoreOk || point != slot) continue;
            if (store.RemoveRoutePoint(route, k) != kStoreOk) continue;
            // The follower gets each removal with the index that was valid at that moment, so the
            // call belongs inside the loop.
            FollowerRoutePointRemoved(route, k);
            removed = true;
        }
        if (removed) {
            RenumberRoutePoints(route, ownerMailbox);
            (void)store.SaveRoute(route);
        }
    }
    // The follower hears of the deletion before the store is asked to delete, and the broadcast
    // follows last, so that pages reload after the change.
    FollowerWaypointDeleted(slot);
    (void)store.DeleteWaypoint(slot);
    BroadcastWaypointsChanged();
}
