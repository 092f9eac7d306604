/*
 * Finds highway exits near a point and shows what each one offers, in three pages that open one
 * another. The finder settles on a highway, lists the exits around the nearest one and asks the
 * search front end for the details of the chosen exit. The answer arrives later by broadcast in a
 * slot shared under the core mutex, and only then does the exit page open. That page keeps its own
 * result, offers navigation or a look at the map, and opens the services page for one service
 * group. The finder's search starts from its first Paint after Fill, not from Fill itself.
 */
#include "search/pages/highway_exit_pages.h"

#include <algorithm>

#include "events/search_front_end.h"
#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "maps/database/database_client.h"
#include "position/navigation/navigation_follower.h"
#include "search/map_indexes.h"
#include "search/pages/find_pages.h"
#include "search/pages/street_find_pages.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/controls/text_view.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"
#include "userdata/map_settings.h"

namespace {

constexpr tLanguageText kFinderTitle = {{"Find Exit"}};
constexpr tLanguageText kHighwayLabel = {{"Highway"}};
constexpr tLanguageText kExitLabel = {{"Exit"}};
constexpr tLanguageText kExitTitle = {{"I-44 Exit 235B"}};
constexpr tLanguageText kGoToExit = {{"Go To Exit"}};
constexpr tLanguageText kFindOnMap = {{"Find On Map"}};
constexpr tLanguageText kServices = {{"Services"}};
constexpr tLanguageText kAmenities = {{"Amenities"}};
constexpr tLanguageText kFood = {{"Food"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kNone = {{"None"}};
constexpr tLanguageText kMile = {{"Mile "}};
constexpr tLanguageText kExitWord = {{"Exit "}};
constexpr tLanguageText kService = {{"Service"}};
constexpr tLanguageText kBusy = {{"(Busy)"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
// Both side tables are indexed by SideIndex, so their order must stay north, south, east, west.
constexpr tLanguageText kTravelling[4] = {
    {{"Travelling North"}}, {{"Travelling South"}}, {{"Travelling East"}}, {{"Travelling West"}}};
constexpr tLanguageText kSideOf[4] = {{{"North of "}}, {{"South of "}}, {{"East of "}}, {{"West of "}}};
constexpr const char* kNoExitData = "No highway exit data present.";
constexpr const char* kInterstate = " (Interstate)";
constexpr const char* kStateHighway = " (State Highway)";

constexpr int32_t kExitsAround = 10;
constexpr int32_t kFont = 12;
constexpr int16_t kInfoRowHeight = 25;
constexpr int16_t kExitColumnRight = 800;
constexpr int16_t kServicesColumnRight = 564;
constexpr int16_t kMaxEntryLength = 100;
constexpr int32_t kMapPageLayout = 3;
constexpr int32_t kBusyColour = 7;
constexpr int32_t kFinderEvents[] = {kEventMapPointReady};

using F = tExitFinderPage;
using H = tHighwayExitPage;
using V = tExitServicesPage;

// clang-format off
constexpr tControlRecord kFinderRecords[] = {
    {kControlNameField, F::kHighway, F::kHighway, F::kExits, F::kHighway, F::kHighway, 0, 12, 0, 24, 32, 593, 57, &kHighwayLabel, nullptr},
    {kControlTableList, F::kExits, F::kHighway, F::kExits, F::kExits, F::kExits, 0, 12, 0, 24, 104, 593, 353, &kExitLabel, nullptr},
    {kControlTitleRecord, F::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kFinderTitle, nullptr},
};
constexpr tControlRecord kExitRecords[] = {
    {kControlPushButton, H::kGoTo, H::kGoTo, H::kServices, H::kGoTo, H::kFindOnMap, 0, 12, 0, 24, 160, 185, 33, &kGoToExit, nullptr},
    {kControlPushButton, H::kFindOnMap, H::kFindOnMap, H::kServices, H::kGoTo, H::kFindOnMap, 0, 12, 0, 224, 160, 201, 33, &kFindOnMap, nullptr},
    {kControlTableList, H::kServices, H::kGoTo, H::kServices, H::kServices, H::kServices, 0, 12, 0, 24, 208, 593, 249, &kServices, nullptr},
    {kControlTextView, H::kInfo, -1, -1, -1, -1, 1, 12, 0, 24, 24, 593, 121, &kEmpty, nullptr},
    {kControlTitleRecord, H::kTitleSlot, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kExitTitle, nullptr},
};
constexpr tControlRecord kServicesRecords[] = {
    {kControlTextView, V::kNames, -1, -1, -1, -1, 0, 12, 0, 24, 176, 353, 209, &kAmenities, nullptr},
    {kControlTextView, V::kInfo, -1, -1, -1, -1, 1, 12, 0, 24, 24, 353, 137, &kEmpty, nullptr},
    {kControlTitleRecord, V::kTitleSlot, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kFood, nullptr},
};
// clang-format on

// The compass letter of a side code: 0 north, 1 south, 2 east, 3 west, -1
// another letter.
int32_t SideIndex(uint32_t side)
{
    // Bit 7 is a separate flag that ServiceGroupLines reads, so it is masked off first: 0xCE
    // becomes 0x4E, which is 'N', and gives 0.
    switch (side & 0x7Fu) {
    case 'N': return 0;
    case 'S': return 1;
    case 'E': return 2;
    case 'W': return 3;
    default: return -1;
    }
}

tTextView* TextViewAt(tControl* c)
{
    // The class kind is checked before the static cast. A missing control or one of another kind
    // gives null, which callers must test.
    return c != nullptr && c->ClassKind() == tTextView::kKind ? static_cast<tTextView*>(c) : nullptr;
}

// The first p characters when text holds word at p > 0, with prefix before.
bool RewriteBracket(tString& text, const char* word, const char* prefix)
{
    // In "44 (Interstate)" the word is found at p = 2, so characters 0 to 1 are kept and the
    // prefix makes "I-44". Anything after the word is dropped. A text without the word, or one
    // that starts with it, is left as it was.
    const int32_t p = text.FindSubstring(tString(word));
    if (p <= 0) return false;
    tString out(prefix);
    out.Append(text.Mid(0, p - 1));
    text = out;
    return true;
}

// The positions in words and texts are fixed by the rows GetExitsAround fills; the reference built
// here is what later identifies the exit in the details request.
tExitEntry EntryOf(const tExitListRow& row)
{
    tExitEntry e;
    e.reference.library = row.words[0];
    e.reference.highway = row.words[1];
    e.reference.exit = row.words[2];
    e.name = row.texts[0];
    e.second = row.texts[1];
    e.mile = row.texts[2];
    return e;
}

}  // namespace

// ----- texts ---------------------------------------------------------------------------

tString ExitRowText(const tExitEntry& exit, int32_t language)
{
    tString text;
    // An exit without a number is named by its mile: name "235B" and second "Main St" give "Exit
    // 235B Main St", while an empty name with mile "12" gives "Mile 12 Main St". The blank before
    // the second text is added even when that text is empty.
    if (exit.name.IsEmpty()) {
        text = LanguageText(&kMile, language);
        text.Append(exit.mile);
    } else {
        text = LanguageText(&kExitWord, language);
        text.Append(exit.name);
    }
    text.AppendChar(' ');
    text.Append(exit.second);
    return text;
}

tString ExitRoadLabel(const tNameEntry& highway, int32_t language)
{
    // Both rewrites are tried in turn, and a name with neither bracket keeps its formatted form.
    // The first rewrite cuts its bracket away, so an interstate does not normally match the
    // second.
    tString label = FormatStreetName(highway, language);
    (void)RewriteBracket(label, kInterstate, "I-");
    (void)RewriteBracket(label, kStateHighway, "SH ");
    return label;
}

tString ExitLabel(const tString& number, const tString& mile, int32_t language)
{
    // Follows the same number-or-mile rule as ExitRowText, without the second text.
    tString label = LanguageText(number.IsEmpty() ? &kMile : &kExitWord, language);
    label.Append(number.IsEmpty() ? mile : number);
    return label;
}

void ServiceGroupLines(const tServiceGroup& group, const tString& description, const tString& roadLabel,
                       const tString& exitLabel, int32_t language, tString lines[3])
{
    // Bit 7 of the value chooses the layout and the low seven bits the side. With road "I-44" and
    // exit "Exit 235B", 0xCE gives the description, "I-44 Exit 235B" and "Travelling North"; 0x4E
    // gives the group's names, "North of I-44" and "Exit 235B". An unknown letter leaves the
    // travelling line empty, or the road without a side. All three lines are written in either
    // case.
    const int32_t side = SideIndex(group.value);
    if ((group.value & 0x80u) != 0) {
        lines[0] = description;
        lines[1] = roadLabel;
        lines[1].AppendChar(' ');
        lines[1].Append(exitLabel);
        lines[2] = side >= 0 ? LanguageText(&kTravelling[side], language) : tString();
    } else {
        lines[0] = group.names;
        lines[1] = side >= 0 ? LanguageText(&kSideOf[side], language) : tString();
        lines[1].Append(roadLabel);
        lines[2] = exitLabel;
    }
}

// ----- the exit finder ---------------------------------------------------------------------

tSharedRef<tWindow> MakeExitFinderPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tExitFinderPage>::New(args));
}

tExitFinderPage::tExitFinderPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{640, 480}, 0)
{
    // The window keeps a pointer to the array, which is static and so outlives the page. The count
    // below must match its length.
    eventList = kFinderEvents;
    eventCount = 1;
}

void tExitFinderPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kFinderRecords));
}

