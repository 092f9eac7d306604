/*
 * Runs the small sonar option pages, each built from a constant table of control records. SetUp
 * builds the controls, Fill loads the stored record into a member and shows it, and
 * OnControlChanged reads the controls back into that member and stores it at once, so there is no
 * separate save step. The calibration and transducer pages also commit their group on closing.
 * Code finds a control by its index, so the index column of each table has to agree with the
 * constants of its page class.
 */
#include "sonar/pages/sonar_setup_option_pages.h"

#include "sonar/sonar_ranges.h"
#include "position/gps/gps_client.h"
#include "sonar/pages/sonar_setup_logic.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/radio_button.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kFont = 12;
constexpr tLanguageText kEmpty = {{""}};

// ---- Keel Offset and Calibrate Speed ----------------------------------------------------------
constexpr tLanguageText kKeelOffset = {{"Keel Offset"}};
constexpr tLanguageText kKeelHelp = {{"Sets the difference in depth of the keel from the transducer."}};
constexpr tLanguageText kCalibrateSpeed = {{"Calibrate Speed"}};
constexpr tLanguageText kCalibrateHelp = {
    {"Enter the percentage to increase or decrease the speed measurement."}};
constexpr tLanguageText kPercent = {{"%"}};

// Both calibration tables put the number field at 0 and the unit text at 1, so Fill and
// OnControlChanged can use kField for either page. The unit text starts empty here because Fill
// writes the depth unit into it; the speed table carries its percent sign itself.
constexpr tControlRecord kKeelRecords[] = {
    {kControlNumberField, 0, -1, -1, -1, -1, 0, kFont, 60, 12, 24, 280, 40, &kKeelOffset, &kKeelHelp},
    {kControlStaticText, 1, -1, -1, -1, -1, 0, kFont, 0, 300, 34, 50, 20, &kEmpty, nullptr},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kEmpty, nullptr},
};
constexpr tControlRecord kSpeedRecords[] = {
    {kControlNumberField, 0, -1, -1, -1, -1, 0, kFont, 70, 12, 24, 280, 40, &kCalibrateSpeed, &kCalibrateHelp},
    {kControlStaticText, 1, -1, -1, -1, -1, 0, kFont, 0, 300, 34, 30, 20, &kPercent, nullptr},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kEmpty, nullptr},
};

// ---- Chart Data Shown ---------------------------------------------------------------------------
constexpr tLanguageText kChartDataShown = {{"Chart Data Shown"}};
constexpr tLanguageText kDepth = {{"Depth"}};
constexpr tLanguageText kDepthHelp = {{"Sets the size of the digital depth on the sonar chart."}};
constexpr tLanguageText kOff = {{"Off"}};
constexpr tLanguageText kSmall = {{"Small"}};
constexpr tLanguageText kMedium = {{"Medium"}};
constexpr tLanguageText kLarge = {{"Large"}};
constexpr tLanguageText kWaterSpeed = {{"Water Speed"}};
constexpr tLanguageText kWaterSpeedHelp = {{"Shows the water speed on the sonar chart."}};
constexpr tLanguageText kWaterDistance = {{"Water Distance"}};
constexpr tLanguageText kWaterDistanceHelp = {{"Shows the water distance on the sonar chart."}};
constexpr tLanguageText kWaterTemperature = {{"Water Temperature"}};
constexpr tLanguageText kWaterTemperatureHelp = {{"Shows the water temperature on the sonar chart."}};
constexpr tLanguageText kTemperature2 = {{"Temperature 2"}};
constexpr tLanguageText kTemperature2Help = {{"Shows temperature 2 on the sonar chart."}};
constexpr tLanguageText kTemperature3 = {{"Temperature 3"}};
constexpr tLanguageText kTemperature3Help = {{"Shows temperature 3 on the sonar chart."}};
constexpr tLanguageText kZoomBar = {{"Zoom Bar"}};
constexpr tLanguageText kZoomBarHelp = {{"Shows the zoom bar on the sonar chart."}};
constexpr tLanguageText kZoneAlarmBar = {{"Zone Alarm Bar"}};
constexpr tLanguageText kZoneAlarmBarHelp = {{"Shows the zone alarm bar on the sonar chart."}};

