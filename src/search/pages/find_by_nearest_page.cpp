/*
 * Shows a page of up to 200 items from one of three sources: recent finds, stored waypoints near a
 * point, or map places near it. Fill sets the origin and starts StartSearch. Recent finds are
 * listed at once, while the other two sources are asked of the search front end and answered later
 * by broadcast events, which store the result and rebuild the table through FillList. For map
 * places, filter, nameKey and byName together decide the query, and an empty complete answer
 * changes them and searches again until something is found or the page closes with an error. The
 * chosen row opens the information page of its waypoint or map feature.
 */
#include "search/pages/find_by_nearest_page.h"

#include <algorithm>

#include "dataitems/data_item_units.h"
#include "faces/event_core.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "foundation/bearing_text.h"
#include "foundation/number_text.h"
#include "graphics/view.h"
#include "maps/database/database_client.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/waypoint_creation.h"
#include "search/map_search.h"
#include "search/pages/last_searched_name.h"
#include "search/pages/map_category_names.h"
#include "search/place_detail_suffix.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{640, 480};
// The constructor sets the event count separately, so a change to this list needs a matching
// change there.
constexpr int32_t kPageEvents[3] = {kEventNearestWaypointsReady, kEventPlacesReady, kEventWaypointsChanged};
// Every search asks for at most this many items.
constexpr int16_t kNearestMax = 200;
// A filter matched by fewer names than this goes as a name pattern.
constexpr int32_t kNamePatternLimit = 2000;
// Heading setting for which the bearing column is converted from true to magnetic; other settings
// show true bearings.
constexpr int32_t kNorthReferenceMagnetic = 1;
constexpr int32_t kRecentNoticeMs = 5000;

constexpr tLanguageText kTitle = {{"Find By Nearest"}};
constexpr tLanguageText kRecentTitle = {{"Find Recent"}};
constexpr tLanguageText kNameFilter = {{"Name Filter"}};
constexpr tLanguageText kNameFilterHelp = {
    {"Find the name by selecting one letter at a time. Press enter to choose a name from the list."}};
constexpr tLanguageText kSubcategory = {{"Sub-Category"}};
constexpr tLanguageText kSubcategoryHelp = {{"Select the category to search under."}};
constexpr tLanguageText kListLabel = {{""}};
constexpr tLanguageText kListHelp = {{"Find the name in the list and press ENT."}};
constexpr tLanguageText kEntireCategory = {{"Entire Category"}};
constexpr tLanguageText kNameHeading = {{"Name"}};
constexpr tLanguageText kDistanceHeading = {{"Distance"}};
constexpr tLanguageText kBearingHeading = {{"Bearing"}};
constexpr tLanguageText kCalculating = {{"(Calculating nearest waypoints)"}};
constexpr tLanguageText kBusy = {{"(Busy)"}};
constexpr tLanguageText kRecentFindsTitle = {{"Recent Finds"}};
constexpr tLanguageText kNoRecentFinds = {{"You have not navigated anywhere yet."}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kNoItemsNamed = {{"No items found with the name "}};
constexpr tLanguageText kNo = {{"No"}};
constexpr tLanguageText kItemsFoundIn = {{" items found in the "}};
constexpr tLanguageText kCategoryEnd = {{" category."}};

using P = tFindByNearestPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlNameField, P::kNameFilter, P::kNameFilter, P::kList, P::kNameFilter, P::kSubcategory, 0, 11, 0, 32, 32, 172, 49, &kNameFilter, &kNameFilterHelp},
    {kControlListBox, P::kSubcategory, P::kSubcategory, P::kList, P::kNameFilter, P::kSubcategory, 0, 11, 0, 296, 32, 273, 49, &kSubcategory, &kSubcategoryHelp},
    {kControlTableList, P::kList, P::kNameFilter, P::kList, P::kNameFilter, P::kSubcategory, 1, 12, 0, 16, 96, 608, 373, &kListLabel, &kListHelp},
    {kControlTitleRecord, P::kTitleRecord, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// Row and heading heights and the column edges of a result.
constexpr int16_t kRowHeight = 25;
// The heading row holds the headings' font 12 whole: its text block ends 4
// rows above the first result row, capitals and descenders included.
constexpr int16_t kHeadingHeight = 24;
// Each column starts one past the end of the one before it: icons end at 24 and names start at 25,
// names end at 383 and distances start at 384, distances end at 483 and bearings start at 484.
// Move such edges in pairs.
constexpr int16_t kIconRight = 24;
constexpr int16_t kNameLeftWithIcons = 25;
constexpr int16_t kNameRightWithDistance = 383;
constexpr int16_t kDistanceLeft = 384;
constexpr int16_t kDistanceRight = 483;
constexpr int16_t kBearingLeft = 484;
constexpr int16_t kFullRight = 640;
constexpr int32_t kNameFont = 12;
constexpr int32_t kNumberFont = 29;

// Makes a pattern for names that begin with the text: "LAK" becomes "LAK*".
tString WithStar(const tString& text)
{
    tString out(text);
    out.AppendChar('*');
    return out;
}

}  // namespace