void tExitFinderPage::Fill()
{
    {
        // One lock covers the cursor test, the position and the heading, so that they belong to
        // the same moment. It ends with the block, before the controls are touched.
        tMutexGuard guard(CoreMutex());
        if (CoreCursorShown()) {
            reference = CoreCursor();
            cursorFlag = 1;
        } else {
            // The follower's position is in latitude and longitude and has to be converted; the
            // cursor is used as it stands.
            reference = LatLonToMercator(tNavigationFollower::The().current.position);
            cursorFlag = 0;
        }
        heading = tNavigationFollower::The().current.heading;
    }
    if (auto* field = dynamic_cast<tNameField*>(ControlAt(kHighway))) {
        field->SetLength(0, kMaxEntryLength);
        field->cursor = 0;
    }
    if (tTableList* list = dynamic_cast<tTableList*>(ControlAt(kExits))) list->Clear();
    // Lets the next Paint start a search, so filling the page again searches again.
    searched = 0;
}

void tExitFinderPage::Paint()
{
    tWindow::Paint();
    // Without a view the flag stays 0, and a later Paint gets another chance to search.
    if (searched != 0 || !view) return;
    // Set before Search runs, because SetHighway asks for a repaint and that Paint must not start
    // a second search.
    searched = 1;
    tView& v = *view;
    v.PushState();
    v.SetClipRect(tClipRect{0, 0, static_cast<int16_t>(viewWidth - 1), static_cast<int16_t>(viewHeight - 1)});
    v.SetFont(kFont);
    v.DrawText(3, static_cast<int16_t>(viewHeight - 1 - 3), LanguageText(&kBusy, language), kBusyColour, 0);
    v.PopState();
    (void)v.Present();
    // Search runs inside this Paint, which is why the busy text was presented explicitly first:
    // otherwise it could not appear until the search was over.
    Search();
}