// The index column follows eControl, and the two columns after it hold the rows before and after,
// with -1 at either end. Inserting a row means renumbering these columns, the enum and kSwitchOf
// together.
constexpr tControlRecord kChartDataRecords[] = {
    {kControlListBox, 0, -1, 1, -1, -1, 0, kFont, 0, 16, 36, 336, 50, &kDepth, &kDepthHelp},
    {kControlCheckBox, 1, 0, 2, -1, -1, 0, kFont, 0, 16, 96, 336, 30, &kWaterSpeed, &kWaterSpeedHelp},
    {kControlCheckBox, 2, 1, 3, -1, -1, 0, kFont, 0, 16, 134, 336, 30, &kWaterDistance, &kWaterDistanceHelp},
    {kControlCheckBox, 3, 2, 4, -1, -1, 0, kFont, 0, 16, 172, 336, 30, &kWaterTemperature,
     &kWaterTemperatureHelp},
    {kControlCheckBox, 4, 3, 5, -1, -1, 0, kFont, 0, 16, 210, 336, 30, &kTemperature2, &kTemperature2Help},
    {kControlCheckBox, 5, 4, 6, -1, -1, 0, kFont, 0, 16, 248, 336, 30, &kTemperature3, &kTemperature3Help},
    {kControlCheckBox, 6, 5, 7, -1, -1, 0, kFont, 0, 16, 286, 336, 30, &kZoomBar, &kZoomBarHelp},
    {kControlCheckBox, 7, 6, -1, -1, -1, 0, kFont, 0, 16, 324, 336, 30, &kZoneAlarmBar, &kZoneAlarmBarHelp},
    {kControlTitleRecord, 8, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kChartDataShown, nullptr},
};
// The display-option switches of the check boxes (zoom bar and zone alarm
// bar as the chart's own switches; Temperature 2 and 3 are not linked).
constexpr int32_t kSwitchOf[tChartDataShownPage::kCount] = {-1, kChartWaterSpeed, kChartWaterDistance,
                                                             kChartWaterTemperature, -1, -1,
                                                             kChartZoomBar, kChartZoneBar};

// ---- Transducer Type ----------------------------------------------------------------------------
constexpr tLanguageText kTransducerType = {{"Transducer Type"}};
constexpr tLanguageText kBothText = {{"50 kHz and 200 kHz"}};
constexpr tLanguageText kBothHelp = {{"Choose this option when a dual frequency transducer is connected."}};
constexpr tLanguageText k50OnlyText = {{"50 kHz Only"}};
constexpr tLanguageText k50OnlyHelp = {{"Choose this option when a 50 kHz only transducer is connected."}};
constexpr tLanguageText k200OnlyText = {{"200 kHz Only"}};
constexpr tLanguageText k200OnlyHelp = {{"Choose this option when a 200 kHz only transducer is connected."}};
constexpr tLanguageText kHighPower = {{"High Power Array"}};
constexpr tLanguageText kHighPowerHelp = {
    {"Select this option only if you are using a high power transducer array."}};
