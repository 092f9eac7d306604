/*
 * Lets the user name a sonar chart log, choose its drive and quality, and start or stop it,
 * working on mSettings, the page's own copy of the settings. Fill loads that copy and sets up the
 * controls; Refresh reads again whether a log is running, locks the fields while one is, and
 * rebuilds the drive list. The rows of that list run parallel to mDrive and mFree, from which
 * UpdateTime works out the time left. A click on the start button leads to Toggle, by way of a
 * question if the file exists, and Toggle stores the settings and closes the page.
 */
#include "sonar/pages/sonar_setup_logging_page.h"

#include <climits>

#include "sonar/sonar_message_handler.h"
#include "foundation/date_time.h"
#include "foundation/group_manager_requests.h"
#include "foundation/number_text.h"
#include "position/gps/gps_client.h"
#include "sonar/sonar.h"
#include "sonar/sonar_log_time.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kFont = 12;
constexpr tPageId kBrowseFilesPage{1, 9};

constexpr tLanguageText kStartLogging = {{"Start Logging"}};
constexpr tLanguageText kStopLogging = {{"Stop Logging"}};
constexpr tLanguageText kStartHelp = {{"Begin logging sonar chart data to a memory device."}};
constexpr tLanguageText kBrowseFiles = {{"Browse Files"}};
constexpr tLanguageText kBrowseHelp = {{"See a list of the files on a memory device."}};
constexpr tLanguageText kFileName = {{"File Name"}};
constexpr tLanguageText kFileNameHelp = {{"Enter the file name for the sonar chart data."}};
constexpr tLanguageText kMmcCard = {{"MMC Card"}};
constexpr tLanguageText kMmcCardHelp = {{"Select the MMC card to use for sonar chart data logging."}};
constexpr tLanguageText kChartQuality = {{"Chart Quality"}};
constexpr tLanguageText kQualityHelp = {{"Lower quality will allow you to log the chart longer. You can also slow "
                                         "down the chart speed to fit more log time on a device."}};
constexpr tLanguageText kLowText = {{"Low"}};
constexpr tLanguageText kHighText = {{"High"}};
constexpr tLanguageText kTimeRemaining = {{"Time Remaining:"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kTitle = {{"Sonar Chart Logging"}};
constexpr tLanguageText kNoCards = {{"(No MMC cards ready)"}};
constexpr tLanguageText kFree = {{"free"}};
constexpr tLanguageText kBytes = {{" bytes"}};
constexpr tLanguageText kKb = {{"KB"}};
constexpr tLanguageText kMb = {{"MB"}};
constexpr tLanguageText kQuestion = {{"Question"}};
constexpr tLanguageText kOverwrite = {{"File exists. Do you wish to overwrite?"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};

using P = tSonarLoggingPage;
// The index in each record is the eControl value the methods use to find the control; 5 belongs to
// the title, which is why the enum skips it. The four numbers after the index link neighbours in
// the order up, down, left, right, with -1 for none, so moving a control means changing its
// neighbours' links too.
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kStartStop, P::kQuality, -1, -1, P::kBrowse, 0, kFont, 0, 16, 318, 190, 40,
     &kStartLogging, &kStartHelp},
    {kControlPushButton, P::kBrowse, P::kQuality, -1, P::kStartStop, -1, 0, kFont, 0, 217, 318, 190, 40,
     &kBrowseFiles, &kBrowseHelp},
    {kControlTextField, P::kFileName, -1, P::kCard, -1, -1, 0, kFont, 30, 16, 40, 391, 40, &kFileName,
     &kFileNameHelp},
    {kControlListBox, P::kCard, P::kFileName, P::kQuality, -1, -1, 0, kFont, 0, 16, 92, 391, 50, &kMmcCard,
     &kMmcCardHelp},
    {kControlBar, P::kQuality, P::kCard, P::kStartStop, -1, -1, 0, kFont, 0, 16, 156, 391, 48, &kChartQuality,
     &kQualityHelp},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kTitle, nullptr},
    {kControlStaticText, P::kLow, -1, -1, -1, -1, 0, kFont, 0, 16, 210, 80, 20, &kLowText, nullptr},
    {kControlStaticText, P::kHigh, -1, -1, -1, -1, 2, kFont, 0, 327, 210, 80, 20, &kHighText, nullptr},
    {kControlStaticText, P::kTimeCaption, -1, -1, -1, -1, 0, kFont, 0, 16, 260, 190, 24, &kTimeRemaining, nullptr},
    {kControlStaticText, P::kTime, -1, -1, -1, -1, 0, kFont, 0, 217, 260, 190, 24, &kEmpty, nullptr},
};