void tExitFinderPage::Search()
{
    // Three sources are tried in order: a highway near the reference point, the highway chosen
    // earlier on this page, and the first entry of the highway index. A return of 0 means success
    // for these calls.
    tNameEntry chosen;
    if (FindNearbyHighwayName(reference, chosen) == 0) {
        SetHighway(chosen);
        return;
    }
    if (highwayChosen != 0) {
        SetHighway(highway);
        return;
    }
    tIndexPosition first;
    int32_t count = 0;
    // The tests stop at the first that fails, so the first entry is read only from an index known
    // to hold something.
    if (HighwayIndexCount(count) != 0 || count <= 0 || HighwayIndexFirst(first) != 0) {
        // This page closes right after showing the message, so the message belongs to the opener
        // when there is one.
        const tSharedRef<tWindow> owner = opener ? opener : tSharedRef<tWindow>(this);
        (void)tMessageWindow::Show(owner, LanguageText(&kErrorTitle, language), tString(kNoExitData), kIconError, 0,
                                   1, 0, tString(), tString(), tString(), tString(), 0);
        Close();
        return;
    }
    ReadHighwayEntryAt(first, chosen);
    SetHighway(chosen);
}

// Reached from Search and from the Find By Name callback. It replaces the highway, the exit list
// and the selection together; if either exit lookup fails the page closes.
void tExitFinderPage::SetHighway(const tNameEntry& chosen)
{
    highway = chosen;
    highwayChosen = 1;
    if (auto* field = dynamic_cast<tNameField*>(ControlAt(kHighway))) field->SetText(FormatStreetName(highway, language));
    tExitReference nearest;
    tString texts[3];
    int32_t direction = 0;
    // The fourth argument is true when the reference is the navigated position and false when it
    // is the map cursor.
    if (FindNextExit(highway, reference, heading, cursorFlag == 0, nearest, texts, direction) != 0) {
        Close();
        return;
    }
    reversed = direction != 0 ? 1 : 0;
    tCountedArray<tExitListRow> rows;
    int32_t nearestRow = 0;
    int32_t total = 0;
    if (GetExitsAround(nearest, kExitsAround, kExitsAround, rows, nearestRow, total) != 0) {
        Close();
        return;
    }
    // exits keeps the order of the lookup even when the list is shown reversed. Only the row
    // numbers are turned round, here and in OnEditChoice.
    exits.clear();
    for (int32_t i = 0; i < rows.count; ++i) exits.push_back(EntryOf(rows[i]));
    tTableList* list = dynamic_cast<tTableList*>(ControlAt(kExits));
    if (list == nullptr) return;
    list->Clear();
    list->enabled = 0;
    list->choiceOnEnter = 1;
    (void)list->AddColumn(0, 0, kExitColumnRight, kFont, nullptr, nullptr, 0);
    const auto count = static_cast<int32_t>(exits.size());
    // With 5 exits, reversed, the rows show exits 4, 3, 2, 1, 0. If the nearest is exit 1, the
    // selection becomes 5 - 1 - 1 = 3, the row that shows it.
    for (int32_t i = 0; i < count; ++i) AddExitRow(reversed != 0 ? count - 1 - i : i);
    list->enabled = 1;
    list->SetSelection(reversed != 0 ? count - nearestRow - 1 : nearestRow, 1);
    RequestRepaint();
}