constexpr tLanguageText kAutoDetectTitle = {{"Transducer AutoDetect"}};
constexpr tLanguageText kAutoDetectText = {{"The transducer currently connected is"}};
constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kWarningText = {
    {"Select \"High Power Array\" only if you are using a high power transducer array capable of at least "
     "1000 watts RMS.\n\nYou will cause permanent damage to your transducer if it is not capable of at least 1000 "
     "watts RMS.\n\nAre you sure you want to select \"High Power Array\"?"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};

// The radio buttons have to keep indexes 0 to 2: Fill and CheckedMode use the control index
// directly as the index into kModeOfButton.
constexpr tControlRecord kTransducerRecords[] = {
    {kControlRadioButton, 0, -1, 1, -1, -1, 1, kFont, 0, 16, 36, 230, 30, &kBothText, &kBothHelp},
    {kControlRadioButton, 1, 0, 2, -1, -1, 1, kFont, 0, 16, 70, 230, 30, &k50OnlyText, &k50OnlyHelp},
    {kControlRadioButton, 2, 1, 3, -1, -1, 1, kFont, 0, 16, 104, 230, 30, &k200OnlyText, &k200OnlyHelp},
    {kControlCheckBox, 3, 2, -1, -1, -1, 0, kFont, 0, 16, 146, 240, 30, &kHighPower, &kHighPowerHelp},
    {kControlTitleRecord, 4, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kTransducerType, nullptr},
};
// Group 72's modes by radio button: 2 both, 1 50 kHz only, 0 200 kHz only.
constexpr int32_t kModeOfButton[3] = {2, 1, 0};

// ---- Sonar Simulator ----------------------------------------------------------------------------
constexpr tLanguageText kSonarSimulator = {{"Sonar Simulator"}};
constexpr tLanguageText kSimulatorOn = {{"Sonar Simulator On"}};
constexpr tLanguageText kSimulatorOnHelp = {
    {"Turns on the sonar simulator. The simulator will playback the selected chart."}};
constexpr tLanguageText kChartUsed = {{"Chart Used"}};
constexpr tLanguageText kChartUsedHelp = {
    {"Selects the chart to playback when the sonar simulator is turned on."}};
constexpr tLanguageText kSimulatePosition = {{"Simulate Position"}};
constexpr tLanguageText kSimulatePositionHelp = {
    {"Simulates the GPS position from the recorded position if it exists in the sonar log file."}};

constexpr tControlRecord kSimulatorRecords[] = {
    {kControlCheckBox, 0, -1, 1, -1, -1, 0, kFont, 0, 16, 40, 350, 30, &kSimulatorOn, &kSimulatorOnHelp},
    {kControlListBox, 1, 0, 2, -1, -1, 0, kFont, 0, 16, 80, 350, 50, &kChartUsed, &kChartUsedHelp},
    {kControlCheckBox, 2, 1, -1, -1, -1, 0, kFont, 0, 16, 140, 350, 30, &kSimulatePosition,
     &kSimulatePositionHelp},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kSonarSimulator, nullptr},
};
// Catalogue kinds of sonar logs: ".slg" and ".blg".
constexpr int32_t kSlgKind = 2;
constexpr int32_t kBlgKind = 15;

}  // namespace

// ---- Keel Offset and Calibrate Speed ----------------------------------------------------------

tSonarCalibrationPage::tSonarCalibrationPage(const tPageArgs& args)
    : tSonarSetupPage(args, args.pageId.number == 1008 ? tPageSize{361, 89} : tPageSize{345, 89}, 1)
{
}

// One class serves two pages, and the page number alone decides which table is built. Keel() makes
// the same test again in Fill and OnControlChanged.
void tSonarCalibrationPage::SetUp()
{
    if (Keel()) {
        BuildFrom(MakePageDefinition(kKeelRecords));
    } else {
        BuildFrom(MakePageDefinition(kSpeedRecords));
    }
}

void tSonarCalibrationPage::Fill()
{
    LoadSonarCalibration(mCalibration);
    // Kept in a member so that OnControlChanged divides by the same factor Fill multiplied by,
    // even if the unit setting changes while the page is open.
    mUnit = SonarSetupDepthUnit();
    auto* field = Control<tNumberField>(kField);
    if (field == nullptr) return;
    if (Keel()) {
        // The limit is taken in the shown unit, not in feet, because the field holds converted
        // numbers. It is applied both ways, so the offset can be negative or positive.
        const int32_t limit = SonarKeelLimit(mUnit);
        field->SetNumberFormat(-limit, limit, 1, true);
        // The record stays in feet and only the field is converted. With a factor of 0.5, a stored
        // 4 feet shows as 2.
        field->SetFloat(static_cast<float>(mCalibration.keelOffset * kSonarDepthFactor[mUnit]));
        if (tControl* label = ControlAt(kUnitLabel)) label->SetLabel(tString(kSonarDepthUnitText[mUnit]));
    } else {
        field->SetNumberFormat(-99, 99, 0, true);
        field->SetInt(mCalibration.speedPercent);
    }
    // The window's focusIndex and the control's own focused mark are separate, so both are set to
    // the same control.
    focusIndex = kField;
    field->focused = 1;
}