// Drive kinds a log can go to: cards (2, 3, 4), and kind 7 but on drive 0.
bool LoggableKind(int32_t kind, int16_t drive)
{
    return kind == 2 || kind == 3 || kind == 4 || (kind == 7 && drive != 0);
}

// Only trailing blanks go; leading and inner ones stay, and a text of nothing but blanks becomes
// empty.
tString TrimmedText(const tString& text)
{
    std::string narrow = SonarLogText(text);
    while (!narrow.empty() && narrow.back() == ' ') narrow.pop_back();
    return tString(narrow.c_str());
}

}  // namespace

tSonarLoggingPage::tSonarLoggingPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{423, 375}, 1)
{
    eventList = mEvents;
    eventCount = 2;
}

void tSonarLoggingPage::SetUp()
{
    BuildFrom(MakePageDefinition(kRecords));
}

void tSonarLoggingPage::Fill()
{
    LoadSonarLogSettings(mSettings);
    mQuality = SonarLogQualityOf(mSettings.recordLength);
    if (auto* bar = Control<tBarControl>(kQuality)) {
        bar->SetMinimum(0);
        // The bar runs from 0 to the last level, so mQuality can serve directly as the index into
        // kSonarLogQualityLength.
        bar->SetMaximum(kSonarLogQualityLevels - 1);
        bar->SetValue(mQuality);
    }
    if (auto* field = Control<tTextField>(kFileName)) {
        // Static, so the pointer handed to the field stays valid after Fill returns.
        static const tCharacterRange kName{kSetAlphabet, 30, 1, 30};
        field->SetCharacterRanges(&kName, 1);
        // The entry font of text fields has no lower-case letters.
        field->fieldFont = kControlDefaultFont;
    }
    // With no log running, each opening proposes a fresh name. During a log the stored name is
    // kept, so the page shows the file being written.
    if (mSettings.loggingOn == 0) DefaultName();
    ShowName();
    // The focus is set before Refresh, which moves it on to the start button if a log is running.
    focusIndex = kFileName;
    if (auto* first = Control<tTextField>(kFileName)) first->focused = 1;
    Refresh();
}

void tSonarLoggingPage::DefaultName()
{
    tDateTime now;
    (void)tGpsClient().GetDateTime(now);
    // The result of GetDateTime is ignored; a time of 0 or less is what counts as having no date,
    // and the name is then made without one.
    if (now.ToSeconds() > 0) {
        const std::string date = SonarLogText(now.FormatDate(language, 0, true));
        MakeDefaultSonarLogName(mSettings, date.c_str());
    } else {
        MakeDefaultSonarLogName(mSettings, nullptr);
    }
}

void tSonarLoggingPage::ShowName()
{
    if (auto* field = Control<tTextField>(kFileName)) field->SetText(GetSonarLogName(mSettings));
}

// Gives a row below mRows, or 0 if the list is missing or its selection is out of range. With no
// cards, 0 is not a real row: the list shows one line of text while mRows is 0. Callers therefore
// test mRows before they use the result as an index.
int32_t tSonarLoggingPage::SelectedRow() const
{
    const auto* list = Control<tListBox>(kCard);
    const int32_t row = list != nullptr ? list->GetSelection() : 0;
    return row >= 0 && row < mRows ? row : 0;
}

// Writes the controls into whichever settings it is given, so that OnControlClicked can try them
// on a copy first.
void tSonarLoggingPage::ApplyFields(tSonarLogSettings& settings) const
{
    // The name keeps only the characters a log name may hold.
    if (const auto* field = Control<tTextField>(kFileName)) SetSonarLogName(settings, TrimmedText(field->GetText()));
    // Without cards the settings keep the drive they had.
    if (mRows > 0) SetSonarLogDrive(settings, mDrive[SelectedRow()]);
    settings.recordLength = kSonarLogQualityLength[mQuality];
    tDateTime now;
    (void)tGpsClient().GetDateTime(now);
    const int64_t seconds = now.ToSeconds();
    // The start time is a 32-bit field: a time that is not positive or would not fit is stored as
    // 0 instead of wrapping round.
    settings.startTime = seconds > 0 && seconds <= UINT32_MAX ? static_cast<uint32_t>(seconds) : 0;
}

