/*
 * Lets the user edit one waypoint and writes it back when the page closes. Fill loads the stored
 * waypoint, or prepares a new one when waypointSlot is 0xFFFF, and puts its texts into the fields.
 * A change in a position, altitude or hemisphere control runs Validate, which leaves its verdict
 * in entryState and a valid entry in waypoint. Close goes by entryState: an incomplete or invalid
 * entry brings up a question, otherwise Save stores the record and tells the follower and the
 * other pages.
 */
#include "plotter/pages/waypoint_edit_page.h"

#include "dataitems/data_item_units.h"
#include "dataitems/pages/overlay_edit.h"
#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/follower_shared.h"
#include "graphics/view.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/position_text.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "search/pages/find_pages.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageId kEditPageId{kPageGroupMenu, 2007};
constexpr tPageSize kEditPageSize{457, 329};
constexpr int32_t kEditEvents[1] = {10};
constexpr int16_t kAnswerChange = 1;
constexpr int16_t kAnswerCancel = 2;
constexpr int32_t kNameLength = 40;
constexpr int32_t kAltitudeMagnitude = 99999;
constexpr int16_t kSymbolFrameX = 101;
constexpr int16_t kSymbolFrameY = 260;
constexpr int16_t kSymbolFrameSize = 36;
// The icon starts 6 pixels inside the frame on both axes (107 - 101 and 266 - 260), so the frame
// and the icon have to be moved together.
constexpr int16_t kSymbolX = 107;
constexpr int16_t kSymbolY = 266;
constexpr int32_t kFrameStyle = 8;

constexpr tLanguageText kTitleText = {{"Edit Waypoint"}};
constexpr tLanguageText kNameText = {{"Name"}};
constexpr tLanguageText kNameHelp = {{"Enter a name for the waypoint."}};
constexpr tLanguageText kZoneText = {{"Zone"}};
constexpr tLanguageText kPositionHelp = {{"Enter the position of the waypoint."}};
constexpr tLanguageText kAltitudeText = {{"Altitude"}};
constexpr tLanguageText kAltitudeHelp = {{"Enter altitude of waypoint."}};
constexpr tLanguageText kEastingText = {{"Easting"}};
constexpr tLanguageText kNorthingText = {{"Northing"}};
constexpr tLanguageText kHemisphereText = {{"Hemisphere"}};
constexpr tLanguageText kHemisphereHelp = {{"Select the hemisphere the waypoint is in."}};
constexpr tLanguageText kSymbolText = {{"Choose Symbol"}};
constexpr tLanguageText kSymbolHelp = {{"Choose a symbol to represent the waypoint on the map."}};
constexpr tLanguageText kNorthern = {{"Northern"}};
constexpr tLanguageText kSouthern = {{"Southern"}};
constexpr tLanguageText kChangeText = {{"Change"}};
constexpr tLanguageText kCancelText = {{"Cancel"}};
constexpr tLanguageText kIncomplete = {{"The position has not been entered completely."}};
constexpr tLanguageText kInvalid = {{"Invalid position entered."}};

using P = tEditWaypointPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlNameField, P::kName, 0, 2, 0, 1, 0, 12, 0, 24, 32, 201, 57, &kNameText, &kNameHelp},
    {kControlPositionField, P::kZone, 1, 3, 0, 1, 0, 12, 0, 248, 32, 185, 57, &kZoneText, &kPositionHelp},
    {kControlNumberField, P::kAltitude, 0, 6, 2, 3, 0, 12, 0, 24, 104, 201, 57, &kAltitudeText, &kAltitudeHelp},
    {kControlPositionField, P::kEasting, 1, 4, 2, 3, 0, 12, 0, 248, 104, 185, 57, &kEastingText, &kPositionHelp},
    {kControlPositionField, P::kNorthing, 3, 5, 6, 4, 0, 12, 0, 248, 176, 185, 57, &kNorthingText, &kPositionHelp},
    {kControlListBox, P::kHemisphere, 4, 5, 6, 5, 0, 12, 0, 248, 248, 185, 57, &kHemisphereText, &kHemisphereHelp},
    {kControlPushButton, P::kChooseSymbol, 2, 6, 6, 4, 0, 12, 0, 24, 200, 201, 33, &kSymbolText, &kSymbolHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, &kPositionHelp},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The index into this array is also the index of the text part and the component number of the