void tSonarCalibrationPage::OnControlChanged(int16_t index)
{
    const auto* field = Control<tNumberField>(kField);
    if (index != kField || field == nullptr) return;
    if (Keel()) {
        // Reverses the conversion in Fill: with a factor of 0.5, an entry of 3 is stored as 6
        // feet.
        mCalibration.keelOffset = static_cast<float>(field->GetFloat() / kSonarDepthFactor[mUnit]);
        StoreSonarCalibration(mCalibration);
        SonarSetupApplyDisplay();
    } else {
        mCalibration.speedPercent = static_cast<int16_t>(field->GetInt());
        // The record holds both the keel offset and the speed percentage. Storing it whole writes
        // the other setting back as Fill loaded it, so Fill has to run before any change is
        // handled.
        StoreSonarCalibration(mCalibration);
    }
}

void tSonarCalibrationPage::Close()
{
    tWindow::Close();
    // The values were already stored by OnControlChanged; this commits their group once per visit
    // instead of at each change. It reads no member of the page, so it can follow the base close.
    SonarSetupCommit(kSonarCalibrationGroup, 0);
}

// ---- Chart Data Shown ---------------------------------------------------------------------------

tChartDataShownPage::tChartDataShownPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{368, 400}, 1) {}

void tChartDataShownPage::SetUp()
{
    BuildFrom(MakePageDefinition(kChartDataRecords));
}

void tChartDataShownPage::Fill()
{
    // The window is remembered so that later changes are stored for the chart whose options were
    // loaded, even if the current chart window changes meanwhile.
    mWindow = SonarSetupChartWindow();
    LoadChartDisplayOptions(mWindow, mOptions);
    if (auto* list = Control<tListBox>(kDepth)) {
        list->Clear();
        // The row number is the stored digit size: 0 Off, 1 Small, 2 Medium, 3 Large. Reordering
        // the rows would change the meaning of records already stored.
        for (const tLanguageText* row : {&kOff, &kSmall, &kMedium, &kLarge}) list->AddItem(Text(*row));
        list->SetSelection(mOptions.digitSize);
    }
    for (int16_t i = kWaterSpeed; i < kCount; ++i) {
        // Rows with -1 in kSwitchOf are skipped here and in OnControlChanged; without this test
        // they would index before the start of the switches.
        if (kSwitchOf[i] >= 0) SetChecked(ControlAt(i), mOptions.switches[kSwitchOf[i]] != 0);
    }
    int32_t layout = -1, page = -1;
    SonarSetupPageLayout(layout, page);
    // Layout 2 with page 3 is treated as the flasher, where the depth size and the water rows do
    // not apply. If the layout can't be read, both numbers are -1 and all rows stay enabled.
    const bool flasherShown = layout == 2 && page == 3;
    for (int16_t i : {kDepth, kWaterSpeed, kWaterDistance, kWaterTemperature}) SetEnabled(ControlAt(i), !flasherShown);
    // Focus has to start on an enabled row. With the flasher shown, rows 0 to 3 are disabled, so
    // it starts at Temperature 2, the next one down.
    if (tControl* first = ControlAt(flasherShown ? kTemperature2 : kDepth)) {
        focusIndex = flasherShown ? kTemperature2 : kDepth;
        if (first->IsSelectable()) first->AsSelectable()->focused = 1;
    }
}

// Reads back all linked controls whichever one changed, so the index is not needed. Disabled rows
// keep their marks and are therefore written back unchanged.
void tChartDataShownPage::OnControlChanged(int16_t /*index*/)
{
    if (const auto* list = Control<tListBox>(kDepth)) mOptions.digitSize = list->GetSelection();
    for (int16_t i = kWaterSpeed; i < kCount; ++i) {
        if (kSwitchOf[i] >= 0) mOptions.switches[kSwitchOf[i]] = Checked(ControlAt(i)) ? 1 : 0;
    }
    StoreChartDisplayOptions(mWindow, mOptions);
    SonarSetupApplyDisplay();
}

// ---- Transducer Type ----------------------------------------------------------------------------

tTransducerTypePage::tTransducerTypePage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{261, 189}, 1) {}

void tTransducerTypePage::SetUp()
{
    BuildFrom(MakePageDefinition(kTransducerRecords));
}

