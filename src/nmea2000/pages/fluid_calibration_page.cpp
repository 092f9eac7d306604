/*
 * Runs two calibration procedures, chosen by the product code that the constructor reads from the
 * device list. For the fluid product, the two list boxes supply a point row and a level, and each
 * click sends one message. For the trim product, a click starts a state machine that
 * StepTrimCalibration moves on by at most one transition per call; clicks, closed child windows
 * and broadcasts all call it. The held message window, the time stamp and the monitor's expiry
 * hold carry over between steps. The monitor is used under the data item lock.
 */
#include "nmea2000/pages/fluid_calibration_page.h"

#include "dataitems/data_item_state.h"
#include "dataitems/n2k_device_list.h"
#include "dataitems/pages/overlay_edit.h"
#include "kernel/debug_log.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "platform/host_clock.h"
#include "ui/controls/list_box.h"
#include "ui/controls/text_view.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kCalibrationSize{480, 348};
constexpr int32_t kCalEventDevices = 2;
constexpr int32_t kCalEventSecond = 12;
constexpr uint16_t kCalFluidProduct = 1781;
constexpr uint16_t kCalTrimProduct = 7159;
constexpr int32_t kCalUnknownFluid = 6;

constexpr tLanguageText kStartText = {{"Start Calibration"}};
constexpr tLanguageText kCalibrationTitle = {{"Device Calibration"}};
constexpr tLanguageText kInstructionsFrame = {{"Calibration Instructions"}};
constexpr tLanguageText kInstructionsText = {{"Instructions go here..."}};
constexpr tLanguageText kTrimFrame = {{"Trim Calibration"}};
constexpr tLanguageText kPointsText = {{"Num Pts"}};
constexpr tLanguageText kLevelText = {{"Fluid Level"}};
constexpr tLanguageText kFluidFrame = {{"Fluid Level Calibration"}};
constexpr tLanguageText kCalibrateButton = {{"Calibrate"}};
constexpr tLanguageText kFluidSteps = {
    {"Calibration Steps for Fluid Level Device:\n 1) Select number of calibration points to take.\n 2) Select tank "
     "level to calibrate. \n 3) Fill tank to selected tank level. \n 4) Press Calibrate. \n 5) Repeat for each tank "
     "level."}};
constexpr tLanguageText kTrimSteps = {
    {"Calibration Steps for Trim Tab Device:\n  1) Press Start Calibration.\n  2) Raise trim tabs to full up "
     "position.\n  3) Verify trim tabs are all the way up.\n  4) Press OKAY to start calibration process.\n  5) Lower "
     "trim tabs to full down.\n  6) Wait for device to finish calibration."}};
constexpr tLanguageText kLevelNames[5] = {
    {{"Empty Level"}}, {{"1 Qtr Level"}}, {{"Half Level"}}, {{"3 Qtr Level"}}, {{"Full Level"}},
};
// Each row belongs to the same row of kPointTexts and holds indexes into kLevelNames, with -1 for
// unused places. The row for "3" is 0, 2, 4: empty, half and full.
constexpr int32_t kLevelsByPoints[3][5] = {{0, 4, -1, -1, -1}, {0, 2, 4, -1, -1}, {0, 1, 2, 3, 4}};
constexpr const char* kPointTexts[3] = {"2", "3", "5"};
constexpr tLanguageText kCalErrorTitle = {{"Calibration Error"}};
constexpr tLanguageText kCalErrorText = {{"An error ocurred while trying to calibrate the device."}};
constexpr tLanguageText kCalDoneTitle = {{"Calibration Done"}};
constexpr tLanguageText kCalCompletedText = {{"Calibration Completed"}};
constexpr tLanguageText kCalStartTitle = {{"Calibration Start"}};
constexpr tLanguageText kRaiseText = {{"Please fully raise trim tabs."}};
constexpr tLanguageText kCalibratingTitle = {{"Calibrating"}};
constexpr tLanguageText kLowerText = {{"Please fully lower trim tabs."}};
constexpr tLanguageText kTimedOutCalText = {{"The calibration timed out.  The device may need to be recalibrated."}};
constexpr tLanguageText kCalOk = {{"OK"}};

using F = tFluidCalibrationPage;

