/*
 * Runs two factory test pages and the closing step of the factory sequence. Both pages build their
 * controls from record tables, query the drive manager and write verdicts into name fields through
 * shared helpers. The hard drive page waits for a broadcast that follows a paint and holds idle
 * work open meanwhile, while the MMC page tests on each Update. Keys start a new test on release,
 * and EXIT passes the opener back to the sequence before closing. ZOOM OUT on the MMC page leads
 * to FactoryFinalStep, whose writes depend on their order.
 */
#include "system/pages/card_test_pages.h"

#include <cstdio>

#include "faces/event_settings.h"
#include "faces/tests_client.h"
#include "graphics/resource_facade.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/build_text.h"
#include "host/lcd.h"
#include "host/product_model.h"
#include "kernel/idle_task.h"
#include "sonar/sonar_client.h"
#include "storage/flash_client.h"
#include "system/factory_test.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr tPageId kHdPageId{kPageGroupMenu, 41};
constexpr tPageId kMmcPageId{kPageGroupMenu, 18};
constexpr tPageSize kCardScreenSize{640, 480};
constexpr int8_t kCardFont = 12;
constexpr int32_t kVersionFont = 19;

// OnBroadcast compares against this same value, so change the two together.
const int32_t kHdEvents[1] = {1};

constexpr tLanguageText kHardDriveText = {{"Hard drive 1"}};
constexpr tLanguageText kHdStatusText = {{"Status"}};
constexpr tLanguageText kHdTitleText = {{"HD Card Test"}};
constexpr tLanguageText kCardAText = {{"Card A"}};
constexpr tLanguageText kCardBText = {{"Card B"}};
constexpr tLanguageText kMmcTitleText = {{"MMC Card Test"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kHdRecords[] = {
    {kControlNameField, 1, 2, 2, 1, 1, 0, kCardFont, 0, 30, 50, 209, 57, &kHardDriveText, nullptr},
    {kControlScrollList, 2, 2, 1, 2, 1, 0, kCardFont, 0, 30, 119, 583, 336, &kHdStatusText, nullptr},
    {kControlTitleRecord, 0, 0, 0, 0, 0, 0, kCardFont, 0, 0, 0, 0, 0, &kHdTitleText, nullptr},
};

// The index column ties a record to eMmcTestControl, not its position in the table: the left
// field, Card A, is index 2 and the right one, Card B, is index 1.
constexpr tControlRecord kMmcRecords[] = {
    {kControlNameField, 2, -1, -1, -1, -1, 0, kCardFont, 0, 64, 196, 209, 57, &kCardAText, nullptr},
    {kControlNameField, 1, -1, -1, -1, -1, 0, kCardFont, 0, 360, 196, 209, 57, &kCardBText, nullptr},
    {kControlTitleRecord, 0, 0, 0, 0, 0, 0, kCardFont, 0, 0, 0, 0, 0, &kMmcTitleText, nullptr},
};

// The length is set before the text and kept at 1 or more: "Passed" gives 6, an empty string gives
// 1. A missing control, or one of another type, makes the cast null and the call does nothing.
void SetFieldText(tWindow& page, int16_t index, const tString& text)
{
    if (auto* field = dynamic_cast<tNameField*>(page.ControlAt(index))) {
        field->SetLength(0, text.Length() > 0 ? text.Length() : 1);
        field->SetText(text);
    }
}

// An empty result can mean an empty field or no name field at that index.
tString FieldTextOf(tWindow& page, int16_t index)
{
    auto* field = dynamic_cast<tNameField*>(page.ControlAt(index));
    return field != nullptr ? field->text : tString();
}

void CardHandBack(tWindow& page)
{
    // The opener is read while the page is still open, so the hand-over does not depend on what
    // Close leaves behind.
    RunFactoryTestSequence(page.opener);
    page.Close();
}

}  // namespace

// ---- "HD Card Test" -----------------------------------------------------------------------------

tHdCardTestPage::tHdCardTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kHdPageId, {0, 0}, kCardScreenSize, 0)
{
    eventList = kHdEvents;
    eventCount = 1;
}

tHdCardTestPage::~tHdCardTestPage()
{
    // Balances the begin made in Fill when the page goes away before its test ran; otherwise the
    // idle work would stay open.
    if (awaitingTest) IdleTimedWorkEnd();
}

void tHdCardTestPage::SetUp()
{
    mControls.Build(*this, 3, MakePageDefinition(kHdRecords));
}

void tHdCardTestPage::Fill()
{
    // The arrows start the test on this page instead of moving between controls, so focus and
    // neighbours are cleared.
    focusIndex = -1;
    neighbours = nullptr;
    SetFieldText(*this, kHdDriveField, tString("Testing..."));
    filled = true;
    // Counting restarts with the fill, so the automatic test waits for a paint that can show
    // "Testing..." first.
    paintCount = 0;
    // A second Fill must not begin idle work again, because awaitingTest stands for exactly one
    // begin that is still to be ended.
    if (!tested && !awaitingTest) {
        awaitingTest = true;
        IdleTimedWorkBegin();
    }
}