void tTransducerTypePage::Fill()
{
    tSonarClient client;
    tSonarFrequency detected;
    client.LoadSonarItem70(detected);
    // Mode 3 leaves the choice to the user; any other mode is taken as the result of detection,
    // and the page then only reports it.
    if (detected.mode != 3) {
        // The transducer was detected: say which, and leave.
        mAutoDetected = true;
        // Searches kModeOfButton backwards from mode to button: mode 0 is found at button 2,
        // giving "200 kHz Only". A mode that is not in the table keeps button 0, the dual
        // frequency text.
        int32_t button = 0;
        for (int32_t i = 0; i < 3; ++i) {
            if (kModeOfButton[i] == detected.mode) button = i;
        }
        const tLanguageText* labels[3] = {&kBothText, &k50OnlyText, &k200OnlyText};
        tString text = Text(kAutoDetectText);
        text.Append(tString(" "));
        text.Append(Text(*labels[button]));
        Ask(Text(kAutoDetectTitle), text, tString(), tString(), 0);
        // mAutoDetected must already be set here, because Close tests it to skip the commit.
        // Returning now also leaves mFrequency unloaded, which is why the other handlers test the
        // flag before using it.
        Close();
        return;
    }
    client.LoadSonarItem72(mFrequency);
    for (int16_t i = kBoth; i <= k200Only; ++i) {
        auto* radio = Control<tRadioButton>(i);
        // Sets or clears all three buttons, so at most one is marked, the one whose mode equals
        // the stored mode.
        if (radio != nullptr) radio->checked = kModeOfButton[i] == mFrequency.mode ? 1 : 0;
    }
    SetChecked(ControlAt(kHighPower), mFrequency.flag != 0);
    focusIndex = kBoth;
    if (auto* first = Control<tRadioButton>(kBoth)) first->focused = 1;
}

// Turns the marked radio button into its mode, for example button 1 into mode 1. With none marked
// it returns the stored mode, so a change of the high power box alone does not alter the
// frequency.
int32_t tTransducerTypePage::CheckedMode() const
{
    for (int16_t i = kBoth; i <= k200Only; ++i) {
        if (Checked(ControlAt(i))) return kModeOfButton[i];
    }
    return mFrequency.mode;
}

void tTransducerTypePage::Store(int32_t mode, uint8_t flag)
{
    // mFrequency mirrors what was last stored, so choosing the same values again causes neither a
    // store nor a display refresh.
    if (mode == mFrequency.mode && flag == mFrequency.flag) return;
    mFrequency.mode = mode;
    mFrequency.flag = flag;
    tSonarClient().StoreSonarItem72(mFrequency);
    SonarSetupApplyDisplay();
}

void tTransducerTypePage::OnControlChanged(int16_t index)
{
    if (mAutoDetected) return;
    if (index == kHighPower && Checked(ControlAt(kHighPower))) {
        // Nothing is stored yet: mWarning marks an open question, and OnChildResult finishes the
        // change when the answer arrives. The default answer is 2, "No", so high power takes a
        // deliberate choice.
        mWarning = true;
        Ask(Text(kWarningTitle), Text(kWarningText), Text(kYes), Text(kNo), 2);
        return;
    }
    // Any other change clears the high power flag (the box stays as it is).
    Store(CheckedMode(), 0);
}

void tTransducerTypePage::OnChildResult(int16_t result)
{
    // In the detected case the child was the notice, and its result carries no choice; the page
    // just closes.
    if (mAutoDetected) {
        Close();
        return;
    }
    if (!mWarning) return;
    // Cleared before the answer is used, so that one question leads to one store and a later child
    // result is ignored.
    mWarning = false;
    // Only answer 1 counts as yes. Any other result unmarks the box and stores flag 0, and this is
    // the one place where flag 1 can be stored.
    const bool yes = result == 1;
    SetChecked(ControlAt(kHighPower), yes);
    Store(CheckedMode(), yes ? 1 : 0);
    RequestRepaint();
}

void tTransducerTypePage::Close()
{
    // A detected transducer means this page stored nothing, so there is nothing to commit.
    if (!mAutoDetected) SonarSetupCommit(kSonarAutoFrequencyGroup, 0);
    tWindow::Close();
}