// clang-format off
constexpr tControlRecord kCalibrationRecords[] = {
    {kControlPushButton, F::kAction, F::kAction, F::kAction, F::kLevels, F::kPoints, 0, 12, 0, 27, 271, 165, 41, &kStartText, nullptr},
    {kControlTitleRecord, F::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kCalibrationTitle, nullptr},
    {kControlGroupFrame, F::kFrame, -1, -1, -1, -1, 0, 12, 0, 12, 27, 457, 193, &kInstructionsFrame, nullptr},
    {kControlTextView, F::kInstructions, -1, -1, -1, -1, 0, 12, 0, 24, 55, 433, 157, &kInstructionsText, nullptr},
    {kControlGroupFrame, F::kGroup, -1, -1, -1, -1, 0, 12, 0, 12, 226, 457, 109, &kTrimFrame, nullptr},
    {kControlListBox, F::kPoints, F::kPoints, F::kPoints, F::kAction, F::kLevels, 0, 12, 0, 200, 255, 93, 57, &kPointsText, nullptr},
    {kControlListBox, F::kLevels, F::kLevels, F::kLevels, F::kPoints, F::kAction, 0, 12, 0, 301, 253, 152, 57, &kLevelText, nullptr},
};
// clang-format on
constexpr tPageDefinition kCalibrationDefinition = MakePageDefinition(kCalibrationRecords);

uint32_t CalibrationHostNow()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}
// The pointer is shared by every page of this class, so a clock set through SetClock applies to
// all of them.
uint32_t (*gCalibrationNow)() = CalibrationHostNow;

uint32_t CalElapsed(uint32_t now, uint32_t stamp)
{
    return now >= stamp ? now - stamp : now - stamp - 1;
}

}  // namespace

void tFluidCalibrationPage::SetClock(uint32_t (*now)())
{
    // Passing null restores the host clock, so the pointer can be called without a check.
    gCalibrationNow = now != nullptr ? now : CalibrationHostNow;
}

tFluidCalibrationPage::tFluidCalibrationPage(const tPageArgs& args)
    : tWindow(args, args.position, kCalibrationSize, 1),
      mDevice(args.subject),
      mEvents{kCalEventDevices, kCalEventSecond}
{
    eventList = mEvents;
    eventCount = 2;
    // Product and instance are copied once here; a later change in the device list does not alter
    // which procedure this window runs.
    tMutexGuard lock(DataItemMutex());
    const tDeviceInfo& d = tN2kBusMonitor::The().DeviceList().FindOrDefault(mDevice.source);
    mProduct = d.productCode;
    mInstance = d.deviceInstance;
}

tFluidCalibrationPage::~tFluidCalibrationPage() = default;

void tFluidCalibrationPage::SetUp()
{
    mControls.Build(*this, kControlCount, kCalibrationDefinition);
}

// Rebuilds the level list for a point count. A count other than 2, 3 or 5 gives row -1 and leaves
// the list empty.
void tFluidCalibrationPage::FillLevels(int32_t points)
{
    auto* levels = ControlAs<tListBox>(ControlAt(kLevels), kControlListBox);
    if (levels == nullptr) return;
    levels->Clear();
    const int32_t row = points == 2 ? 0 : points == 3 ? 1 : points == 5 ? 2 : -1;
    if (row >= 0) {
        for (int32_t level : kLevelsByPoints[row]) {
            if (level >= 0) levels->AddItem(LanguageText(&kLevelNames[level], language));
        }
    }
    levels->SetSelection(0);
}

// Sets the page up for one of the two products. With any other product code neither branch runs:
// the controls keep the texts from their records and the action button does nothing.
void tFluidCalibrationPage::Fill()
{
    tControl* text = ControlAt(kInstructions);
    if (mProduct == kCalFluidProduct) {
        if (tControl* c = ControlAt(kGroup)) c->SetLabel(LanguageText(&kFluidFrame, language));
        ShowWrappedText(text, LanguageText(&kFluidSteps, language), 10);
        if (tControl* c = ControlAt(kAction)) c->SetLabel(LanguageText(&kCalibrateButton, language));
        if (auto* points = ControlAs<tListBox>(ControlAt(kPoints), kControlListBox)) {
            points->Clear();
            for (const char* p : kPointTexts) points->AddItem(tString(p));
            points->SetSelection(0);
        }
        // Matches the selection made just above, whose first entry is "2", so the level list
        // starts with empty and full.
        FillLevels(2);
    } else if (mProduct == kCalTrimProduct) {
        if (tControl* c = ControlAt(kGroup)) c->SetLabel(LanguageText(&kTrimFrame, language));
        ShowWrappedText(text, LanguageText(&kTrimSteps, language), 10);
        for (int16_t i : {kPoints, kLevels}) {
            // The trim sequence takes no point count or level, so both lists are hidden.
            if (tControl* c = ControlAt(i)) c->visible = 0;
        }
        if (tControl* c = ControlAt(kAction)) c->SetLabel(LanguageText(&kStartText, language));
        // State 0 is idle, so the step that follows returns at once; the sequence begins with a
        // click on the action button.
        mTrimState = 0;
        StepTrimCalibration();
    }
}