// The index counts in exits, not in list rows; the caller has already applied the reversal.
void tExitFinderPage::AddExitRow(int32_t index)
{
    if (tTableList* list = dynamic_cast<tTableList*>(ControlAt(kExits))) {
        list->AddTextCell(0, ExitRowText(exits[static_cast<size_t>(index)], language), 1);
    }
}

void tExitFinderPage::OnDownKey(uint8_t pressed)
{
    // One press on the highway field plays a full Down and a full Enter, moving the focus to the
    // exit list and entering it. The base class handlers are called directly, because this page's
    // own OnEnterKey would open the highway search if the focus were still on the field.
    if (pressed != 0 && focusIndex == kHighway) {
        tWindow::OnDownKey(1);
        tWindow::OnDownKey(0);
        tWindow::OnEnterKey(1);
        tWindow::OnEnterKey(0);
        return;
    }
    tWindow::OnDownKey(pressed);
}

void tExitFinderPage::OnExitKey(uint8_t pressed)
{
    // The way back from OnDownKey: releasing Exit in the list leaves it and moves up to the
    // highway field, so the page stays open.
    if (pressed == 0 && focusIndex == kExits) {
        tWindow::OnExitKey(1);
        tWindow::OnExitKey(0);
        tWindow::OnUpKey(1);
        tWindow::OnUpKey(0);
        return;
    }
    tWindow::OnExitKey(pressed);
}

