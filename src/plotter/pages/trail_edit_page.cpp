/*
 * Moves one trail's values between the trail store and a form, either for a stored slot or for a
 * trail still to be made. Fill loads stored values or defaults into the controls, which then hold
 * the edits; ReadDisplay copies pattern and colour back from them for the preview and for saving.
 * Close runs Save on its first call only, and a flag set by the confirmed delete question turns
 * that save into a deletion. Navigate asks for the trail's points and returns; the broadcast that
 * follows closes the page through the base class, past Save, and builds the route.
 */
#include "plotter/pages/trail_edit_page.h"

#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "faces/event_settings.h"
#include "events/search_front_end.h"
#include "events/trail_recorder.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/trail_list_page.h"
#include "position/gps/gps_client.h"
#include "ui/controls/character_sets.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{513, 321};
// Slot value of a page whose trail is not in the store yet. Save replaces it with the slot the
// store hands out, so tests against it after that point see a stored trail.
constexpr uint16_t kNewTrail = 0xFFFF;
// All sixteen pattern bits set. DrawPreview compares with this value to draw a plain line without
// setting a pattern.
constexpr uint16_t kSolid = 0xFFFF;
constexpr uint8_t kDefaultColour = 13;
constexpr int16_t kDefaultMaxPoints = 2000;
constexpr int32_t kPatternLength = 16;
constexpr int32_t kTrailNameLength = 20;
// Line styles of the preview, as the trail layer draws trails.
constexpr int32_t kPlainStyle = 2;
constexpr int32_t kPatternStyle = 6;

constexpr tLanguageText kTitle = {{"Edit Trail"}};
constexpr tLanguageText kName = {{"Name"}};
constexpr tLanguageText kNameHelp = {{"Enter a name for the trail."}};
constexpr tLanguageText kColour = {{"Color"}};
constexpr tLanguageText kPattern = {{"Pattern"}};
constexpr tLanguageText kMaxPoints = {{"Maximum Points"}};
constexpr tLanguageText kMaxPointsHelp = {{"Sets the maximum number of points this trail can hold."}};
constexpr tLanguageText kDelete = {{"Delete Trail"}};
constexpr tLanguageText kDeleteHelp = {{"Delete this trail."}};
constexpr tLanguageText kNavigate = {{"Navigate"}};
constexpr tLanguageText kNavigateHelp = {{"Create a route to follow this trail."}};
constexpr tLanguageText kActive = {{"Active"}};
constexpr tLanguageText kActiveHelp = {
    {"Sets this trail to be the active trail. New trail points will be added to the active trail."}};
constexpr tLanguageText kVisible = {{"Visible"}};
constexpr tLanguageText kVisibleHelp = {{"Sets this trail to draw on the map."}};
constexpr tLanguageText kPreview = {{"Trail Preview"}};
constexpr tLanguageText kDeleteQuestion = {{"Delete this trail?"}};
constexpr tLanguageText kWorkingTitle = {{"Working..."}};
constexpr tLanguageText kWorkingText = {{"Creating a route from the trail. Please wait."}};
// The position in this table is the colour number itself: Fill selects row mColour and ReadDisplay
// stores the selected row. Number 13, the default, is "Light Magenta". Reordering the names would
// put wrong labels on the colours of stored trails.
constexpr tLanguageText kColourNames[16] = {
    {{"Black"}},     {{"Blue"}},        {{"Green"}},       {{"Cyan"}},        {{"Red"}},       {{"Magenta"}},
    {{"Yellow"}},    {{"Light Gray"}},  {{"Dark Gray"}},   {{"Light Blue"}},  {{"Light Green"}}, {{"Light Cyan"}},
    {{"Light Red"}}, {{"Light Magenta"}}, {{"Light Yellow"}}, {{"White"}},
};