void tFluidCalibrationPage::OnControlChanged(int16_t index)
{
    if (index != kPoints) return;
    auto* points = ControlAs<tListBox>(ControlAt(kPoints), kControlListBox);
    // The count comes from the displayed text, not the row: choosing "5" is row 2 but passes 5.
    // Refilling also moves the level selection back to the first entry.
    if (points != nullptr) FillLevels(points->GetSelectedText().ToInt());
    RequestRepaint();
}

// Opens a message window as a child of this page. With ok set it has one OK button, otherwise it
// has none. With held set, the page keeps a reference so that CloseHeld can close the window
// later; nothing is kept if the window could not be created or opened.
void tFluidCalibrationPage::Show(const tString& titleText, const tString& text, bool ok, bool held)
{
    auto message = tSharedRef<tMessageWindow>::New(tSharedRef<tWindow>(this), titleText, text, kIconNotice, 0,
                                                   ok ? 1 : 0, ok ? 1 : 0,
                                                   ok ? LanguageText(&kCalOk, language) : tString(), tString(),
                                                   tString(), tString(), 0);
    if (!message) return;
    if (OpenChildWindow(tSharedRef<tWindow>(message)) != 0) return;
    if (held) {
        mHeld = tSharedRef<tWindow>(message);
        mHeldOpen = true;
    }
}

void tFluidCalibrationPage::CloseHeld()
{
    // OnChildResult clears both members when the user closes the window, so a window that is
    // already gone is not closed a second time.
    if (mHeld && mHeldOpen) mHeld->Close();
    mHeld = tSharedRef<tWindow>();
    mHeldOpen = false;
}

// Takes the lock itself. The trim steps leave their own locked blocks before calling it, and new
// callers should do the same.
void tFluidCalibrationPage::Hold(bool on)
{
    tMutexGuard lock(DataItemMutex());
    tN2kBusMonitor::The().SetExpiryHold(on);
}

void tFluidCalibrationPage::CalibrateFluid()
{
    auto* points = ControlAs<tListBox>(ControlAt(kPoints), kControlListBox);
    auto* levels = ControlAs<tListBox>(ControlAt(kLevels), kControlListBox);
    const int32_t pointRow = points != nullptr ? points->GetSelection() : 0;
    const tString chosen = levels != nullptr ? levels->GetSelectedText() : tString();
    int32_t level = 5;
    for (int32_t i = 0; i < 5; ++i) {
        // The level is found by its name because the list row is not the level number: with three
        // points, row 1 shows "Half Level", which is level 2. The comparison needs the same
        // language that filled the list. Without a match, level stays 5, outside the 0 to 4 range
        // of the names.
        if (chosen.Equals(LanguageText(&kLevelNames[i], language))) level = i;
    }
    int16_t sent = -8;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        int32_t index = 0;
        int32_t type = kCalUnknownFluid;
        tDataSourceId source = mDevice.source;
        const int32_t found = monitor.DeviceList().Find(mDevice.source, &index);
        // A listed device supplies its current source, whose address is then used for the message.
        // If it is not found, the source from the open request and type 6 are used.
        if (found == kFindFast || found == kFindSearched) {
            const tDeviceInfo& d = monitor.DeviceList().At(index);
            source = d.source;
            const tDataItemValue& newest = d.values.At(d.values.count - 1);
            // Two neighbouring data ids share one type: 55 and 56 give 0, 57 and 58 give 1, and 67
            // and 68 give 6, the same number as kCalUnknownFluid.
            if (newest.dataId >= 55 && newest.dataId <= 68) type = (newest.dataId - 55) / 2;
        }
        // What is sent for the points is the list row (0, 1 or 2), not the count (2, 3 or 5).
        sent = monitor.Stack().SendProprietary130836(source.address, 1, mInstance, static_cast<uint8_t>(type),
                                                     static_cast<uint8_t>(level), 0xFFFFFFFFu, 255,
                                                     static_cast<uint8_t>(pointRow), 255, 255, 127, 127);
    }
    // The outcome shown depends on the send result alone; unlike the trim sequence, this path does
    // not wait for a device state.
    if (sent != kN2kOk) {
        Show(LanguageText(&kCalErrorTitle, language), LanguageText(&kCalErrorText, language), false, false);
        return;
    }
    // Gives, for instance, "Half Level Calibration Completed", so the user can see which tank
    // level was just taken.
    tString text = chosen;
    text.AppendChar(' ');
    text.Append(LanguageText(&kCalCompletedText, language));
    Show(LanguageText(&kCalDoneTitle, language), text, true, true);
}