void tTransducerTypePage::Paint()
{
    // Draws nothing in the detected case, so that the empty choice page does not appear along with
    // the notice.
    if (mAutoDetected) return;
    tWindow::Paint();
}

// ---- Sonar Simulator ----------------------------------------------------------------------------

tSonarSimulatorPage::tSonarSimulatorPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{385, 201}, 0) {}

void tSonarSimulatorPage::SetUp()
{
    BuildFrom(MakePageDefinition(kSimulatorRecords));
}

// Runs at opening and again from Update, so it reloads the source record and rebuilds the list
// from nothing each time.
void tSonarSimulatorPage::Fill()
{
    tSonarClient client;
    client.LoadSonarSource(mSource);
    tGpsSimulatorSettings gps;
    tGpsClient().LoadSimulatorSettings(gps);
    if (gps.on != 0 && mSource.driveGpsSimulator != 0) {
        // The GPS simulator drives the position itself.
        mSource.driveGpsSimulator = 0;
        // Stored at once rather than at the next change, so the two simulators do not both drive
        // the position even if the user leaves without touching anything.
        client.StoreSonarSource(mSource);
    }
    SetChecked(ControlAt(kOn), mSource.sourceOn != 0);
    SetChecked(ControlAt(kSimulatePosition), mSource.driveGpsSimulator != 0);

    auto* list = Control<tListBox>(kChart);
    if (list == nullptr) return;
    list->Clear();
    mCount = 0;
    int32_t selected = 0;
    tDriveManagerClient drives;
    int16_t files = 0;
    // A failed count is treated as no files, which leads to the disabled list below.
    if (drives.GetCatalogFileCount(files) != kDriveOk) files = 0;
    // Stops at kMaxCharts found logs, which keeps mCount inside mFileIds. Files of other kinds do
    // not use up this limit.
    for (int16_t n = 0; n < files && mCount < kMaxCharts; ++n) {
        tCatalogFile file;
        if (drives.GetCatalogFile(n, file) != kDriveOk) continue;
        if (file.kind != kSlgKind && file.kind != kBlgKind) continue;
        // The row is mCount, not n, because skipped files get no row. If entries 0 and 2 are other
        // files and entries 1 and 3 are logs, the logs get rows 0 and 1. With no match, row 0 is
        // selected.
        if (file.fileId == mSource.fileId) selected = mCount;
        // mFileIds and the list grow together, so a row number indexes both. Adding to one without
        // the other would make OnControlChanged store the wrong file.
        mFileIds[mCount++] = file.fileId;
        list->AddItem(file.name);
    }
    SetEnabled(ControlAt(kOn), mCount > 0);
    SetEnabled(list, mCount > 0);
    // Gives the list one blank row to select. mCount stays 0, so OnControlChanged does not take
    // that row for a chart.
    if (mCount == 0) list->AddItem(tString());
    list->SetSelection(selected);
    // A refill keeps the user's place; only an index outside 0 to 2 falls back to the first box.
    if (focusIndex < 0 || focusIndex >= kCount) focusIndex = kOn;
    if (auto* first = ControlAt(focusIndex); first != nullptr && first->IsSelectable()) {
        first->AsSelectable()->focused = 1;
    }
}

void tSonarSimulatorPage::Update()
{
    // The catalogue changed (a card came or went).
    if (editMode == 0) {
        // Skipped while a control is being edited, because Fill would clear the list the user is
        // choosing from.
        Fill();
        RequestRepaint();
    }
}

void tSonarSimulatorPage::OnControlChanged(int16_t /*index*/)
{
    if (editMode != 0) return;  // the chart list is open for choosing
    const auto* list = Control<tListBox>(kChart);
    mSource.sourceOn = Checked(ControlAt(kOn)) ? 1 : 0;
    // Without charts, or with a row outside the list, the stored file id is kept, so removing a
    // card does not erase the earlier choice.
    if (list != nullptr && mCount > 0) {
        const int32_t row = list->GetSelection();
        if (row >= 0 && row < mCount) mSource.fileId = mFileIds[row];
    }
    mSource.driveGpsSimulator = Checked(ControlAt(kSimulatePosition)) ? 1 : 0;
    tSonarClient().StoreSonarSource(mSource);
    SonarSetupApplyDisplay();
}