// Scales sea miles by the factor of the chosen unit. A setting outside the range from
// kDistanceStatute to kDistanceMetric is replaced by unit 0 before the factor is looked up.
tString NearestDistanceText(double seaMiles, int32_t distanceUnit)
{
    const int32_t unit = distanceUnit >= kDistanceStatute && distanceUnit <= kDistanceMetric ? distanceUnit : 0;
    return FormatNumberByMagnitude(seaMiles * DistanceFactor(unit), 4, 2);
}

// With byName the text ends in the search key as it stands, star included: "No items found with
// the name LAK*." Otherwise it names the category, for example "No items found in the X category."
// or, with a sub-category S, "No S items found in the X category."
tString NoItemsFoundText(bool byName, const tString& nameKey, bool useSubcategory, const tString& subcategory,
                         const tString& category, int32_t language)
{
    tString text;
    if (byName) {
        text = LanguageText(&kNoItemsNamed, language);
        text.Append(nameKey);
        text.AppendChar('.');
        return text;
    }
    text = LanguageText(&kNo, language);
    if (useSubcategory) {
        // kItemsFoundIn begins with its own space, so an extra one is needed only in front of the
        // sub-category.
        text.AppendChar(' ');
        text.Append(ShownCategoryName(subcategory, language));
    }
    text.Append(LanguageText(&kItemsFoundIn, language));
    text.Append(ShownCategoryName(category, language));
    text.Append(LanguageText(&kCategoryEnd, language));
    return text;
}

// Tries three targets in order: a stored waypoint with the same position and name, then a map
// feature found there, then a waypoint still to be created. Nothing is stored here; OpenRecentFind
// creates the waypoint for the last case.
tRecentFindTarget ResolveRecentFind(const tNameSlot& find)
{
    tRecentFindTarget target;
    target.name = OneLineName(find.name);
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWaypointCount(count);
    bool found = false;
    tWaypointRecord chosen;
    uint16_t chosenSlot = 0xFFFF;
    for (int16_t n = 0; n < count; ++n) {
        int16_t slot = 0;
        tWaypointRecord w;
        // n counts through the stored waypoints while slot is the index that reads one and goes
        // into the target. Entries that cannot be read are passed over.
        if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, w) != kStoreOk) continue;
        // Both must agree, since different places may share a name and different names may share a
        // position.
        if (!w.position.Equals(find.position) || !(w.name == target.name)) continue;
        found = true;
        chosen = w;
        chosenSlot = static_cast<uint16_t>(slot);
        // A user waypoint wins over other matches and ends the scan. Without one, each later match
        // replaces the earlier, so the last match is the one kept.
        if (w.kind == kWaypointKindUser) break;
    }
    // A match of kind kWaypointKindMapItem is not opened as a waypoint; the map is asked for the
    // feature first.
    if (found && chosen.kind != kWaypointKindMapItem) {
        target.kind = tRecentFindTarget::kStoredWaypoint;
        target.slot = chosenSlot;
        return target;
    }
    if (FindFeatureCached(find.position, target.name, target.feature) == 0) {
        target.kind = tRecentFindTarget::kMapFeature;
        return target;
    }
    // Drops whatever the failed look-up left in the handle, so that a kNewWaypoint target carries
    // no feature.
    target.feature = tCountedHandle();
    target.kind = tRecentFindTarget::kNewWaypoint;
    return target;
}

