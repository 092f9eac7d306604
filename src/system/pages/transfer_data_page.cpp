/*
 * Saves user data to a memory card or loads it back, one direction per visit. A first question
 * chooses the direction, and painting stays suppressed until it is answered. Update then lists
 * either data files or cards and records the drive of each row in rowMap, which a button click
 * uses to start the transfer. The search front end does the work and reports through broadcast
 * events, which move the bar and finally show the result. While busy is set, new transfers and the
 * exit key are refused.
 */
#include "system/pages/transfer_data_page.h"

#include <climits>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "foundation/date_time.h"
#include "position/gps/gps_client.h"
#include "storage/flash_client.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/transfer.h"

namespace {

constexpr int8_t kTransferFont = 12;
constexpr uint16_t kTransferMask = kTransferAll;

constexpr tLanguageText kUserDataFile = {{"User Data File"}};
constexpr tLanguageText kCardHelp = {{"Select the MMC card to load or store data to."}};
constexpr tLanguageText kMmcCard = {{"MMC Card"}};
constexpr tLanguageText kFileNameText = {{"File name"}};
constexpr tLanguageText kSaveData = {{"Save Data"}};
constexpr tLanguageText kSaveHelp = {{"Save all waypoints, routes, trails, and icons to the selected MMC card."}};
constexpr tLanguageText kLoadData = {{"Load Data"}};
constexpr tLanguageText kLoadHelp = {{"Load waypoints, routes, trails, and icons from the selected MMC card."}};
constexpr tLanguageText kLoading = {{"Loading"}};
constexpr tLanguageText kSaving = {{"Saving"}};
constexpr tLanguageText kTransferTitle = {{"Transfer My Data"}};
constexpr tLanguageText kQuestionTitle = {{"Question"}};
constexpr tLanguageText kWhichWay = {{"Transfer data which way?"}};
constexpr tLanguageText kSaveAnswer = {{"Save"}};
constexpr tLanguageText kLoadAnswer = {{"Load"}};
constexpr tLanguageText kYesAnswer = {{"Yes"}};
constexpr tLanguageText kNoAnswer = {{"No"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kNoticeTitle = {{"Notice"}};
constexpr tLanguageText kInsertCard = {{"You must first insert an MMC card."}};
constexpr tLanguageText kNoCardsReady = {{"(No MMC cards ready)"}};
constexpr tLanguageText kNoDataFiles = {{"No data files saved"}};
constexpr tLanguageText kOverwrite = {{"File exists. Do you wish to overwrite?"}};
constexpr tLanguageText kNameNotLegal = {{"The file name you entered is not legal.\nThe file name must not contain "
                                          "spaces and certain punctuation marks are not allowed."}};
constexpr tLanguageText kLoaded = {{"User data loaded successfully."}};
constexpr tLanguageText kLoadNoFile = {{"User data file was not found on the selected MMC card."}};
constexpr tLanguageText kLoadVersion = {
    {"User data file version is not compatible with the current unit software version."}};
constexpr tLanguageText kLoadFull = {
    {"There is not enough data storage left for all the user data.  Some data was not loaded."}};
constexpr tLanguageText kLoadNotGpx = {{"The file is not a GPX or LOC file. No data was loaded."}};
constexpr tLanguageText kLoadDamaged = {{"The file is damaged or ends early. No data was loaded."}};
constexpr tLanguageText kLoadNothing = {{"The file holds no waypoints, routes or tracks. No data was loaded."}};
constexpr tLanguageText kSaved = {{"User data saved successfully."}};
constexpr tLanguageText kSaveNoSpace = {
    {"There is not enough space on the selected MMC card to store the user data."}};

using T = tTransferDataPage;
// The save and load layouts share the same area: both list boxes have the same rectangle, and the
// load button lies where the file name field is. Only one set may be visible at a time, which
// OnChildResult arranges.
constexpr tControlRecord kTransferRecords[] = {
    {kControlListBox, T::kFileList, 0, 1, 0, 0, 0, kTransferFont, 0, 24, 30, 375, 57, &kUserDataFile, &kCardHelp},
    {kControlListBox, T::kCardList, 0, 2, 1, 1, 0, kTransferFont, 0, 24, 30, 375, 57, &kMmcCard, &kCardHelp},
    {kControlNameField, T::kFileName, 1, 3, 2, 2, 0, kTransferFont, 0, 24, 94, 373, 57, &kFileNameText, nullptr},
    {kControlPushButton, T::kSave, 2, 4, 3, 3, 0, kTransferFont, 0, 24, 172, 177, 33, &kSaveData, &kSaveHelp},
    {kControlPushButton, T::kLoad, 3, 4, 4, 4, 0, kTransferFont, 0, 24, 110, 177, 33, &kLoadData, &kLoadHelp},
    {kControlBar, T::kBar, 0, 0, 0, 0, 0, kTransferFont, 0, 22, 219, 377, 57, &kLoading, nullptr},
    {kControlTitleRecord, T::kTitle, 0, 0, 0, 0, 0, kTransferFont, 0, 0, 0, 0, 0, &kTransferTitle, nullptr},
};

// Accepts null, so a lookup can be passed straight in without a check.
void SetShown(tControl* control, bool on)
{
    if (control != nullptr) control->visible = on ? 1 : 0;
}

void SetEnabledFlag(tControl* control, bool on)
{
    if (control != nullptr) control->enabled = on ? 1 : 0;
}

}  // namespace

// Memory cards and disk images count at any drive index, a raw drive only at index 1. Whatever the
// kind, the drive must also be formatted.
bool UsableTransferCard(int16_t drive, const tDriveInfo& info)
{
    const bool kind = info.kind == kDeviceMemoryCard || info.kind == kDeviceDiskImage ||
                      (info.kind == kDeviceRawDrive && drive == 1);
    return kind && DriveFormatted(info);
}

// Entries with a negative file id are refused even when their kind would fit.
bool TransferDataFile(const tCatalogFile& file)
{
    return file.fileId >= 0 && (file.kind == kFileKindUserArchive || file.kind == kFileKindWaypointExchange);
}

// Turns a result code into the message to show; notice is set for success alone. A code without a
// text gives an empty string, for which OnBroadcast shows no message.
tString TransferResultText(bool load, int32_t result, int32_t language, bool& notice)
{
    notice = result == 0;
    const tLanguageText* text = nullptr;
    if (load) {
        // The position in the table is the result code, so the order must not change: load result
        // 3 gives kLoadFull and 4 gives kLoadNotGpx.
        static const tLanguageText* const kLoadTexts[] = {&kLoaded,     &kLoadNoFile,  &kLoadVersion, &kLoadFull,
                                                          &kLoadNotGpx, &kLoadDamaged, &kLoadNothing};
        constexpr int32_t kLoadResults = sizeof(kLoadTexts) / sizeof(kLoadTexts[0]);
        // Codes outside 0 to 6 leave text null and do not read past the table.
        if (result >= 0 && result < kLoadResults) text = kLoadTexts[result];
    } else {
        if (result == 0) text = &kSaved;
        if (result == 1) text = &kSaveNoSpace;
    }
    return text != nullptr ? LanguageText(text, language) : tString();
}

tTransferDataPage::tTransferDataPage(const tPageArgs& args)
    : tFilePage(args, tPageSize{425, 292}),
      mEvents{kEventLoadProgress, kEventLoadDone, kEventSaveProgress, kEventSaveDone}
{
    eventList = mEvents;
    // Has to match the number of events listed in the initialiser of mEvents.
    eventCount = 4;
    // Lifted in OnChildResult once the direction is known; until then the page does not show a
    // layout that may be wrong.
    SetPaintSuppressed(1);
}

void tTransferDataPage::SetUp()
{
    BuildFrom(MakePageDefinition(kTransferRecords));
}

void tTransferDataPage::Fill()
{
    tDriveManagerClient drives;
    int16_t count = 0;
    // A failed query counts as no drives, so the page ends with the request to insert a card.
    if (drives.GetDriveCount(count) != kDriveOk) count = 0;
    bool found = false;
    // One usable card is enough, so the search stops at the first. It is required for loading as
    // well as for saving.
    for (int16_t d = 0; d < count && !found; ++d) {
        tDriveInfo info;
        found = drives.GetDriveInfo(d, info) == kDriveOk && UsableTransferCard(d, info);
    }
    if (found) {
        Ask(Text(kQuestionTitle), Text(kWhichWay), kSaveAnswer, kLoadAnswer, 1);
    } else {
        ShowMessage(kErrorTitle, Text(kInsertCard), kIconError);
        // Close does not leave this function; the lines below still run on the page's controls.
        Close();
    }
    busy = false;
    if (auto* name = Control<tNameField>(kFileName)) {
        name->SetLength(1, 30);
        // Only the base name; OnControlClicked adds the extension.
        name->SetText(tString("Data"));
    }
    // Hides what neither direction needs yet. The rest of the layout follows when the question is
    // answered.
    SetShown(ControlAt(kBar), false);
    SetShown(ControlAt(kCardList), false);
    SetShown(ControlAt(kSave), false);
}

void tTransferDataPage::Update()
{
    // Forgets a save that is still waiting for its overwrite answer. If the lists are refreshed
    // meanwhile, a late "Yes" finds saveDrive at -1 and starts nothing.
    saveDrive = -1;
    overwriteFileId = -1;
    saveName = tString();
    cardCount = 0;
    fileCount = 0;
    auto* cards = Control<tListBox>(kCardList);
    auto* files = Control<tListBox>(kFileList);
    if (cards == nullptr || files == nullptr) return;
    // Read before Clear, so the chosen row can be restored at the end.
    const int32_t remembered = cards->GetSelection();
    cards->Clear();
    files->Clear();
    // Cleared together with the lists, because row i of the active list belongs to rowMap[i].
    rowMap.clear();
    tDriveManagerClient drives;
    int16_t count = 0;
    if (drives.GetDriveCount(count) != kDriveOk) count = 0;
    if (count > 0 && loadMode) {
        int16_t m = 0;
        if (drives.GetCatalogFileCount(m) != kDriveOk) m = 0;
        tCatalogFile file;
        for (int16_t i = 0; i < m; ++i) {
            // A skipped file adds neither a row nor a map entry, which keeps the two in step.
            if (drives.GetCatalogFile(i, file) != kDriveOk || !TransferDataFile(file)) continue;
            // In load mode the map holds the drive a file lies on, so several rows may name the
            // same drive.
            rowMap.push_back(file.drive);
            files->AddItem(file.name);
            ++fileCount;
        }
        if (fileCount > 0) files->SetSelection(0);
    } else if (count > 0) {
        for (int16_t d = 0; d < count; ++d) {
            tDriveInfo info;
            if (drives.GetDriveInfo(d, info) != kDriveOk || !UsableTransferCard(d, info)) continue;
            tString name;
            (void)drives.GetDriveName(d, name);
            cards->AddItem(DriveEntryText(name, info, " ", language));
            // In save mode the map holds the drive index itself. With usable cards at drives 1 and
            // 3 it is {1, 3}, so row 1 means drive 3.
            rowMap.push_back(d);
            ++cardCount;
        }
    }
    if (loadMode) SetShown(ControlAt(kFileName), false);
    // Only the list of the current direction decides; the other one has no entries.
    const bool empty = (loadMode ? fileCount : cardCount) == 0;
    if (empty) {
        SetEnabledFlag(cards, false);
        SetEnabledFlag(files, false);
        // The placeholder rows have no entry in rowMap, so a click that still got through would
        // fail the range check in OnControlClicked.
        cards->AddItem(Text(kNoCardsReady));
        files->AddItem(Text(kNoDataFiles));
        SetEnabledFlag(ControlAt(kLoad), false);
        SetEnabledFlag(ControlAt(kSave), false);
    } else {
        // A refresh during a transfer must not enable the controls again, hence the test of busy.
        for (int16_t i : {kCardList, kFileList, kLoad, kSave}) SetEnabledFlag(ControlAt(i), !busy);
    }
    // Restores the row number, not the card: after a card change the same row may stand for
    // another drive. A row that no longer exists is not selected.
    if (!loadMode && remembered >= 0 && remembered < cards->list.GetCount()) cards->SetSelection(remembered);
    RequestRepaint();
}

// Receives the answers to both questions; questionPending tells the direction question from the
// overwrite question.
void tTransferDataPage::OnChildResult(int16_t result)
{
    if (questionPending) {
        // Leaving the direction question with result 0 closes the whole page.
        if (result == 0) {
            Close();
            return;
        }
        questionPending = false;
        SetPaintSuppressed(0);
        // Result 1 is the first answer, "Save"; any other nonzero result means load.
        loadMode = result != 1;
        if (loadMode) {
            SetShown(ControlAt(kFileList), true);
            SetShown(ControlAt(kLoad), true);
            for (int16_t i : {kCardList, kFileName, kSave}) SetShown(ControlAt(i), false);
            FocusOn(kFileList);
        } else {
            FocusOn(kCardList);
            SetShown(ControlAt(kFileList), false);
            SetShown(ControlAt(kLoad), false);
            for (int16_t i : {kCardList, kFileName, kSave}) SetShown(ControlAt(i), true);
        }
        // Has to follow the assignment of loadMode, which decides the list that is filled.
        Update();
        return;
    }
    // The overwrite question: the save replaces the old file only once the
    // new one is complete, so nothing is erased here.
    if (result == 1 && saveDrive >= 0) StartSave();
}

void tTransferDataPage::OnControlClicked(int16_t index)
{
    if (index != kSave && index != kLoad) return;
    auto* list = Control<tListBox>(loadMode ? kFileList : kCardList);
    if (list == nullptr || busy) return;
    const int32_t row = list->GetSelection();
    // Rejects an empty selection and any row without a drive, so the index below stays in range.
    if (row < 0 || static_cast<size_t>(row) >= rowMap.size()) return;
    const int16_t drive = rowMap[static_cast<size_t>(row)];
    if (index == kLoad && loadMode) {
        // The file is identified by its drive and the text of the selected row.
        tSearchFrontEnd::The().LoadUserData(kTransferMask, static_cast<uint16_t>(drive), list->GetSelectedText());
        ShowBar(Text(kLoading));
        SetBusy(true);
        return;
    }
    if (index != kSave || loadMode) return;
    auto* field = Control<tNameField>(kFileName);
    tString name = field != nullptr ? field->GetText() : tString("Data");
    // Added before the checks, so validation and the search for an existing file see the full
    // name: "Data" is tested as "Data.usr".
    name.Append(tString(".usr"));
    // Drive and name are kept in members because the overwrite answer arrives later, in
    // OnChildResult, where these locals are gone.
    saveDrive = drive;
    saveName = name;
    tDriveManagerClient drives;
    // Zero means the name is accepted.
    if (drives.ValidateDriveFileName(drive, name) != 0) {
        ShowMessage(kErrorTitle, Text(kNameNotLegal), kIconError);
        return;
    }
    int16_t m = 0;
    if (drives.GetCatalogFileCount(m) != kDriveOk) m = 0;
    tCatalogFile file;
    for (int16_t i = 0; i < m; ++i) {
        // A file of the same name on another drive is no conflict, so other drives are passed
        // over.
        if (drives.GetCatalogFile(i, file) != kDriveOk || file.drive != drive || file.fileId < 0) continue;
        if (file.name.Compare(name) == 0) {
            overwriteFileId = file.fileId;
            Ask(name, Text(kOverwrite), kYesAnswer, kNoAnswer, 2);
            // The save is not lost here: a "Yes" continues it through OnChildResult.
            return;
        }
    }
    StartSave();
}

// Needs saveDrive and saveName to be set. It is reached directly for a new name or after the
// overwrite question.
void tTransferDataPage::StartSave()
{
    tDateTime now;
    (void)tGpsClient().GetDateTime(now);
    const int64_t seconds = now.ToSeconds();
    // Times that are zero, negative or beyond INT32_MAX are sent as 0, so the conversion never
    // wraps: 2147483647 passes, 2147483648 becomes 0.
    const uint32_t stamp = seconds > 0 && seconds <= INT32_MAX ? static_cast<uint32_t>(seconds) : 0;
    tSearchFrontEnd::The().SaveUserData(kTransferMask, static_cast<uint16_t>(saveDrive), saveName, stamp);
    ShowBar(Text(kSaving));
    SetBusy(true);
}

// Both directions use the one bar, so label and value are reset at each start. The range is 0 to
// 100 because OnBroadcast passes percentages unchanged.
void tTransferDataPage::ShowBar(const tString& label)
{
    if (auto* bar = Control<tBarControl>(kBar)) {
        bar->SetMinimum(0);
        bar->SetMaximum(100);
        bar->SetLabel(label);
        bar->SetValue(0);
        bar->visible = 1;
    }
    RequestRepaint();
}

// Disables the lists and buttons for the length of a transfer. The flag itself also stops clicks
// and the exit key and is respected by Update.
void tTransferDataPage::SetBusy(bool on)
{
    busy = on;
    SetEnabledFlag(ControlAt(kCardList), !on);
    SetEnabledFlag(ControlAt(kFileList), !on);
    SetEnabledFlag(ControlAt(kLoad), !on);
    SetEnabledFlag(ControlAt(kSave), !on);
}

void tTransferDataPage::OnBroadcast(int32_t event)
{
    int32_t percent = 0;
    int32_t result = 0;
    {
        // The values are copied inside this block, so the lock is released before any control is
        // changed or a message opened.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        const tSearchFrontEnd& front = tSearchFrontEnd::The();
        // One flag picks both values, so progress and status come from the same direction as the
        // event.
        const bool load = event == kEventLoadProgress || event == kEventLoadDone;
        percent = load ? front.loadProgress : front.saveProgress;
        result = load ? front.loadStatus : front.saveStatus;
    }
    auto* bar = Control<tBarControl>(kBar);
    if (event == kEventLoadProgress || event == kEventSaveProgress) {
        if (bar != nullptr) bar->SetValue(percent);
    } else if (event == kEventLoadDone || event == kEventSaveDone) {
        busy = false;
        // Safe to pass on without a check, since SetShown ignores a null bar.
        SetShown(bar, false);
        bool notice = false;
        const tString text = TransferResultText(event == kEventLoadDone, result, language, notice);
        if (!text.IsEmpty()) ShowMessage(notice ? kNoticeTitle : kErrorTitle, text, notice ? kIconNotice : kIconError,
                                         notice ? 5000 : 0);
    }
    // Enables the controls again after a transfer, but only when the active list has real rows.
    // With just the placeholder row they stay disabled.
    if (!busy && (loadMode ? fileCount : cardCount) > 0) SetBusy(false);
    RequestRepaint();
}

void tTransferDataPage::OnExitKey(uint8_t pressed)
{
    if (busy) {
        // The key is swallowed on press and release, but the beep comes on release alone, so one
        // stroke gives one beep.
        if (pressed == 0) (void)BeepInvalidKeyOnce();
        return;
    }
    tWindow::OnExitKey(pressed);
}