void tExitFinderPage::OnEnterKey(uint8_t pressed)
{
    if (pressed == 0 && focusIndex == kHighway) {
        tFindByNameArgs args;
        args.source = FindHighwayNames;
        // onStreet is a plain function pointer and the lambda can capture nothing, so the finder
        // is recovered from the window handed back to it.
        args.onStreet = [](tWindow& finder, const tNameEntry& street) {
            if (auto* page = dynamic_cast<tExitFinderPage*>(&finder)) page->SetHighway(street);
        };
        // Passes the present highway on as the starting key of the name list.
        args.streetStart = 1;
        args.streetKey = highway;
        OpenFindByNamePage(*this, args);
        return;
    }
    tWindow::OnEnterKey(pressed);
}

void tExitFinderPage::OnEditChoice(int16_t index)
{
    const tTableList* list = dynamic_cast<tTableList*>(ControlAt(kExits));
    const auto count = static_cast<int32_t>(exits.size());
    if (index != kExits || list == nullptr || list->selected < 0 || list->selected >= count) return;
    // Turns the row back into an index of exits: row 3 of 5 in a reversed list is exit 1.
    chosenExit = reversed != 0 ? count - list->selected - 1 : list->selected;
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    frontEnd.RequestFeatureDetails(kExitServicesSlot, exits[static_cast<size_t>(chosenExit)].reference);
    tMutexGuard guard(CoreMutex());
    // The request's number is noted so that OnBroadcast can tell this page's answer from another
    // one left in the same slot.
    awaitedRequest = frontEnd.mapPoints[kExitServicesSlot].followUp;
}

void tExitFinderPage::OnBroadcast(int32_t /*event*/)
{
    tSearchResult taken;
    bool have = false;
    {
        tMutexGuard guard(CoreMutex());
        tMapPointSlot& slot = tSearchFrontEnd::The().mapPoints[kExitServicesSlot];
        // Ready alone is not enough, since the slot is shared: the number must also be the awaited
        // one.
        if (slot.followUpReady && awaitedRequest > 0 && slot.followUp == awaitedRequest) {
            // Makes the answer count once. If 7 was awaited, the value becomes 6 and a repeated
            // event for 7 no longer matches; 1 becomes 0, which the test above refuses.
            --awaitedRequest;
            // Taken over while the lock is held; the page is opened only after it is released.
            taken.Assign(slot.details);
            have = true;
        }
    }
    // The list may have been replaced by a shorter one since the request, so the index is checked
    // again.
    if (!have || chosenExit < 0 || chosenExit >= static_cast<int32_t>(exits.size())) return;
    const tExitEntry& exit = exits[static_cast<size_t>(chosenExit)];
    // The final 1 marks the page as opened from the finder, which makes GoToExit close the whole
    // chain of pages.
    auto page = tSharedRef<tHighwayExitPage>::New(tSharedRef<tWindow>(this), exit.reference, highway, taken, open,
                                                  uint8_t{1});
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

// ----- the exit information page -----------------------------------------------------------

void OpenHighwayExitPage(tWindow& opener, const tNameEntry& highway, const tSearchResult& result)
{
    // Opened from elsewhere there is no exit reference and no chooser, so both get defaults, and
    // the final 0 makes GoToExit close just this page.
    auto page = tSharedRef<tHighwayExitPage>::New(tSharedRef<tWindow>(&opener), tExitReference{}, highway, result,
                                                  tPageOpenArgs{}, uint8_t{0});
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

tHighwayExitPage::tHighwayExitPage(const tSharedRef<tWindow>& opener_, const tExitReference& key,
                                   const tNameEntry& road, const tSearchResult& found, const tPageOpenArgs& args,
                                   uint8_t fromFinder)
    : tWindow(opener_, kHighwayExitPageId, tScreenPoint{0, 0}, tPageSize{640, 480}, 0),
      open(args),
      openedFromFinder(fromFinder),
      highway(road),
      exitKey(key)
{
    // OnBroadcast passes a local result that is gone once it returns, so the page fills one of its
    // own.
    result.Assign(found);
}

void tHighwayExitPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kExitRecords));
}