tFindByNearestPage::tFindByNearestPage(const tSharedRef<tWindow>& openerWindow, const tFindByNearestArgs& args)
    : tWindow(openerWindow, kFindByNearestPageId, tScreenPoint{0, 0}, kPageSize, 0),
      userData(args.userData),
      recent(args.recent),
      kind(args.kind),
      category(args.category),
      subcategory(args.subcategory),
      useSubcategory(args.useSubcategory),
      nameKey(args.name),
      byName(args.byName),
      open(args.open),
      closeOpener(args.closeOpener),
      fromPresentPosition(args.fromPresentPosition),
      searchOption(args.searchOption),
      loadLastName(args.loadLastName)
{
    eventList = kPageEvents;
    eventCount = 3;
    // Recent finds carry only a name for the list. With both flags off FillList builds just the
    // name column and ignores the zeros passed for icon, distance and bearing.
    if (recent != 0) showDistance = showIcons = 0;
    if (loadLastName != 0) filter = LoadLastName();
}

// Can be null, so callers test the result before using it.
tTableList* tFindByNearestPage::List() const
{
    return TableListAt(ControlAt(kList));
}

void tFindByNearestPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// Reads mSubcategoryFocusable, which must be up to date before the call. With focusable false the
// list becomes its own neighbour upwards, left and right, so the focus cannot move to the hidden
// controls.
void tFindByNearestPage::SetFilterFocusable(bool focusable)
{
    // The list's neighbours lead back to the Name Filter and, when it has a
    // choice, to the Sub-Category box; hidden controls are passed over.
    const bool box = focusable && mSubcategoryFocusable;
    const int16_t up = focusable ? int16_t{kNameFilter} : int16_t{kList};
    SetNeighbours(kNameFilter, kNameFilter, kList, kNameFilter, box ? kSubcategory : kNameFilter);
    SetNeighbours(kSubcategory, kSubcategory, kList, kNameFilter, kSubcategory);
    SetNeighbours(kList, up, kList, up, box ? int16_t{kSubcategory} : up);
}

// Runs at opening and again whenever waypoints change while a waypoint or recent list is shown.
// Each step therefore has to bear repeating, and each run takes a new origin and puts the focus
// back on the list.
void tFindByNearestPage::Fill()
{
    if (auto* field = FieldAt<tNameField>(ControlAt(kNameFilter))) {
        field->SetLength(0, 30);
        field->SetText(filter);
    }
    // Has to be taken before StartSearch, which may set byName by itself when it turns the filter
    // into a pattern.
    fixedName = byName;
    if (FilterHidden()) {
        mSubcategoryFocusable = false;
        for (int16_t c : {kNameFilter, kSubcategory}) {
            if (tControl* control = ControlAt(c)) control->visible = 0;
        }
        tControl* field = ControlAt(kNameFilter);
        tTableList* list = List();
        // Moves the list up into the room of the hidden controls, from 96 to 32 by the control
        // records, and keeps its bottom edge so that it grows. On a later Fill the tops are equal
        // and the list stays as it is.
        if (field != nullptr && list != nullptr && list->top > field->top) {
            list->SetBounds(tScreenPoint{list->left, field->top}, tScreenPoint{list->right, list->bottom});
            list->Relayout();
        }
        SetFilterFocusable(false);
    } else {
        // Must come before SetFilterFocusable, because it decides whether the Sub-Category box
        // offers a choice.
        FillSubcategories();
        SetFilterFocusable(true);
    }
    if (tTableList* list = List()) {
        list->SetEditMode(1);
        list->choiceOnEnter = 1;
    }
    units = LoadUnitSettings();
    {
        tMutexGuard guard(CoreMutex());
        // The lock covers the read of position or cursor, which is shared with other parts of the
        // program. The origin is then kept, so the searches started after this fill measure from
        // the same point even when the position moves on.
        origin = fromPresentPosition != 0 ? tNavigationFollower::The().current.position : MercatorToLatLon(CoreCursor());
    }
    // The magnetic model gets its time and place once, at the origin, and FillList uses it for the
    // bearing of every row. It must be set before StartSearch, which fills the list.
    magnetic.SetTime(static_cast<int32_t>(FollowerDateTime().ToSeconds()));
    (void)magnetic.SetPosition(origin);
    StartSearch();
    // The page opens on the list in edit mode, in step with the list's own edit mode set above, so
    // that the first UP or DOWN moves through the rows.
    focusIndex = kList;
    editMode = 1;
}