// field: part 0 goes to kZone, 1 to kEasting and 2 to kNorthing. Fill and Validate both depend on
// this order.
constexpr int16_t kPositionControls[3] = {P::kZone, P::kEasting, P::kNorthing};

bool HasPlaceholder(const tString& text)
{
    return text.Find(tWideChar{0, '-'}) >= 0;
}

}  // namespace

int32_t ValidateWaypointEntry(const tPositionFormatContext& context, const tWaypointEntryTexts& entry, int32_t altitudeUnit,
                              bool hadPosition, const tMercatorPoint& shownPosition, tWaypointRecord& record)
{
    // In Mercator metres a dash is not taken for a placeholder; such a text goes straight to
    // ParsePosition, which decides whether it is valid.
    if (context.format != kFormatMercatorMetres) {
        for (const tString& text : entry.texts) {
            if (HasPlaceholder(text)) return kEntryIncomplete;
        }
    }
    // Only a southern choice in UTM gives 0; in every other format the argument is 1, whatever
    // southern says.
    const uint8_t north = context.format == kFormatUtm && entry.southern ? 0 : 1;
    tLatLon position;
    if (ParsePosition(context, position, entry.texts[0], entry.texts[1], entry.texts[2], north) != 0) {
        return kEntryInvalid;
    }
    const tMercatorPoint point = LatLonToMercator(position);
    // The altitude is compared as the field shows it, in the user's unit, because the conversion
    // from the feet in record to whole units can round.
    if (hadPosition && point == shownPosition &&
        entry.altitudeShown == AltitudeToUnit(record.altitude, altitudeUnit)) {
        return kEntryUnchanged;
    }
    record.position = point;
    record.altitude = AltitudeFromUnit(entry.altitudeShown, altitudeUnit);
    return kEntryChanged;
}

void OpenEditWaypoint(tWindow& opener, uint16_t slot, const tPageOpenArgs& args)
{
    const tWaypointRecord* none = nullptr;
    OpenWaypointPage<tEditWaypointPage>(opener, slot, none, args);
}

// The constructor copies the record into the page. Of that copy Fill keeps the position, altitude
// and creation time, but it replaces the symbol and kind and asks the store for the next name.
void OpenEditWaypointFrom(tWindow& opener, const tWaypointRecord& record, const tPageOpenArgs& args)
{
    const uint16_t slot = 0xFFFF;
    const tWaypointRecord* prepared = &record;
    OpenWaypointPage<tEditWaypointPage>(opener, slot, prepared, args);
}

tEditWaypointPage::tEditWaypointPage(const tSharedRef<tWindow>& opener, uint16_t slot,
                                     const tWaypointRecord* prepared, const tPageOpenArgs& args)
    : tWindow(opener, kEditPageId, tScreenPoint{0, 0}, kEditPageSize, 1), waypointSlot(slot), openArgs(args)
{
    if (prepared != nullptr) {
        waypoint = *prepared;
        hasRecord = true;
    }
    eventList = kEditEvents;
    eventCount = 1;
}

tEditWaypointPage::~tEditWaypointPage() = default;

void tEditWaypointPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tEditWaypointPage::Fill()
{
    coordinates = LoadCoordinateSettings();
    units = LoadUnitSettings();
    positionFormat = MakePositionFormatContext(coordinates, kMapFixInches, language);
    tDataStorageClient store;
    if (waypointSlot == 0xFFFF) {
        int16_t count = 0;
        (void)store.GetWaypointCount(count);
        // A full store is refused here, before the user types anything. Save still has to handle
        // the status of AddWaypoint, since the count can change while the page is open.
        if (count >= kWaypointSlots) {
            // The base Close is called directly because entryState is still kEntryIncomplete, and
            // the page's own Close would ask about the position instead of closing.
            tWindow::Close();
            ShowWaypointError(*this, kNoMoreWaypointsText);
            return;
        }
        (void)store.NextWaypointName(waypoint.name);
        waypoint.symbol = tEventGenerator::The().NewWaypointValue();
        waypoint.kind = kWaypointKindUser;
        if (!hasRecord) {
            waypoint.altitude = kNoWaypointAltitude;
            waypoint.created = 0;
        }
    } else {
        (void)store.GetWaypoint(static_cast<int16_t>(waypointSlot), waypoint);
        hasRecord = true;
    }
    tString parts[3];
    bool north = true;
    if (hasRecord) {
        (void)FormatPosition(positionFormat, MercatorToLatLon(waypoint.position), parts[0], parts[1], parts[2], north,
                             '0', kFormatOfContext);
        // The position as the texts show it: the same texts typed back
        // read as unchanged although they are coarser than the record.
        tLatLon shown;
        // If the formatted texts cannot be parsed back, the stored position takes the place of the
        // parsed one, so shownPosition is set either way.
        shownPosition = ParsePosition(positionFormat, shown, parts[0], parts[1], parts[2], north ? 1 : 0) == 0
                            ? LatLonToMercator(shown)
                            : waypoint.position;
        // Nothing has been edited yet, so Validate has not run; without this the initial
        // kEntryIncomplete would make Close ask about a waypoint that was only viewed.
        entryState = kEntryUnchanged;
    } else {
        FormatPositionPlaceholder(positionFormat, parts[0], parts[1], parts[2]);
        entryState = kEntryIncomplete;
    }
    for (int16_t n = 0; n < 3; ++n) {
        auto* field = ControlAs<tPositionField>(ControlAt(kPositionControls[n]), kControlPositionField);
        if (field == nullptr) continue;
        field->SetLanguage(language);
        field->SetFormat(positionFormat.format);
        field->SetComponent(n);
        field->SetText(parts[n]);
    }
    const int32_t altitudeUnit = UnitChoice(units, kSettingAltitude);
    if (auto* altitude = ControlAs<tNumberField>(ControlAt(kAltitude), kControlNumberField)) {
        altitude->SetNumberFormat(-kAltitudeMagnitude, kAltitudeMagnitude, 0, true);
        altitude->SetInt(hasRecord ? AltitudeToUnit(waypoint.altitude, altitudeUnit) : 0);
    }
    if (auto* hemisphere = ControlAs<tListBox>(ControlAt(kHemisphere), kControlListBox)) {
        if (positionFormat.format == kFormatUtm) {
            hemisphere->Clear();
            hemisphere->AddItem(LanguageText(&kNorthern, language));
            hemisphere->AddItem(LanguageText(&kSouthern, language));
            // Entry 0 is northern and entry 1 southern; Validate reads a selection other than 0 as
            // southern.
            hemisphere->SetSelection(north ? 0 : 1);
        } else {
            hemisphere->visible = 0;
        }
    }
    if (auto* name = ControlAs<tNameField>(ControlAt(kName), kControlNameField)) {
        // The name may be empty and holds at most 40 characters.
        name->SetLength(0, kNameLength);
        name->SetText(waypoint.name);
    }
}

// Gathers the contents of all the entry controls, whichever one was changed, because the parts can
// only be judged together. A control that is not found leaves its default in entry: an empty text,
// altitude 0 or northern.
void tEditWaypointPage::Validate()
{
    tWaypointEntryTexts entry;
    for (int16_t n = 0; n < 3; ++n) {
        if (tControl* c = ControlAt(kPositionControls[n])) {
            if (auto* field = ControlAs<tPositionField>(c, kControlPositionField)) entry.texts[n] = field->GetText();
        }
    }
    if (auto* altitude = ControlAs<tNumberField>(ControlAt(kAltitude), kControlNumberField)) {
        entry.altitudeShown = altitude->GetInt();
    }
    if (auto* hemisphere = ControlAs<tListBox>(ControlAt(kHemisphere), kControlListBox)) {
        entry.southern = positionFormat.format == kFormatUtm && hemisphere->GetSelection() != 0;
    }
    entryState = ValidateWaypointEntry(positionFormat, entry, UnitChoice(units, kSettingAltitude), hasRecord,
                                       shownPosition, waypoint);
}

void tEditWaypointPage::OnControlChanged(int16_t index)
{
    // The range runs from 1 to 5 and takes in kAltitude as well as the position parts, so it
    // depends on the order of eControl. A change of the name is left out: Save reads the name
    // itself, and it does not affect entryState.
    if (index >= kZone && index <= kHemisphere) Validate();
}

void tEditWaypointPage::OnDownKey(uint8_t pressed)
{
    if (focusIndex == kChooseSymbol && editMode == 0) {
        OnEnterKey(1);
        OnEnterKey(0);
        return;
    }
    tWindow::OnDownKey(pressed);
}