void tSonarLoggingPage::Refresh()
{
    tSonarLogSettings stored;
    LoadSonarLogSettings(stored);
    // Only the running state is taken from the store, so an Update in the middle of editing does
    // not throw away the other settings.
    mSettings.loggingOn = stored.loggingOn;
    const bool logging = mSettings.loggingOn != 0;
    if (tControl* button = ControlAt(kStartStop)) button->SetLabel(Text(logging ? kStopLogging : kStartLogging));
    for (int16_t i : {kFileName, kCard, kQuality}) {
        if (tControl* c = ControlAt(i)) c->enabled = logging ? 0 : 1;
    }
    // The focus must not stay on a field that has just been disabled. The old control gives up its
    // focus mark before the start button gets it, so two controls are not marked at once.
    if (logging && (focusIndex == kFileName || focusIndex == kCard || focusIndex == kQuality)) {
        if (tControl* from = ControlAt(focusIndex); from != nullptr && from->IsSelectable()) {
            from->AsSelectable()->focused = 0;
        }
        focusIndex = kStartStop;
        if (tControl* to = ControlAt(kStartStop); to != nullptr && to->IsSelectable()) {
            to->AsSelectable()->focused = 1;
        }
    }
    // Comes last because it relies on the loggingOn just read, and because it sets the card list's
    // enabled flag again, this time also allowing for there being no cards.
    FillCards();
}

// Rebuilds the list together with mDrive and mFree, counting rows only for drives that pass the
// tests. If drives 0 and 2 are usable and 1 is not, rows 0 and 1 stand for drives 0 and 2, so a
// row number must not be taken for a drive number.
void tSonarLoggingPage::FillCards()
{
    auto* list = Control<tListBox>(kCard);
    if (list == nullptr) return;
    tDriveManagerClient drives;
    int16_t count = 0;
    if (drives.GetDriveCount(count) != kDriveOk) count = 0;
    mRows = 0;
    list->Clear();
    const int16_t settingsDrive = GetSonarLogDrive(mSettings);
    tDriveInfo settingsInfo;
    const bool bigDrive = drives.GetDriveInfo(settingsDrive, settingsInfo) == kDriveOk && settingsInfo.totalBytes > 40960;
    // If the drive in the settings can be read and holds more than 40960 bytes in all, a row needs
    // more than INT32_MAX bytes free to be picked for its space. Otherwise the threshold is 0 and
    // the row with the most free space is picked.
    uint64_t threshold = bigDrive ? static_cast<uint64_t>(INT32_MAX) : 0;
    int32_t selected = -1;
    for (int16_t d = 0; d < count && mRows < kMaxCards; ++d) {
        tDriveInfo info;
        if (drives.GetDriveInfo(d, info) != kDriveOk) continue;
        if (!LoggableKind(info.kind, d) || info.mounted == 0 || info.writable == 0) continue;
        // The sizes are unsigned, so a used size above the total has to give 0 and not wrap to a
        // huge number.
        const uint64_t free = info.totalBytes > info.usedBytes ? info.totalBytes - info.usedBytes : 0;
        tString name;
        (void)drives.GetDriveName(d, name);
        name.Append(tString(" ("));
        name.Append(FormatByteSize(free, Text(kMb), Text(kKb), Text(kBytes)));
        name.Append(tString(" "));
        name.Append(Text(kFree));
        name.Append(tString(")"));
        list->AddItem(name);
        // Each row picked raises the bar for the next, so the one with the most free space ends up
        // selected; of two equal ones the first stays.
        if (free > threshold) {
            selected = mRows;
            threshold = free;
        }
        // The settings' own drive is the fallback when no earlier row was picked. A later row can
        // still replace it by passing the threshold.
        if (selected < 0 && d == settingsDrive) selected = mRows;
        mDrive[mRows] = d;
        mFree[mRows] = free;
        ++mRows;
    }
    const bool any = mRows > 0;
    if (!any) list->AddItem(Text(kNoCards));
    list->enabled = any && mSettings.loggingOn == 0 ? 1 : 0;
    if (tControl* button = ControlAt(kStartStop)) button->enabled = any ? 1 : 0;
    list->SetSelection(selected < 0 ? 0 : selected);
    UpdateTime();
}

void tSonarLoggingPage::UpdateTime()
{
    int64_t seconds = 0;
    if (mRows > 0) {
        // The write-rate limit is the selected card's, as the settings get
        // it when logging starts there.
        tSonarLogSettings selected = mSettings;
        // Done on a copy, so that working out the time for a card does not yet put that card into
        // mSettings.
        SetSonarLogDrive(selected, mDrive[SelectedRow()]);
        // Chart speed and ping period come from the sonar as it runs now, so the time can change
        // without a control being touched.
        const tSonarLogPingInfo ping = tSonar::The().LogPingInfo();
        const int64_t rate = SonarLogRate(kSonarLogQualityLength[mQuality], ping.chartSpeed, ping.periodMs,
                                          ping.alternating, SonarLogEffectiveRate(selected.rateLimit));
        seconds = SonarLogSecondsLeft(mFree[SelectedRow()], rate);
    }
    mTimeText = FormatSonarLogDuration(seconds);
    if (tControl* label = ControlAt(kTime)) label->SetLabel(mTimeText);
}

tString tSonarLoggingPage::TimeText() const
{
    return mTimeText;
}