// Can be called again at any time with a changed filter or sub-category. For waypoints and places
// it drops the old result and sets busy, so the closing FillList shows the calculating row until
// the answer's event arrives. Recent finds need no answer: they are marked ready and FillList
// loads them.
void tFindByNearestPage::StartSearch()
{
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    if (userData != 0 && recent != 0) {
        title = LanguageText(&kRecentTitle, language);
        waypointResultReady = 1;
        busy = 0;
    } else if (userData != 0) {
        mapResultReady = 0;
        frontEnd.ClearNearestWaypoints();
        waypointResultReady = 0;
        waypointResult.Clear();
        frontEnd.ListNearestWaypoints(origin, kNearestMax);
        busy = 1;
    } else {
        mapResultReady = 0;
        mapResult.Clear();
        details.clear();
        // Ends the earlier search before the filter or category of the new one is sent.
        frontEnd.CancelPlaceSearch();
        // Tries the filter as a pattern first. For "LAK" the names matching "LAK*" are counted:
        // with 350 byName becomes 1 and the pattern is searched, with 2000 or more, or when the
        // count fails, byName stays 0 and the plain "LAK" is sent. When byName is already 1, the
        // key given by the opener or by a retry is left alone.
        if (!filter.IsEmpty() && byName == 0) {
            nameKey = WithStar(filter);
            int32_t count = 0;
            if (DatabaseCountIndexedNames(category, subcategory, useSubcategory != 0, nameKey, count) == 0 &&
                count < kNamePatternLimit)
                byName = 1;
        }
        tPlaceSearchQuery query;
        query.slot = kind;
        query.groupName = category;
        query.categoryName = subcategory;
        query.categoryFlag = useSubcategory;
        // Text and exact flag both follow byName and must agree: the pattern goes with 1, the
        // plain filter with 0.
        query.text = byName != 0 ? nameKey : filter;
        query.exact = byName != 0 ? 1 : 0;
        query.position = origin;
        query.maxResults = kNearestMax;
        frontEnd.SearchPlaces(query);
        busy = 1;
    }
    FillList();
}

// List and ready flag are taken under one lock so that they belong to the same answer. FillList
// runs after the lock is released.
void tFindByNearestPage::TakeWaypointResult()
{
    {
        tMutexGuard guard(CoreMutex());
        const tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
        waypointResult.Assign(frontEnd.nearestWaypointList);
        waypointResultReady = frontEnd.nearestWaypoints.ready ? 1 : 0;
    }
    busy = 0;
    FillList();
}

// May run several times for one search, since places arrive in parts until placesFinal is set.
// Each call replaces the whole result and its details, and busy stays on until the last part,
// which keeps the busy note on the page.
void tFindByNearestPage::TakeMapResult()
{
    {
        tMutexGuard guard(CoreMutex());
        const tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
        mapResult.Assign(frontEnd.placeList);
        mapResultReady = frontEnd.places.ready ? 1 : 0;
        mapResultComplete = frontEnd.placesFinal;
    }
    details.clear();
    // A negative count would turn into a huge size when cast, hence the lower limit of 0.
    details.reserve(static_cast<size_t>(std::max<int16_t>(mapResult.count, 0)));
    for (int32_t i = 0; i < mapResult.count; ++i) {
        tPlaceRecord place;
        const bool read = DatabaseGetPlaceRecord(mapResult[i].feature, place) == 0;
        // A place that cannot be read still adds an empty text, because details[i] belongs to
        // mapResult[i]. If the second of three fails, the details are first, empty, third.
        details.push_back(read ? PlaceRecordDetailSuffix(mapResult[i].name, place) : tString());
    }
    busy = mapResultComplete != 0 ? 0 : 1;
    FillList();
}

// Counts real results only. It gives 0 while an answer is awaited, although the list then shows
// one row of text.
int32_t tFindByNearestPage::ResultRows() const
{
    if (userData != 0 && recent != 0) return recentFinds.Count();
    if (userData != 0) return waypointResultReady != 0 ? waypointResult.count : 0;
    return mapResultReady != 0 ? mapResult.count : 0;
}