void tHdCardTestPage::Paint()
{
    tWindow::Paint();
    ++paintCount;
}

void tHdCardTestPage::Update()
{
    RequestScreenUpdate();
}

void tHdCardTestPage::OnBroadcast(int32_t event)
{
    // The tested flag keeps later events from repeating the test. It is also set by a key-started
    // run, so a key release before the first paint replaces the automatic run.
    if (event == 1 && !tested && filled && paintCount > 0) {
        RunTest();
        RequestScreenUpdate();
    }
}

void tHdCardTestPage::AddRow(const tString& text)
{
    if (auto* list = dynamic_cast<tScrollList*>(ControlAt(kHdStatusList))) (void)list->AddItem(text, 1, 0);
}

void tHdCardTestPage::RunTest()
{
    // Set ahead of the early returns: a wrong or unmounted drive counts as tested too, and after
    // that a key is needed for another run.
    tested = true;
    // Ends the begin from Fill once. Runs started later by a key find the flag clear and skip
    // this.
    if (awaitingTest) {
        awaitingTest = false;
        IdleTimedWorkEnd();
    }
    SetFieldText(*this, kHdDriveField, tString("Testing..."));
    tDriveManagerClient drives;
    tDriveInfo info;
    (void)drives.GetDriveInfo(0, info);
    // The kind is checked before the mount state, so a drive of another kind reads "Not ATA FAT"
    // even when it is not mounted.
    if (info.kind != kDriveKindHardDrive) {
        SetFieldText(*this, kHdDriveField, tString("Not ATA FAT"));
        return;
    }
    if (info.mounted == 0) {
        SetFieldText(*this, kHdDriveField, tString("Failed"));
        return;
    }
    // Zero means success. The second test runs even if this one fails, so the list can show
    // "Read/Write Test Failed" above "HDV Test Passed" while the field says "Failed".
    const bool readWrite = drives.DriveReadWriteSelfTest() == 0;
    AddRow(tString(readWrite ? "Read/Write Test Passed" : "Read/Write Test Failed"));
    const bool hdv = drives.HdvFileSelfTest(report) == 0;
    AddRow(tString(hdv ? "HDV Test Passed" : "HDV Test Failed"));
    SetFieldText(*this, kHdDriveField, tString(readWrite && hdv ? "Passed" : "Failed"));
    // The lines of the HDV test's report go below the two verdicts, whether it passed or not.
    for (int32_t i = 0; i < report.count; ++i) AddRow(report[i]);
    if (readWrite && hdv) TogglePaletteMode();
}

tString tHdCardTestPage::DriveText()
{
    return FieldTextOf(*this, kHdDriveField);
}

int32_t tHdCardTestPage::StatusRowCount()
{
    auto* list = dynamic_cast<tScrollList*>(ControlAt(kHdStatusList));
    // A missing list counts as 0 rows, so a loop over the rows simply does nothing.
    return list != nullptr ? list->GetCount() : 0;
}

tString tHdCardTestPage::StatusRow(int32_t row)
{
    auto* list = dynamic_cast<tScrollList*>(ControlAt(kHdStatusList));
    return list != nullptr ? list->GetRowText(row) : tString();
}

void tHdCardTestPage::KeyTest(uint8_t pressed)
{
    // The press is ignored and the release acts, so one keystroke gives one run.
    if (pressed != 0) return;
    RunTest();
    RequestScreenUpdate();
}

void tHdCardTestPage::OnUpKey(uint8_t pressed) { KeyTest(pressed); }
void tHdCardTestPage::OnDownKey(uint8_t pressed) { KeyTest(pressed); }
void tHdCardTestPage::OnLeftKey(uint8_t pressed) { KeyTest(pressed); }
void tHdCardTestPage::OnRightKey(uint8_t pressed) { KeyTest(pressed); }
void tHdCardTestPage::OnMenuKey(uint8_t pressed) { KeyTest(pressed); }

void tHdCardTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) CardHandBack(*this);
}

// ---- "MMC Card Test" ----------------------------------------------------------------------------

tMmcCardTestPage::tPowerOff tMmcCardTestPage::powerOff = TestsPowerOff;

tMmcCardTestPage::tMmcCardTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kMmcPageId, {0, 0}, kCardScreenSize, 0)
{
}

void tMmcCardTestPage::SetUp()
{
    mControls.Build(*this, 3, MakePageDefinition(kMmcRecords));
}

void tMmcCardTestPage::Fill()
{
    focusIndex = -1;
    neighbours = nullptr;
}

void tMmcCardTestPage::Update()
{
    (void)RunTest();
    RequestScreenUpdate();
}