void tFluidCalibrationPage::OnControlClicked(int16_t index)
{
    if (index != kAction) return;
    if (mProduct == kCalFluidProduct) {
        CalibrateFluid();
    } else if (mProduct == kCalTrimProduct) {
        // A click restarts the sequence from state 1, whatever state it was in.
        mTrimState = 1;
        StepTrimCalibration();
    }
}

void tFluidCalibrationPage::OnChildResult(int16_t /*result*/)
{
    // The held window has to be cleared before the step below, because state 3 returns while
    // mHeldOpen is set. With it cleared, pressing OK on the "raise" message sends the command
    // straight away.
    mHeld = tSharedRef<tWindow>();
    mHeldOpen = false;
    if (mProduct == kCalTrimProduct) StepTrimCalibration();
    RequestRepaint();
}

void tFluidCalibrationPage::OnBroadcast(int32_t /*event*/)
{
    // Broadcasts are the sequence's timer: states 4 and 5 need further calls to go on, and the
    // event id makes no difference.
    if (mProduct == kCalTrimProduct) StepTrimCalibration();
}

void tFluidCalibrationPage::StepTrimCalibration()
{
    const uint32_t now = gCalibrationNow();
    if (mTrimState > 8) {
        Hold(false);
        mTrimState = 7;
        return;
    }
    switch (mTrimState) {
    case 0: return;
    case 1:
    case 2:
        Show(LanguageText(&kCalStartTitle, language), LanguageText(&kRaiseText, language), true, true);
        mTrimState = 3;
        return;
    case 3: {
        // Waits until the user has closed the "raise trim tabs" message.
        if (mHeldOpen) return;
        int16_t sent = -8;
        {
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor& monitor = tN2kBusMonitor::The();
            // The listed state is set to calibrating before the command goes out. State 5 takes OK
            // as the finish, so an OK left from earlier would otherwise look like success.
            monitor.DeviceList().SetStateById(mDevice.source, kDeviceCalibrating);
            sent = monitor.Stack().SendProprietary65289(mDevice.source.address, 0, mInstance, 255);
        }
        // A refused command goes to state 7, which shows the error on the next step; the hold and
        // the time stamp have not been set yet.
        if (sent != kN2kOk) {
            mTrimState = 7;
            return;
        }
        mStamp = now;
        Hold(true);
        mTrimState = 4;
        return;
    }
    case 4:
        // This message has no button. It is held so that the sequence can close it when the device
        // finishes, fails or times out.
        Show(LanguageText(&kCalibratingTitle, language), LanguageText(&kLowerText, language), false, true);
        mTrimState = 5;
        return;
    case 5: {
        // For the first 1000 ms the device state is not looked at, which gives the device time to
        // react to the command.
        if (CalElapsed(now, mStamp) < kTrimSettleMs) {
            LogMessage("Setting calibrate state\n");
            return;
        }
        int32_t state = kDeviceUnknown;
        {
            tMutexGuard lock(DataItemMutex());
            state = tN2kBusMonitor::The().DeviceList().FindOrDefault(mDevice.source).listValue;
        }
        // The state is tested before the timeout, so a result found on a late step still counts.
        // OK means done and uncalibrated means failed; any other state keeps waiting.
        if (state == kDeviceOk || state == kDeviceUncalibrated) {
            Hold(false);
            CloseHeld();
            mTrimState = 6;
            if (state == kDeviceOk) {
                Show(LanguageText(&kCalDoneTitle, language), LanguageText(&kCalCompletedText, language), true, false);
            } else {
                Show(LanguageText(&kCalErrorTitle, language), LanguageText(&kCalErrorText, language), true, false);
            }
            return;
        }
        // At exactly 30000 ms it still waits; above that, state 8 reports the timeout on the
        // following step.
        if (CalElapsed(now, mStamp) > kTrimTimeoutMs) mTrimState = 8;
        return;
    }
    // The sequence rests here after a result has been shown, until the next click sets state 1 or
    // Fill sets 0.
    case 6: Hold(false); return;
    case 7:
        // Going idle before the error is shown means that the step run when that message closes
        // does nothing.
        mTrimState = 0;
        Hold(false);
        CloseHeld();
        Show(LanguageText(&kCalErrorTitle, language), LanguageText(&kCalErrorText, language), true, false);
        return;
    case 8:
        mTrimState = 0;
        Hold(false);
        CloseHeld();
        Show(LanguageText(&kCalErrorTitle, language), LanguageText(&kTimedOutCalText, language), true, false);
        return;
    default: return;
    }
}

tSharedRef<tWindow> MakeFluidCalibrationPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tFluidCalibrationPage>::New(args));
}