// Rebuilds columns and rows from the current source. Selection and first visible row are saved
// before the list is cleared, so that the user's place can be kept when a further part of a map
// answer arrives.
void tFindByNearestPage::FillList()
{
    tTableList* list = List();
    if (list == nullptr) return;
    const int32_t selected = list->selected;
    const int32_t top = list->firstVisible;
    list->Clear();
    list->enabled = 0;

    // An empty map answer: the retries (or the error) once it is complete;
    // an empty part before the last one waits like no answer.
    if (userData == 0 && mapResultReady != 0 && mapResult.count <= 0 && mapResultComplete != 0) {
        // This may start another search, which calls FillList again from within. That inner call
        // does not come back here, because StartSearch has cleared mapResultReady.
        EmptyMapResult();
        return;
    }
    const bool result = userData != 0 ? waypointResultReady != 0 : mapResultReady != 0 && mapResult.count > 0;
    // Column numbers follow the order in which the columns are added, and -1 marks one that is
    // left out. With icons and distances they are icon 0, name 1, distance 2, bearing 3; for
    // recent finds the name is column 0 and stands alone.
    int32_t name = 0, distance = -1, bearing = -1, icon = -1;
    if (result) {
        int32_t n = 0;
        if (showIcons != 0) {
            (void)list->AddColumn(1, 0, kIconRight, kNameFont, nullptr, nullptr, 0);
            icon = n++;
        }
        const int16_t nameLeft = showIcons != 0 ? kNameLeftWithIcons : 0;
        (void)list->AddColumn(0, nameLeft, showDistance != 0 ? kNameRightWithDistance : kFullRight, kNameFont, nullptr,
                              nullptr, 0);
        name = n++;
        if (showDistance != 0) {
            (void)list->AddColumn(0, kDistanceLeft, kDistanceRight, kNumberFont, nullptr, nullptr, 0);
            distance = n++;
            (void)list->AddColumn(0, kBearingLeft, kFullRight, kNumberFont, nullptr, nullptr, 0);
            bearing = n++;
            list->SetColumnHeader(name, LanguageText(&kNameHeading, language));
            list->SetColumnHeader(distance, LanguageText(&kDistanceHeading, language));
            list->SetColumnHeader(bearing, LanguageText(&kBearingHeading, language));
        }
        list->rowHeight = kRowHeight;
        list->headerHeight = kHeadingHeight;
        list->Relayout();
    } else {
        (void)list->AddColumn(0, 0, kFullRight, kNameFont, nullptr, nullptr, 0);
    }

    const bool magneticNorth = units.units[kSettingHeading] == kNorthReferenceMagnetic;
    // Adds one cell to each column that exists, which keeps the columns equally long. Bearings
    // come in true and are converted only for the magnetic setting; the mark in the text follows
    // the same flag.
    auto addRow = [&](int32_t bitmapSet, int32_t iconNumber, const tString& text, double nm, double trueBearing) {
        if (icon >= 0) list->AddIconCell(icon, bitmapSet, iconNumber);
        list->AddTextCell(name, text, 1);
        if (distance >= 0) list->AddTextCell(distance, NearestDistanceText(nm, units.units[kSettingDistance]), 1);
        if (bearing >= 0) {
            const double angle = magneticNorth ? magnetic.TrueToMagnetic(trueBearing) : trueBearing;
            tString b;
            (void)MarkedBearingText(b, angle, magneticNorth);
            list->AddTextCell(bearing, b, 1);
        }
    };

    int32_t rows = 0;
    if (userData != 0 && recent != 0) {
        // The finds are read anew at each fill, so row numbers and recentFinds always match for
        // OpenChoice.
        recentFinds.Clear();
        LoadRecentFinds(recentFinds);
        if (recentFinds.Count() == 0) {
            CloseWithMessage(LanguageText(&kRecentFindsTitle, language), LanguageText(&kNoRecentFinds, language),
                             kIconNotice, kRecentNoticeMs);
            return;
        }
        for (int32_t i = 0; i < recentFinds.Count(); ++i) addRow(0, 0, recentFinds[i].name, 0.0, 0.0);
        rows = recentFinds.Count();
    } else if (userData != 0) {
        if (result) {
            // An answer without waypoints closes the page with no message, unlike an empty recent
            // list or an empty map search.
            if (waypointResult.count <= 0) {
                Close();
                return;
            }
            for (int32_t i = 0; i < waypointResult.count; ++i) {
                const tNearbyWaypoint& w = waypointResult[i];
                addRow(0, w.word, w.name, w.distance, w.bearing);
            }
            rows = waypointResult.count;
        }
    } else if (result) {
        for (int32_t i = 0; i < mapResult.count; ++i) {
            const tNearbyResult& m = mapResult[i];
            tString text(m.name);
            // A row for which no detail is held shows its plain name.
            if (static_cast<size_t>(i) < details.size()) text.Append(details[static_cast<size_t>(i)]);
            addRow(m.indexKind, m.featureKind, text, m.distance, m.bearing);
        }
        rows = mapResult.count;
    }
    // Only real rows enable the list again. Otherwise it stays disabled with one calculating row
    // in column 0, the single column built when there is no result.
    if (rows > 0) {
        list->enabled = 1;
        PlaceListRows(*list, top, selected, rows);
    } else {
        list->AddTextCell(0, LanguageText(&kCalculating, language), 1);
        list->SetSelection(0, 0);
    }
    RequestRepaint();
}