void tHighwayExitPage::Fill()
{
    if (tTableList* list = dynamic_cast<tTableList*>(ControlAt(kServices))) {
        list->Clear();
        list->choiceOnEnter = 1;
        (void)list->AddColumn(0, 0, kServicesColumnRight, kFont, nullptr, nullptr, 0);
        // The "None" row stands for no group; choosing it ends in the beep of OnEditChoice.
        // Otherwise row i is group i, and the selection can serve directly as the index.
        if (result.groupCount <= 0 || !result.groups) {
            list->AddTextCell(0, LanguageText(&kNone, language), 1);
        } else {
            for (int32_t i = 0; i < result.groupCount; ++i) list->AddTextCell(0, result.groups[i].names, 1);
        }
    }
    if (tTextView* info = TextViewAt(ControlAt(kInfo))) {
        info->Clear();
        info->textFont = kFont;
        info->lineHeight = kInfoRowHeight;
        info->enabled = 0;
        info->AddText(result.texts[1], 1, 0);
        // An exit without a number already has its mile in the title through ExitLabel, so the
        // mile line is added only for numbered exits.
        if (!result.texts[0].IsEmpty()) {
            tString mile = LanguageText(&kMile, language);
            mile.Append(result.texts[2]);
            info->AddText(mile, 1, 0);
        }
    }
    // Both labels are kept as members because the services page is given them too. Joined, they
    // make a title such as "I-44 Exit 235B".
    roadLabel = ExitRoadLabel(highway, language);
    exitLabel = ExitLabel(result.texts[0], result.texts[2], language);
    title = roadLabel;
    title.AppendChar(' ');
    title.Append(exitLabel);
}

void tHighwayExitPage::OnDownKey(uint8_t pressed)
{
    // As in the finder, one press on either button moves the focus to the services list and enters
    // it.
    if (pressed != 0 && (focusIndex == kGoTo || focusIndex == kFindOnMap)) {
        tWindow::OnDownKey(1);
        tWindow::OnDownKey(0);
        tWindow::OnEnterKey(1);
        tWindow::OnEnterKey(0);
        return;
    }
    tWindow::OnDownKey(pressed);
}

void tHighwayExitPage::OnUpKey(uint8_t pressed)
{
    const tTableList* list = dynamic_cast<tTableList*>(ControlAt(kServices));
    // Only the first row leads out of the list, by a played Exit and Up; on lower rows Up keeps
    // its normal effect.
    if (pressed != 0 && focusIndex == kServices && list != nullptr && list->selected == 0) {
        tWindow::OnExitKey(1);
        tWindow::OnExitKey(0);
        tWindow::OnUpKey(1);
        tWindow::OnUpKey(0);
        return;
    }
    tWindow::OnUpKey(pressed);
}

void tHighwayExitPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) {
        tWindow::OnExitKey(pressed);
        return;
    }
    // Releasing Exit closes the page even from inside the services list, unlike in the finder.
    Close();
}