bool tMmcCardTestPage::RunTest()
{
    // Starts as true and can only fall to false, so one failed slot decides the result whatever
    // the later slots report.
    bool allPassed = true;
    int32_t card = 0;
    tDriveManagerClient drives;
    // If the call leaves this at 0, the loop is skipped and the run ends as "No card slot".
    int16_t count = 0;
    (void)drives.GetDriveCount(count);
    for (int16_t i = 0; i < count; ++i) {
        tDriveInfo info;
        (void)drives.GetDriveInfo(i, info);
        // Other kinds are skipped without advancing card, so the field follows the order of the
        // slots and not the drive index. With kinds 7, 3, 3, drive 1 reports in Card A and drive 2
        // in Card B.
        if (info.kind != kDriveKindDiskImage && info.kind != kDriveKindCard) continue;
        const int16_t field = card == 1 ? kMmcCardB : kMmcCardA;
        if (info.mounted != 0) {
            SetFieldText(*this, field, tString("Passed"));
        } else {
            SetFieldText(*this, field, tString("Failed"));
            allPassed = false;
        }
        ++card;
    }
    // Without a card slot nothing was checked: that is no pass. Both fields
    // say what the test found instead of staying empty.
    if (card == 0) {
        SetFieldText(*this, kMmcCardA, tString("No card slot"));
        SetFieldText(*this, kMmcCardB, tString("No card slot"));
        allPassed = false;
    }
    if (allPassed) TogglePaletteMode();
    return allPassed;
}

tString tMmcCardTestPage::FieldText(int16_t index)
{
    return FieldTextOf(*this, index);
}

void tMmcCardTestPage::Paint()
{
    // This override draws border and controls itself instead of calling tWindow::Paint, so it must
    // make these checks before it uses the view.
    if (paintSuppressed != 0 || !view) return;
    DrawBorder(1, 0, -1);
    DrawControls();
    tString product;
    tString build;
    int32_t first = 0;
    int32_t second = 0;
    int16_t version[3] = {};
    (void)tTestsClient().TestsGetVersionInfo(product, first, second, version, build);
    tView& v = *view;
    v.SetFont(kVersionFont);
    v.SetClipRect(tClipRect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(right),
                            static_cast<int16_t>(bottom)});
    tTextSize size;
    (void)MeasureText(kVersionFont, product, size);
    // The height of the product text serves as the line pitch, counted up from the bottom edge at
    // 480. With h = 20 the lines start at 380, 400, 420 and 440, and the optional serial line at
    // 360, so leaving it out moves nothing else.
    const int32_t h = size.height;
    constexpr int32_t kCentre = 320;
    if (GetModelFeature4() != 0) v.DrawText(kCentre, 480 - 6 * h, tString("Serial #: WIN32"), kTextCentreX, 0);
    v.DrawText(kCentre, 480 - 5 * h, product, kTextCentreX, 0);
    // Three 16-bit numbers of at most 6 characters, two dots and the terminator need 21 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", version[0], version[1], version[2]);
    tString versionText("Version ");
    versionText.Append(tString(text));
    v.DrawText(kCentre, 480 - 4 * h, versionText, kTextCentreX, 0);
    v.DrawText(kCentre, 480 - 3 * h, tString(kBuildText), kTextCentreX, 0);
    v.DrawText(kCentre, 480 - 2 * h, build, kTextCentreX, 0);
}

void tMmcCardTestPage::KeyTest(uint8_t pressed)
{
    if (pressed != 0) return;
    (void)RunTest();
    RequestScreenUpdate();
}

void tMmcCardTestPage::OnUpKey(uint8_t pressed) { KeyTest(pressed); }
void tMmcCardTestPage::OnDownKey(uint8_t pressed) { KeyTest(pressed); }
void tMmcCardTestPage::OnRightKey(uint8_t pressed) { KeyTest(pressed); }
void tMmcCardTestPage::OnMenuKey(uint8_t pressed) { KeyTest(pressed); }

void tMmcCardTestPage::OnZoomOutKey(uint8_t pressed)
{
    // Acts on the press, unlike the other keys here, which wait for the release.
    if (pressed != 0) FactoryFinalStep(powerOff);
}

void tMmcCardTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) CardHandBack(*this);
}

void FactoryFinalStep(void (*off)())
{
    LcdSetDriveSetting(LcdGetDriveSetting());
    StoreDemoMode(false);
    tSonarClient sonar;
    // The preset number is needed first: it selects the range that is loaded and, if changed,
    // stored below.
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    // The loaded range is changed in one member and stored whole, which keeps its other values. If
    // automatic range is already off, nothing is written.
    if (range.autoRange != 0) {
        range.autoRange = 0;
        (void)sonar.StoreSonarRange(&preset, range);
    }
    TheDataStore().EraseAll();
    // Must follow EraseAll, so that the erase cannot take the new demo mode setting with it; the
    // commit then comes before the power goes.
    StoreDemoMode(true);
    (void)tDataStorageClient().CommitRecord(kDemoModeGroup, 0);
    // Switching off comes last because the steps above must have finished. A null pointer skips it
    // and the function returns normally.
    if (off != nullptr) off();
}