// Widens the search one step at a time. If plain "LAKX" finds nothing, "LAKX*" is tried, then
// "LAK*", "LA*" and "L*", and then the category without a filter; only when that is empty too does
// the page close with the error. Each step either sets byName or shortens the filter, so the
// retries come to an end. With no filter at all the error comes at once.
void tFindByNearestPage::EmptyMapResult()
{
    if (!filter.IsEmpty() && byName != 0) {
        filter.Erase(filter.Length() - 1, filter.Length() - 1);
        if (auto* field = FieldAt<tNameField>(ControlAt(kNameFilter))) field->SetText(filter);
        if (!filter.IsEmpty()) {
            nameKey = WithStar(filter);
        } else {
            // No filter is left, so byName must go too; otherwise StartSearch would send the last
            // pattern in nameKey again.
            byName = 0;
        }
        StartSearch();
    } else if (!filter.IsEmpty()) {
        byName = 1;
        nameKey = WithStar(filter);
        StartSearch();
    } else {
        const tString text = NoItemsFoundText(byName != 0, nameKey, useSubcategory != 0, subcategory, category,
                                              language);
        CloseWithMessage(LanguageText(&kErrorTitle, language), text, kIconError, 0);
    }
}

void tFindByNearestPage::CloseWithMessage(const tString& messageTitle, const tString& text, int32_t icon,
                                          int32_t timeoutMs)
{
    // The message stays when the page has gone: it belongs to the opener.
    const tSharedRef<tWindow> owner = opener ? opener : tSharedRef<tWindow>(this);
    (void)tMessageWindow::Show(owner, messageTitle, text, icon, timeoutMs, 1, 0, tString(), tString(), tString(),
                               tString(), 0);
    Close();
}

// Row 0 is the entire category and row r belongs to mSubcategoryKeys[r - 1]. The box shows the
// display name while the keys hold the stored one, which the search needs. Skipped entries enter
// neither, so the two stay in step.
void tFindByNearestPage::FillSubcategories()
{
    auto* box = ListBoxAt(ControlAt(kSubcategory));
    mSubcategoryFocusable = true;
    if (box == nullptr) {
        mSubcategoryFocusable = false;
        return;
    }
    box->Clear();
    mSubcategoryKeys.clear();
    box->AddItem(LanguageText(&kEntireCategory, language));
    int32_t rows = 1;
    int32_t chosen = 0;
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetNamedSubCount(category, count);
    for (int16_t k = 0; k < count; ++k) {
        tString sub;
        uint8_t drawn = 0, listed = 0, searchable = 0;
        if (store.GetNamedSubEntryAt(category, k, sub, drawn, listed, searchable) != kStoreOk) continue;
        if (listed == 0 || searchable == 0) continue;
        box->AddItem(ShownCategoryName(sub, language));
        mSubcategoryKeys.push_back(sub);
        // rows is still the number of the row just added, as it is raised afterwards. If the
        // current sub-category is not listed, row 0 stays chosen.
        if (useSubcategory != 0 && sub == subcategory) chosen = rows;
        ++rows;
    }
    box->SetSelection(chosen);
    // With the entire category and at most one sub-category the box is not made a stop for the
    // focus.
    if (rows < 3) mSubcategoryFocusable = false;
}