void tEditWaypointPage::OnControlClicked(int16_t index)
{
    if (index == kChooseSymbol) OpenSelectSymbol(*this, waypoint.symbol, &tEditWaypointPage::OnSymbolChosen);
}

void tEditWaypointPage::OnSymbolChosen(tWindow& requester, int32_t symbol)
{
    auto* page = dynamic_cast<tEditWaypointPage*>(&requester);
    if (page == nullptr) return;
    // The chosen symbol is also the one later new waypoints start with.
    StoreSettingsItem89(static_cast<uint16_t>(symbol));
    page->waypoint.symbol = symbol;
    BroadcastWaypointsChanged();
    page->RequestRepaint();
}

void tEditWaypointPage::Close()
{
    // Once closing has begun, a second call must not reach Save: it would add a new waypoint
    // twice.
    if (closeRequested != 0) return;
    if (entryState == kEntryIncomplete || entryState == kEntryInvalid) {
        // Set before the message opens so that OnChildResult recognises the answer. The page stays
        // open meanwhile, and nothing is saved.
        asking = true;
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitleText, language),
                                   LanguageText(entryState == kEntryIncomplete ? &kIncomplete : &kInvalid, language),
                                   kIconError, 0, 1, 0, LanguageText(&kChangeText, language),
                                   LanguageText(&kCancelText, language), tString(), tString(), 0);
        return;
    }
    Save();
    tWindow::Close();
}

void tEditWaypointPage::Save()
{
    // Only a changed position or altitude renews the time; a new name or symbol keeps the old one.
    if (entryState == kEntryChanged) waypoint.created = WaypointTimeNow();
    if (auto* name = ControlAs<tNameField>(ControlAt(kName), kControlNameField)) waypoint.name = name->GetText();
    tDataStorageClient store;
    int16_t slot = static_cast<int16_t>(waypointSlot);
    if (waypointSlot != 0xFFFF) {
        if (store.ReplaceWaypoint(slot, waypoint) == kCreateWaypointStoreFull) ShowWaypointError(*this, kStoreFullText);
    } else {
        // AddWaypoint reports the slot it chose through slot, which the pop-up and the follower
        // calls below use. On failure the function returns before them, as there is no slot to
        // report.
        const int32_t status = store.AddWaypoint(waypoint, slot);
        if (status == kCreateWaypointNoSlot) {
            ShowWaypointError(*this, kNoMoreWaypointsText);
            return;
        }
        if (status != kStoreOk) {
            ShowWaypointError(*this, kStoreFullText);
            return;
        }
        OpenPoiInfo(*this, true, static_cast<uint16_t>(slot), tCountedHandle(), false, openArgs, false);
    }
    // The follower is told of a move only when the position or altitude changed, but of the name
    // on every save that gets here. The broadcast comes last, so that pages reloading the waypoint
    // find the stored version.
    if (entryState == kEntryChanged) FollowerWaypointMoved(slot);
    FollowerWaypointRenamed(slot, waypoint.name);
    BroadcastWaypointsChanged();
}

void tEditWaypointPage::OnChildResult(int16_t result)
{
    // Results of other child windows, such as an error message, can arrive here too; only the
    // answer to the question in Close counts.
    if (!asking) return;
    asking = false;
    // The base Close drops the entry without saving; the page's own Close would ask the same
    // question again. After the other answer the page just stays open.
    if (result == kAnswerCancel) tWindow::Close();
    (void)kAnswerChange;
}

void tEditWaypointPage::Paint()
{
    DrawBorder(1, 1, -1);
    if (view) {
        view->SetColorFromScheme(5, 5);
        const int16_t left = static_cast<int16_t>(x + kSymbolFrameX);
        const int16_t top = static_cast<int16_t>(y + kSymbolFrameY);
        DrawFrameRect(*view,
                      MakeRect(left, top, static_cast<int16_t>(left + kSymbolFrameSize - 1),
                               static_cast<int16_t>(top + kSymbolFrameSize - 1)),
                      kFrameStyle, 0);
        view->DrawIcon(x + kSymbolX, y + kSymbolY, waypoint.symbol, false, false);
        view->SetColorFromScheme(5, 6);
    }
    DrawControls();
}