void tHighwayExitPage::OnControlClicked(int16_t index)
{
    if (index == kGoTo) GoToExit();
    if (index == kFindOnMap) FindOnMap();
}

void tHighwayExitPage::OnEditChoice(int16_t index)
{
    const tTableList* list = dynamic_cast<tTableList*>(ControlAt(kServices));
    if (index != kServices || list == nullptr) return;
    // Also covers the "None" row, which can be selected although there is no group behind it.
    if (result.groupCount <= 0 || !result.groups || list->selected < 0 || list->selected >= result.groupCount) {
        BeepInvalidKey();
        return;
    }
    auto page = tSharedRef<tExitServicesPage>::New(tSharedRef<tWindow>(this), result.groups[list->selected],
                                                   exitLabel, roadLabel, result.texts[1]);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

void tHighwayExitPage::GoToExit()
{
    // Closing may drop the last other reference to this page, and result.feature is still read
    // afterwards.
    const tSharedRef<tWindow> keep(this);
    if (openedFromFinder != 0) {
        CloseChain(0);
    } else {
        Close();
    }
    GoToMapObject(result.feature);
}

void tHighwayExitPage::FindOnMap()
{
    // The vertical coordinate comes first in the braces.
    ShowPositionInView(0, {result.positionY, result.positionX});
    tGroupManagerClient client;
    client.ShowPage(kMapPageLayout, 0);
    client.SetAllPopupsValue(0);
    auto features = tSharedRef<tCountedHandle>::NewArray(1);
    // If the array cannot be made the map is still shown at the exit, but the feature is not set
    // as the current one.
    if (features) {
        features[0] = result.feature;
        DatabaseSetCurrentFeatureList(1, features);
    }
}

// ----- the services page -------------------------------------------------------------------

tExitServicesPage::tExitServicesPage(const tSharedRef<tWindow>& opener_, const tServiceGroup& entry,
                                     const tString& exit, const tString& road, const tString& text)
    : tWindow(opener_, kExitServicesPageId, tScreenPoint{0, 0}, tPageSize{401, 409}, 0),
      group(entry),
      exitLabel(exit),
      roadLabel(road),
      description(text)
{
}

void tExitServicesPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kServicesRecords));
}

void tExitServicesPage::Fill()
{
    // A group without a description is titled with the general word "Service".
    title = group.description.IsEmpty() ? LanguageText(&kService, language) : group.description;
    tString lines[3];
    ServiceGroupLines(group, description, roadLabel, exitLabel, language, lines);
    if (tTextView* info = TextViewAt(ControlAt(kInfo))) {
        info->Clear();
        info->textFont = kFont;
        info->lineHeight = kInfoRowHeight;
        info->enabled = 0;
        // An empty line is added like the others, so the rows below it keep their places.
        for (const tString& line : lines) info->AddText(line, 1, 0);
    }
    if (tTextView* names = TextViewAt(ControlAt(kNames))) {
        names->Clear();
        names->textFont = kFont;
        names->lineHeight = kInfoRowHeight;
        names->enabled = 0;
        // A count without an array, or an array with a count of 0, is treated as no items.
        if (group.itemCount == 0 || !group.items) {
            names->AddText(LanguageText(&kNone, language), 1, 0);
        } else {
            for (uint32_t i = 0; i < group.itemCount; ++i) names->AddText(group.items[static_cast<int32_t>(i)], 1, 0);
        }
    }
}

void tExitServicesPage::OnEnterKey(uint8_t pressed)
{
    if (pressed != 0) {
        tWindow::OnEnterKey(pressed);
        return;
    }
    // Closing waits for the release. If the page closed on the press, the release could reach the
    // page beneath, which has actions of its own on it.
    Close();
}

void tExitServicesPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) {
        tWindow::OnExitKey(pressed);
        return;
    }
    // The exit page also closes when Exit is released, so acting on the press here could close
    // both pages with one key stroke.
    Close();
}