// Row 2, for example, gives mSubcategoryKeys[1]; row 0 or a row out of range means the entire
// category with an empty key. Confirming the present choice starts no search. byName and nameKey
// are left alone, so a pattern in use also applies in the new sub-category.
void tFindByNearestPage::SubcategoryChosen()
{
    auto* box = ListBoxAt(ControlAt(kSubcategory));
    if (box == nullptr) return;
    const int32_t row = box->GetSelection();
    const bool entire = row <= 0 || row > static_cast<int32_t>(mSubcategoryKeys.size());
    const tString sub = entire ? tString() : mSubcategoryKeys[static_cast<size_t>(row - 1)];
    const uint8_t use = entire ? 0 : 1;
    if (use == useSubcategory && sub == subcategory) return;
    subcategory = sub;
    useSubcategory = use;
    StartSearch();
}

// The busy note is drawn after the controls, on the bottom line of the 480-high page. The clip is
// opened to the whole view for it, and the saved state is put back so that later drawing keeps its
// own font and clip.
void tFindByNearestPage::Paint()
{
    tWindow::Paint();
    if (busy == 0 || !view) return;
    tView& v = *view;
    v.PushState();
    v.SetClipRect(tClipRect{0, 0, static_cast<int16_t>(viewWidth - 1), static_cast<int16_t>(viewHeight - 1)});
    v.SetFont(kNameFont);
    v.DrawText(0, 479, LanguageText(&kBusy, language), 0x480, 0);
    v.PopState();
}

// Ends both kinds of search whichever source is shown, so no request of this page goes on after
// it. With closeOpener set, the opener closes as well.
void tFindByNearestPage::Close()
{
    tWindow::Close();
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    frontEnd.CancelPlaceSearch();
    frontEnd.ClearNearestWaypoints();
    if (closeOpener != 0 && opener) opener->Close();
}

// The source tests keep an answer that this page did not ask for from replacing its list.
void tFindByNearestPage::OnBroadcast(int32_t event)
{
    switch (event) {
    case kEventNearestWaypointsReady:
        if (userData != 0 && recent == 0) TakeWaypointResult();
        break;
    case kEventPlacesReady:
        if (userData == 0) TakeMapResult();
        break;
    case kEventWaypointsChanged:
        if (userData != 0) Fill();
        break;
    default: break;
    }
}

void tFindByNearestPage::OnControlChanged(int16_t index)
{
    // Only the end of an edit counts; edit keys also report here.
    if (editMode != 0) return;
    if (index == kNameFilter) {
        if (auto* field = FieldAt<tNameField>(ControlAt(kNameFilter))) filter = field->GetText();
        // Lets StartSearch judge the new text afresh. Were byName still 1, the old nameKey would
        // be searched instead.
        byName = 0;
        StartSearch();
    } else if (index == kSubcategory) {
        SubcategoryChosen();
    }
}

void tFindByNearestPage::OnEditChoice(int16_t index)
{
    if (index == kList) OpenChoice();
}

void tFindByNearestPage::OnUpKey(uint8_t pressed)
{
    tTableList* list = List();
    if (focusIndex == kList && list != nullptr) {
        // Releases go to the list even on the top row; only a new press there can leave it.
        if (list->selected > 0 || pressed == 0) {
            (void)list->EditKeyUp(pressed);
        } else if (!FilterHidden()) {
            // Off the top row: back to the controls above.
            list->SetEditMode(0);
            // List and page must both leave edit mode before the key is passed on, so that the
            // window handles it as a move of the focus.
            editMode = 0;
            tWindow::OnUpKey(pressed);
        } else {
            tWindow::OnUpKey(pressed);
        }
    } else {
        tWindow::OnUpKey(pressed);
    }
    RequestRepaint();
}

void tFindByNearestPage::OnDownKey(uint8_t pressed)
{
    tTableList* list = List();
    if (focusIndex == kList && list != nullptr) {
        (void)list->EditKeyDown(pressed);
    } else {
        tWindow::OnDownKey(pressed);
    }
    RequestRepaint();
}

void tFindByNearestPage::OnLeftKey(uint8_t pressed)
{
    tTableList* list = List();
    // The list takes LEFT and RIGHT only when the filter is hidden. With the filter shown they go
    // to the window, where the list's neighbours are the controls above.
    if (focusIndex == kList && list != nullptr && FilterHidden()) {
        (void)list->EditKeyLeft(pressed);
    } else {
        tWindow::OnLeftKey(pressed);
    }
    RequestRepaint();
}