void tSonarLoggingPage::StepQuality(int32_t step)
{
    const int32_t next = mQuality + step;
    // A step past either end beeps and leaves the level as it was, which keeps mQuality a valid
    // index.
    if (next < 0 || next >= kSonarLogQualityLevels) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    mQuality = next;
    if (auto* bar = Control<tBarControl>(kQuality)) bar->SetValue(mQuality);
    UpdateTime();
    RequestRepaint();
}

// With the focus on the quality bar and no edit mode, the left and right keys step the quality; in
// all other cases the base class gets them. The release of the key is swallowed here too, so the
// base class does not see half a key press.
void tSonarLoggingPage::OnLeftKey(uint8_t pressed)
{
    if (focusIndex != kQuality || editMode != 0) {
        tWindow::OnLeftKey(pressed);
        return;
    }
    if (pressed != 0) StepQuality(-1);
}

void tSonarLoggingPage::OnRightKey(uint8_t pressed)
{
    if (focusIndex != kQuality || editMode != 0) {
        tWindow::OnRightKey(pressed);
        return;
    }
    if (pressed != 0) StepQuality(1);
}

void tSonarLoggingPage::OnEnterKey(uint8_t pressed)
{
    if (focusIndex == kQuality) {
        // ENTER has nothing to do on the quality bar; the beep comes on release, so one key press
        // gives one beep.
        if (pressed == 0) BeepInvalidKey();
        return;
    }
    tWindow::OnEnterKey(pressed);
}

void tSonarLoggingPage::Update()
{
    Refresh();
    RequestRepaint();
}

// Brings only the selected card's free space up to date. The other rows, and the sizes written in
// the list, keep their figures until the next FillCards, and a failed query leaves the old figure
// in place.
void tSonarLoggingPage::OnBroadcast(int32_t /*event*/)
{
    if (mRows == 0) return;
    tDriveInfo info;
    const int32_t row = SelectedRow();
    if (tDriveManagerClient().GetDriveInfo(mDrive[row], info) == kDriveOk) {
        mFree[row] = info.totalBytes > info.usedBytes ? info.totalBytes - info.usedBytes : 0;
    }
    const tString before = mTimeText;
    UpdateTime();
    // Broadcasts that leave the shown time unchanged cause no redraw.
    if (!(before == mTimeText)) RequestRepaint();
}

void tSonarLoggingPage::OnControlChanged(int16_t index)
{
    if (index == kCard) {
        if (mSettings.loggingOn == 0 && mRows > 0) {
            // The order matters: the new card has to be in mSettings before DefaultName works on
            // them, and ShowName then puts the result in the field. A name the user typed is
            // replaced when the card changes.
            ApplyFields(mSettings);
            DefaultName();
            ShowName();
        }
        UpdateTime();
    } else if (index == kQuality) {
        UpdateTime();
    }
}

void tSonarLoggingPage::OnControlClicked(int16_t index)
{
    if (index == kBrowse) {
        tGroupManagerClient().OpenPopup(tPopupId{kBrowseFilesPage.group, kBrowseFilesPage.number});
        return;
    }
    if (index != kStartStop) return;
    // Stopping needs no check for an existing file, so it skips the question.
    if (mSettings.loggingOn != 0) {
        Toggle();
        return;
    }
    // A file of that name on that card (the name typed, or the one the
    // settings held) is only emptied when the user says so.
    tSonarLogSettings candidate = mSettings;
    ApplyFields(candidate);
    if (SonarLogFileExists(candidate)) {
        mAsking = true;
        // The 2 names the second answer, No. OnChildResult goes on only with 1, so leaving the
        // question in another way starts nothing.
        Ask(Text(kQuestion), Text(kOverwrite), Text(kYes), Text(kNo), 2);
        return;
    }
    Toggle();
}

void tSonarLoggingPage::OnChildResult(int16_t result)
{
    if (!mAsking) return;
    mAsking = false;
    if (result == 1) Toggle();
}

void tSonarLoggingPage::Toggle()
{
    // Flipped before the store, because StoreSonarLogSettings starts or stops the recorder by this
    // flag.
    mSettings.loggingOn = mSettings.loggingOn != 0 ? 0 : 1;
    ApplyFields(mSettings);
    StoreSonarLogSettings(mSettings);
    SonarSetupApplyDisplay();
    Close();
}

void tSonarLoggingPage::Close()
{
    // Leaving the page with no log running keeps the name, card and quality for the next time.
    // While a log runs nothing is stored here, so the start time Toggle has just stored is not
    // written again. The second test avoids another store when a close has already been requested.
    if (mSettings.loggingOn == 0 && closeRequested == 0) {
        ApplyFields(mSettings);
        StoreSonarLogSettings(mSettings);
    }
    tWindow::Close();
}