using P = tEditTrailPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlNameField, P::kName, -1, P::kColour, -1, P::kDelete, 0, 12, 0, 24, 40, 217, 57, &kName, &kNameHelp},
    {kControlListBox, P::kColour, P::kName, P::kPattern, -1, P::kNavigate, 0, 12, 0, 24, 108, 217, 57, &kColour, nullptr},
    {kControlTextField, P::kPattern, P::kColour, P::kMaxPoints, -1, P::kActive, 0, 12, 0, 24, 176, 217, 57, &kPattern, nullptr},
    {kControlNumberField, P::kMaxPoints, P::kPattern, -1, -1, P::kVisible, 0, 12, 0, 24, 244, 217, 57, &kMaxPoints, &kMaxPointsHelp},
    {kControlPushButton, P::kDelete, -1, P::kNavigate, P::kName, -1, 0, 12, 0, 276, 60, 225, 33, &kDelete, &kDeleteHelp},
    {kControlPushButton, P::kNavigate, P::kDelete, P::kActive, P::kColour, -1, 0, 12, 0, 276, 116, 225, 33, &kNavigate, &kNavigateHelp},
    {kControlCheckBox, P::kActive, P::kNavigate, P::kVisible, P::kPattern, -1, 0, 12, 0, 280, 176, 197, 25, &kActive, &kActiveHelp},
    {kControlCheckBox, P::kVisible, P::kActive, -1, P::kMaxPoints, -1, 0, 12, 0, 280, 216, 217, 25, &kVisible, &kVisibleHelp},
    {kControlGroupFrame, P::kPreviewFrame, -1, -1, -1, -1, 0, 12, 0, 280, 252, 205, 53, &kPreview, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

// Walks the bits from the lowest up, so bit 0 is the leftmost character. 0x0005 gives "* *" and
// thirteen blanks; 0xFFFF gives sixteen stars.
tString TrailPatternText(uint16_t pattern)
{
    tString text;
    for (int32_t i = 0; i < kPatternLength; ++i) text.AppendChar((pattern >> i) & 1 ? '*' : ' ');
    return text;
}

// Reverses TrailPatternText: "**" gives 0x0003. Characters past the sixteenth are ignored, and
// text shorter than that leaves the upper bits clear, so empty text gives 0. Any character other
// than a blank on page 0 counts as set, not just a star.
uint16_t TrailPatternFromText(const tString& text)
{
    uint16_t pattern = 0;
    const int32_t n = text.Length() < kPatternLength ? text.Length() : kPatternLength;
    for (int32_t i = 0; i < n; ++i) {
        const tWideChar* c = text.CharAt(i);
        if (c != nullptr && !(c->page == 0 && c->code == ' ')) pattern = static_cast<uint16_t>(pattern | (1u << i));
    }
    return pattern;
}

tEditTrailPage::tEditTrailPage(const tSharedRef<tWindow>& openerPage, uint16_t slot)
    : tWindow(openerPage, kEditTrailPageId, tScreenPoint{0, 0}, kPageSize, 1), mSlot(slot)
{
    // eventList points into this object, so the array has to be a member and not a local. The
    // event listed here is the one OnBroadcast waits for after Navigate.
    mEvents[0] = kEventTrailPointsReady;
    eventList = mEvents;
    eventCount = 1;
}

void tEditTrailPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// Starts from the defaults for a new trail and lets the store overwrite them, so a value the store
// can't supply still shows something usable. The members mPattern and mColour are set along with
// the controls.
void tEditTrailPage::Fill()
{
    tString name;
    int16_t maxPoints = kDefaultMaxPoints;
    bool active = false;
    bool visible = true;
    mPattern = kSolid;
    mColour = kDefaultColour;
    tDataStorageClient store;
    if (mSlot == kNewTrail) {
        // Navigate works from stored points, and a trail that has not been made has no slot to ask
        // for.
        if (tControl* navigate = ControlAt(kNavigate)) navigate->enabled = 0;
        active = true;
        int16_t count = 0;
        (void)store.GetTrackCount(count);
        // With the store full the page closes at once. The base class Close is called directly
        // because this class's own Close would go on to Save and try to make the trail. The
        // refusal is shown on the opener, as this page is going away.
        if (count >= tDataStorageClient::GetMaxTracks()) {
            tWindow::Close();
            ShowStoreRefusal(opener, kRefusedNoMore, eStoreObject::kTrail);
            return;
        }
        (void)store.NextTrailName(language, name);
    } else {
        const auto slot = static_cast<int16_t>(mSlot);
        (void)store.GetTrackName(slot, name);
        (void)store.GetTrackPointLimit(slot, maxPoints);
        (void)store.GetTrackVisibility(slot, visible);
        // Separate locals take the result, so the members keep their defaults unless the call
        // succeeds.
        uint16_t pattern = kSolid;
        uint8_t colour = kDefaultColour;
        if (store.GetTrackDisplay(slot, pattern, colour) == kStoreOk) {
            mPattern = pattern;
            mColour = colour;
        }
        active = tTrailRecorder::The().GetActiveTrail() == mSlot;
    }
    // Only sixteen colours are listed. A stored 16 or higher falls back to 13, which keeps the
    // list selection in range.
    if (mColour > 15) mColour = kDefaultColour;
    if (tListBox* colours = ListBoxAt(ControlAt(kColour))) {
        colours->Clear();
        for (const tLanguageText& colourName : kColourNames) colours->AddItem(LanguageText(&colourName, language));
        colours->SetSelection(mColour);
    }
    if (auto* pattern = FieldAt<tTextField>(ControlAt(kPattern))) {
        tCharacterRange stars;
        stars.set = kSetBlankOrStar;
        stars.count = kPatternLength;
        pattern->language = language;
        // The entry font has no star: the pattern is shown in the label font.
        pattern->fieldFont = kControlDefaultFont;
        pattern->SetCharacterRanges(&stars, 1);
        pattern->SetText(TrailPatternText(mPattern));
    }
    if (auto* field = FieldAt<tNameField>(ControlAt(kName))) {
        field->language = language;
        // As long as a route name: the field's own ten would cut longer
        // names when the page saves.
        field->SetLength(0, kTrailNameLength);
        field->SetText(name);
    }
    if (auto* field = FieldAt<tNumberField>(ControlAt(kMaxPoints))) {
        field->SetNumberFormat(0, 9999, 0, false);
        field->SetInt(maxPoints);
    }
    if (tCheckBox* box = CheckBoxAt(ControlAt(kActive))) box->checked = active ? 1 : 0;
    if (tCheckBox* box = CheckBoxAt(ControlAt(kVisible))) box->checked = visible ? 1 : 0;
}

// Makes the controls the source for mPattern and mColour. A control that can't be found leaves its
// member as it was; a selection outside 0 to 15, such as -1, gives colour 13. Both DrawPreview and
// Save call this first, so they use the same values.
void tEditTrailPage::ReadDisplay()
{
    if (const auto* pattern = FieldAt<tTextField>(ControlAt(kPattern))) mPattern = TrailPatternFromText(pattern->text);
    if (const tListBox* colours = ListBoxAt(ControlAt(kColour))) {
        const int32_t selected = colours->GetSelection();
        mColour = static_cast<uint8_t>(selected >= 0 && selected <= 15 ? selected : kDefaultColour);
    }
}

void tEditTrailPage::Paint()
{
    tWindow::Paint();
    if (paintSuppressed == 0) DrawPreview();
}

// Reads the controls at each paint, which is why a change of colour or pattern needs no more than
// a repaint to show. The early return stands before PushState, so each push is matched by the pop
// at the end.
void tEditTrailPage::DrawPreview()
{
    const tControl* frame = ControlAt(kPreviewFrame);
    if (frame == nullptr || !view) return;
    ReadDisplay();
    tView& v = *view;
    v.PushState();
    v.SetClipRect(tClipRect{frame->left, frame->top, frame->right, frame->bottom});
    // The line runs four units below the middle of the frame and stops ten short of either side.
    // With top 252 and bottom 304, y is 278 + 4 = 282.
    const int32_t y = (frame->top + frame->bottom) / 2 + 4;
    const int32_t x1 = frame->left + 10;
    const int32_t x2 = frame->right - 10;
    v.SetColor(0, mColour);
    v.SetColor(5, mColour);
    int32_t style = kPlainStyle;
    if (mPattern != kSolid) {
        v.SetLinePattern(mPattern, kPatternLength);
        style = kPatternStyle;
    }
    v.DrawShape(x1, y, x2, y, style, true, 0);
    // Marks both ends of the line with a small block: three short rows, at y - 1, y and y + 1,
    // centred on the end point.
    for (const int32_t x : {x1, x2}) {
        for (int32_t dy = -1; dy <= 1; ++dy) v.DrawHLineClipped(x - 1, y + dy, x + 1);
    }
    v.PopState();
}

// Delete and Navigate only start something here. The answer to the question arrives in
// OnChildResult, and the points are announced through OnBroadcast.
void tEditTrailPage::OnControlClicked(int16_t index)
{
    if (index == kDelete) {
        AskPageQuestion(tSharedRef<tWindow>(this), kDeleteQuestion);
    } else if (index == kNavigate && mSlot != kNewTrail) {
        ShowPageNotice(tSharedRef<tWindow>(this), LanguageText(&kWorkingTitle, language),
                       LanguageText(&kWorkingText, language));
        tSearchFrontEnd::The().RequestTrailPoints(static_cast<int16_t>(mSlot));
    } else if (index == kColour || index == kPattern) {
        RequestRepaint();
    }
}

// Only result 1 deletes; other results leave the page open. The flag must be set before Close,
// because Save runs inside Close and reads it to choose between deleting and writing.
void tEditTrailPage::OnChildResult(int16_t result)
{
    if (result != 1) return;
    mFlag = true;
    Close();
}

// Key releases don't count. The counter is not reset and is compared for equality, so the replay
// starts at the tenth press alone and not again at the eleventh. On a new trail the simulator is
// still switched on, but no replay starts because there is no slot. Closing afterwards saves the
// form as usual.
void tEditTrailPage::OnZoomInKey(uint8_t pressed)
{
    if (pressed == 0) return;
    if (++mZoomPresses != kTrailReplayPresses) return;
    tGpsClient gps;
    tGpsSimulatorSettings simulator;
    gps.LoadSimulatorSettings(simulator);
    simulator.on = 1;
    simulator.selfDriven = 0;
    gps.SaveSimulatorSettings(simulator);
    // The simulator then drives along the stored points of this trail.
    if (mSlot != kNewTrail) tEventGeneratorClient().EventGeneratorStartTrackReplay(static_cast<int16_t>(mSlot));
    Close();
}

void tEditTrailPage::OnBroadcast(int32_t event)
{
    if (event == kEventTrailPointsReady) MakeRouteFromTrail();
}

// Takes the name from the store and not from the name field, and puts it in brackets: "Creek"
// becomes the route name "(Creek)". The page closes through the base class, so Save does not run.
// The route pages open on the opener, and only if building gave a route number of 0 or more.
void tEditTrailPage::MakeRouteFromTrail()
{
    tString name;
    (void)tDataStorageClient().GetTrackName(static_cast<int16_t>(mSlot), name);
    tString routeName("(");
    routeName.Append(name);
    routeName.AppendChar(')');
    tWindow::Close();
    const int16_t route = BuildRouteFromTrailResult(opener, routeName, false);
    if (route >= 0) OpenEditRoute(opener, static_cast<uint16_t>(route));
}

void tEditTrailPage::Close()
{
    // Read before the base class Close, which marks the window as closing. Later calls then find
    // the mark and return, so a trail is not saved, made or deleted twice.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first) return;
    Save();
}

void tEditTrailPage::Save()
{
    tDataStorageClient store;
    // Fetched before anything is changed, since the branches below may store a different active
    // trail.
    const uint16_t active = tTrailRecorder::The().GetActiveTrail();
    // The test for a new trail is needed because "no active trail" and "new trail" share the value
    // 0xFFFF; without it a new trail would count as active whenever none is.
    const bool wasActive = mSlot != kNewTrail && active == mSlot;
    if (mFlag) {
        if (mSlot != kNewTrail) (void)store.DeleteTrack(static_cast<int16_t>(mSlot));
        if (wasActive) StoreActiveTrail(kNoActiveTrail);
    } else {
        bool ok = true;
        // A new trail gets its slot first, since the calls below all address the trail by slot. If
        // the store refuses, nothing else is written and mSlot stays at the new-trail value.
        if (mSlot == kNewTrail) {
            int16_t slot = -1;
            const int32_t status = store.NewTrack(slot);
            if (status != kStoreOk) {
                ShowStoreRefusal(opener, status, eStoreObject::kTrail);
                ok = false;
            } else {
                mSlot = static_cast<uint16_t>(slot);
            }
        }
        if (ok) {
            const tCheckBox* activeBox = CheckBoxAt(ControlAt(kActive));
            const tCheckBox* visibleBox = CheckBoxAt(ControlAt(kVisible));
            const bool wantActive = activeBox != nullptr && activeBox->checked != 0;
            // Clears the active trail only if it was this one. Unticking the box on another trail
            // must not stop the recording into the active one.
            if (!wantActive && wasActive) StoreActiveTrail(kNoActiveTrail);
            ReadDisplay();
            const auto slot = static_cast<int16_t>(mSlot);
            tString name;
            if (const auto* field = FieldAt<tNameField>(ControlAt(kName))) name = field->GetText();
            int16_t maxPoints = kDefaultMaxPoints;
            if (const auto* field = FieldAt<tNumberField>(ControlAt(kMaxPoints))) {
                const int32_t v = field->GetInt();
                // Limits the entry to 0 to 9999, which also keeps the cast within int16_t: 12000
                // would be stored as 9999.
                maxPoints = static_cast<int16_t>(v < 0 ? 0 : (v > 9999 ? 9999 : v));
            }
            int32_t status = store.SetTrackName(slot, name);
            (void)store.SetTrackPointLimit(slot, maxPoints);
            (void)store.SetTrackVisibility(slot, visibleBox != nullptr && visibleBox->checked != 0);
            (void)store.SetTrackDisplay(slot, mPattern, mColour);
            const int32_t saved = store.SaveTrack(slot);
            // The first failure wins: an error from setting the name is kept, otherwise the result
            // of SaveTrack counts. Results of the limit, visibility and display calls are not
            // looked at.
            if (status == kStoreOk) status = saved;
            if (status == kRefusedOutOfSpace) {
                // Setting the flag here keeps the trail from being selected in the list below. The
                // trail is not made active on this path either.
                mFlag = true;
                ShowStoreRefusal(opener, status, eStoreObject::kTrail);
            } else if (saved == kStoreOk && wantActive) {
                StoreActiveTrail(mSlot);
            }
        }
    }
    (void)store.CommitRecord(kActiveTrailGroup, 0);
    tGroupManagerClient().ApplyDisplaySettings();
    // Hands the slot back so that the list can place its selection on this trail, including one
    // just made. The page id is checked first because the cast to tTrailListPage is unchecked, and
    // the opener's mutex is held because the call changes that window's state.
    if (!mFlag && mSlot != kNewTrail && opener && opener->pageId == kTrailListPageId) {
        tMutexGuard guard(*opener->mutex);
        static_cast<tTrailListPage*>(opener.Get())->SelectTrail(mSlot);
    }
}