void tFindByNearestPage::OnRightKey(uint8_t pressed)
{
    tTableList* list = List();
    if (focusIndex == kList && list != nullptr && FilterHidden()) {
        (void)list->EditKeyRight(pressed);
    } else {
        tWindow::OnRightKey(pressed);
    }
    RequestRepaint();
}

void tFindByNearestPage::OnEnterKey(uint8_t pressed)
{
    // The press goes to the window; the choices below are made on release.
    if (pressed != 0) {
        tWindow::OnEnterKey(pressed);
        return;
    }
    if (focusIndex == kNameFilter && editMode != 0) {
        auto* field = FieldAt<tNameField>(ControlAt(kNameFilter));
        if (field != nullptr) {
            // Ends the edit by hand: the text is read first, then field and page leave edit mode
            // together, and the search starts from the new filter.
            filter = field->GetText();
            field->SetEditMode(0);
        }
        editMode = 0;
        SetFilterFocusable(true);
        byName = 0;
        StartSearch();
        RequestScreenUpdate();
    } else if (focusIndex == kList) {
        // Edit mode may have been left by UP on the top row, so list and page are both put back
        // into it before the choice opens.
        if (tTableList* list = List()) list->SetEditMode(1);
        editMode = 1;
        OpenChoice();
    } else {
        tWindow::OnEnterKey(pressed);
    }
}

void tFindByNearestPage::OnExitKey(uint8_t pressed)
{
    // With the filter hidden the list is the only place to be, so releasing EXIT closes the page.
    if (pressed == 0 && focusIndex == kList && FilterHidden()) {
        Close();
        return;
    }
    tWindow::OnExitKey(pressed);
}

void tFindByNearestPage::OpenChoice()
{
    const tTableList* list = List();
    if (list == nullptr) return;
    const int32_t row = list->selected;
    // Keeps the calculating row from being opened: it is selected as row 0 while ResultRows gives
    // 0.
    if (row < 0 || row >= ResultRows()) return;
    if (userData != 0 && recent != 0) {
        OpenRecentFind(recentFinds[row]);
    } else if (userData != 0) {
        OpenPoiInfo(*this, true, waypointResult[row].slot, tCountedHandle(), false, open, GoToClosesFind(open));
    } else {
        // A map place is passed by its feature handle, with 0xFFFF in place of a waypoint slot.
        OpenPoiInfo(*this, false, 0xFFFF, mapResult[row].feature, false, open, GoToClosesFind(open));
    }
}

void tFindByNearestPage::OpenRecentFind(const tNameSlot& find)
{
    const tRecentFindTarget target = ResolveRecentFind(find);
    switch (target.kind) {
    case tRecentFindTarget::kStoredWaypoint:
        OpenPoiInfo(*this, true, target.slot, tCountedHandle(), true, open, false);
        break;
    case tRecentFindTarget::kMapFeature:
        OpenPoiInfo(*this, false, 0xFFFF, target.feature, true, open, false);
        break;
    case tRecentFindTarget::kNewWaypoint: {
        // A user waypoint with the find's name at its position, no altitude.
        uint16_t slot = 0;
        tWaypointRecord record;
        // If the waypoint cannot be stored, the key beeps and the list stays open.
        if (StoreNewWaypoint(ownerMailbox, find.position, kNoWaypointAltitude, slot, record) != kCreateWaypointOk) {
            BeepInvalidKey();
            return;
        }
        // StoreNewWaypoint is not given the name, so the record it hands back is renamed and
        // written to the same slot.
        record.name = target.name;
        (void)tDataStorageClient().ReplaceWaypoint(static_cast<int16_t>(slot), record);
        OpenPoiInfo(*this, true, slot, tCountedHandle(), true, open, false);
        // Sent only after the renaming, so that listeners read the final name. This page listens
        // too and fills its list again.
        CoreBroadcastEvent(kEventWaypointsChanged);
        break;
    }
    }
}

void OpenFindByNearestPage(tWindow& opener, const tFindByNearestArgs& args)
{
    auto page = tSharedRef<tFindByNearestPage>::New(tSharedRef<tWindow>(&opener), args);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}
