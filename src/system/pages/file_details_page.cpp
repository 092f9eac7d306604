/*
 * Shows one catalogued file and acts on it, and runs a file copy with its progress display.
 * Refresh re-reads the entry by file id, and FileAction turns its kind into the button label there
 * and into the work done in RunAction. Questions are answered later through OnChildResult, with
 * mAsking recording which one was put. The copy page starts a job, recognises its broadcasts by
 * tag and keeps the byte count and end status, which the progress page reads through a plain
 * pointer. The copy page therefore has to outlive the progress page and closes it first.
 */
#include "system/pages/file_details_page.h"

#include "events/card_status.h"
#include "foundation/group_manager_requests.h"
#include "foundation/time_settings.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_picture.h"
#include "storage/fat.h"
#include "storage/flash_client.h"
#include "system/pages/browse_files_page.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/choice_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kDetailsFont = 12;
constexpr tPageId kFileDetailsId{1, 10};
constexpr tPageId kFileCopyId{1, 21};
constexpr tPageId kCopyProgressId{1, 20};

constexpr tLanguageText kNameLabel = {{"Name"}};
constexpr tLanguageText kNameHelp = {{"Enter a name for this file."}};
// The initial label of controls whose text depends on the file: Refresh fills in the action button
// and the size, date and type values.
constexpr tLanguageText kEmptyText = {{""}};
constexpr tLanguageText kCopyLabel = {{"Copy"}};
constexpr tLanguageText kCopyHelp = {{"Copy this file from the chosen MMC card to the other MMC card."}};
constexpr tLanguageText kDeleteLabel = {{"Delete"}};
constexpr tLanguageText kDeleteHelp = {{"Delete this file."}};
constexpr tLanguageText kDetailsTitle = {{"File Information"}};
constexpr tLanguageText kSizeLabel = {{"Size:"}};
constexpr tLanguageText kDateLabel = {{"Date:"}};
constexpr tLanguageText kTypeLabel = {{"Type:"}};
constexpr tLanguageText kPlay = {{"Play"}};
constexpr tLanguageText kStop = {{"Stop"}};
constexpr tLanguageText kLoad = {{"Load"}};
constexpr tLanguageText kUpdate = {{"Update"}};
constexpr tLanguageText kErrorWord = {{"Error"}};
constexpr tLanguageText kYesWord = {{"Yes"}};
constexpr tLanguageText kNoWord = {{"No"}};
constexpr tLanguageText kQuestionWord = {{"Question"}};
constexpr tLanguageText kSureDelete = {{"Are you sure you want to delete this file?"}};
constexpr tLanguageText kLoadError = {{"Error loading file."}};
constexpr tLanguageText kNameNotLegal = {{"The file name you entered is not legal.\nThe file name must not contain "
                                          "spaces and certain punctuation marks are not allowed."}};
constexpr tLanguageText kNameInUse = {{"The file name you entered is already used by another file."}};

// Type texts by kind 0 to 27.
constexpr tLanguageText kKindTexts[28] = {
    {{"Unknown file type"}}, {{"Background Mv7 Map"}}, {{"Sonar chart log"}}, {{"User data backup"}},
    {{"Text"}}, {{"Application"}}, {{"User data"}}, {{"Boot application"}}, {{"Boot application"}},
    {{"Auto-load application"}}, {{"Mv7 map"}}, {{"Reprogramming options"}}, {{"Vector Chart map"}},
    {{"Sonar color file"}}, {{"Raster Map"}}, {{"Demo sonar log"}}, {{"Mv7 Master Definition Registry"}},
    {{"Mv7 Master Definition Library"}}, {{"PNG file"}}, {{"JPG file"}}, {{"WAV file"}}, {{"OGG file"}},
    {{"WMA file"}}, {{"MP3 file"}}, {{"AAC file"}}, {{"Vendrask Update file"}}, {{"SPX file"}}, {{"PCM file"}},
};

using D = tFileDetailsPage;
// The second field is the control index that ControlAt and Control look up. The next four fit the
// neighbours up, down, left and right in this layout: Action has 0, 2, 1 and 3, which are Name,
// Copy, itself and Delete. The static texts hold -1 there.
constexpr tControlRecord kDetailsRecords[] = {
    {kControlNameField, D::kName, 0, 1, 0, 0, 0, kDetailsFont, 0, 24, 40, 313, 57, &kNameLabel, &kNameHelp},
    {kControlPushButton, D::kAction, 0, 2, 1, 3, 0, kDetailsFont, 0, 24, 216, 137, 33, &kEmptyText, nullptr},
    {kControlPushButton, D::kCopy, 1, 2, 2, 3, 0, kDetailsFont, 0, 24, 264, 137, 33, &kCopyLabel, &kCopyHelp},
    {kControlPushButton, D::kDelete, 1, 3, 2, 3, 0, kDetailsFont, 0, 184, 264, 137, 33, &kDeleteLabel,
     &kDeleteHelp},
    {kControlTitleRecord, D::kTitle, 0, 0, 0, 0, 0, kDetailsFont, 0, 0, 0, 0, 0, &kDetailsTitle, nullptr},
    {kControlStaticText, D::kSizeCaption, -1, -1, -1, -1, 0, kDetailsFont, 0, 24, 144, 105, 25, &kSizeLabel, nullptr},
    {kControlStaticText, D::kSize, -1, -1, -1, -1, 0, kDetailsFont, 0, 144, 144, 225, 25, &kEmptyText, nullptr},
    {kControlStaticText, D::kDateCaption, -1, -1, -1, -1, 0, kDetailsFont, 0, 24, 176, 105, 25, &kDateLabel, nullptr},
    {kControlStaticText, D::kDate, -1, -1, -1, -1, 0, kDetailsFont, 0, 144, 176, 225, 25, &kEmptyText, nullptr},
    {kControlStaticText, D::kTypeCaption, -1, -1, -1, -1, 0, kDetailsFont, 0, 24, 112, 105, 25, &kTypeLabel, nullptr},
    {kControlStaticText, D::kType, -1, -1, -1, -1, 0, kDetailsFont, 0, 144, 112, 213, 25, &kEmptyText, nullptr},
};

constexpr tLanguageText kToLabel = {{"To"}};
constexpr tLanguageText kCancelLabel = {{"Cancel"}};
constexpr tLanguageText kCopyFromLabel = {{"Copy From"}};
constexpr tLanguageText kCopyTitle = {{"Copy To..."}};
constexpr tLanguageText kNoneText = {{"None"}};
constexpr tLanguageText kCopyError = {{"Copy Error"}};
constexpr tLanguageText kOkText = {{"OK"}};
constexpr tLanguageText kCannotWrite = {{"Unable to open file for write."}};

using C = tFileCopyPage;
// The From and Name fields are display only, as Fill disables them, so the neighbour numbers of
// the other three controls lead only to each other.
constexpr tControlRecord kCopyRecords[] = {
    {kControlChoiceBox, C::kTo, 1, 1, 0, 0, 0, kDetailsFont, 0, 12, 162, 379, 59, &kToLabel, nullptr},
    {kControlPushButton, C::kCopyButton, 0, 0, 2, 2, 0, kDetailsFont, 0, 49, 236, 130, 35, &kCopyLabel, nullptr},
    {kControlPushButton, C::kCancel, 0, 0, 1, 1, 0, kDetailsFont, 0, 229, 235, 129, 34, &kCancelLabel, nullptr},
    {kControlNameField, C::kName, 0, 0, 0, 0, 0, kDetailsFont, 0, 12, 32, 379, 60, &kNameLabel, nullptr},
    {kControlNameField, C::kFrom, 0, 0, 0, 0, 0, kDetailsFont, 0, 12, 97, 379, 60, &kCopyFromLabel, nullptr},
    {kControlTitleRecord, C::kTitle, 0, 0, 0, 0, 0, kDetailsFont, 0, 0, 0, 0, 0, &kCopyTitle, nullptr},
};

constexpr tLanguageText kFileNameLabel = {{"File Name"}};
constexpr tLanguageText kCopyingTitle = {{"Copying..."}};
constexpr tControlRecord kProgressRecords[] = {
    {kControlTitleRecord, 0, 0, 0, 0, 0, 0, kDetailsFont, 0, 0, 0, 0, 0, &kCopyingTitle, nullptr},
    {kControlBar, tCopyProgressPage::kBar, -1, -1, -1, -1, 0, kDetailsFont, 0, 24, 40, 257, 57, &kFileNameLabel,
     nullptr},
};

// Shows an error message over the given page. It does not wait for an answer, so callers return
// straight after it.
void ShowError(const tSharedRef<tWindow>& over, const tString& title, const tString& text)
{
    (void)tMessageWindow::Show(over, title, text, kIconError, 0, 1, 0, tString(), tString(), tString(), tString(), 0);
}

}  // namespace

// A kind outside the table takes entry 0, so a file with a new or damaged kind still gets a text
// and the table is not read out of range.
tString FileKindText(int32_t kind, int32_t language)
{
    return LanguageText(&kKindTexts[kind >= 0 && kind < 28 ? kind : 0], language);
}

// Mid takes the first and the last position, both included. For "log.son" the dot is at 3 and the
// length is 7, so the extension is Mid(4, 6), "son", and the base is Mid(0, 2), "log". For ".son"
// the base is empty, and for "log." the extension is empty. In "a.b.c" the first dot counts,
// giving "a" and "b.c".
void SplitFileName(const tString& name, tString& base, tString& extension)
{
    // Both results are set before the search, so a name without a dot returns whole as the base
    // with an empty extension.
    base = name;
    extension = tString();
    const int32_t p = name.Find(tWideChar{0, '.'});
    if (p < 0) return;
    if (p < name.Length() - 1) extension = name.Mid(p + 1, name.Length() - 1);
    base = p > 0 ? name.Mid(0, p - 1) : tString();
}

// The result drives both the label in Refresh and the switch in RunAction, so a new action needs a
// case in each of them.
int32_t FileAction(int32_t kind, const tString& name)
{
    if (kind == kFileKindSonarLog) return 1;
    if (kind == kFileKindSonarColours) return 2;
    // The search is for a substring, so a longer name that contains this text, such as
    // "my-trv16w.luf", gets no action either.
    if (kind == kFileKindUpdateImage && name.FindSubstring(tString("trv16w.luf")) < 0) return 3;
    return 0;
}

// ---- File Information ---------------------------------------------------------------------

tFileDetailsPage::tFileDetailsPage(const tSharedRef<tWindow>& opener, int16_t catalogueIndex)
    : tFilePage(opener, kFileDetailsId, tPageSize{377, 321})
{
    // When the lookup fails fileId stays -1, and the first Refresh closes the page.
    if (tDriveManagerClient().GetCatalogFile(catalogueIndex, file) == kDriveOk) fileId = file.fileId;
}

void tFileDetailsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kDetailsRecords));
}

// Re-reads the file before the repaint is requested, so the page is drawn from the current entry.
void tFileDetailsPage::Update()
{
    Refresh();
    RequestRepaint();
}

// Looks the file up again by id and rewrites the controls from the entry found. It also sets
// fullName, extension and playing, which OnControlChanged and RunAction rely on.
void tFileDetailsPage::Refresh()
{
    // A missing id, a failed lookup and an entry with a negative id all mean that there is no file
    // to show. The return keeps the old entry from being drawn as if it were current.
    if (fileId < 0 || tDriveManagerClient().FindCatalogFile(fileId, file) != kDriveOk || file.fileId < 0) {
        Close();
        return;
    }
    fullName = file.name;
    SplitFileName(fullName, baseName, extension);
    // While the user is editing, the field is left alone, since a refresh would otherwise
    // overwrite the letters typed so far. Only the base goes into it; the extension is kept aside
    // for the rename.
    if (auto* name = Control<tNameField>(kName); name != nullptr && editMode == 0) {
        name->SetLength(1, 30);
        name->SetText(baseName);
    }
    if (tControl* size = ControlAt(kSize)) {
        // A negative length is shown as 0, because the cast to unsigned would turn it into an
        // enormous size.
        size->SetLabel(ByteSizeText(static_cast<uint64_t>(file.length < 0 ? 0 : file.length), language));
    }
    if (tControl* date = ControlAt(kDate)) date->SetLabel(FileDateText(file.time, language, LoadDateTimeFormat().dateFormat));
    if (tControl* type = ControlAt(kType)) type->SetLabel(FileKindText(file.kind, language));
    playing = 0;
    tString label;
    switch (FileAction(file.kind, fullName)) {
    case 1: {
        tSonarSourceRecord source;
        tSonarClient().LoadSonarSource(source);
        // The sonar source must be on and also be this very file. While another log plays, this
        // page still offers Play.
        playing = source.sourceOn != 0 && source.fileId == fileId ? 1 : 0;
        label = Text(playing != 0 ? kStop : kPlay);
        break;
    }
    case 2:
        label = Text(kLoad);
        break;
    case 3:
        label = Text(kUpdate);
        break;
    default:
        break;
    }
    if (tControl* action = ControlAt(kAction)) {
        action->SetLabel(label);
        // Without an action the button is not shown, and focus moves pass it.
        action->visible = label.IsEmpty() ? 0 : 1;
        // A hidden button must not keep the focus, so it moves to Copy, which is present for each
        // kind of file.
        if (action->visible == 0 && focusIndex == kAction) FocusOn(kCopy);
    }
}

// Renames the file once editing has ended. The field holds only the base, so the extension is put
// back first: "trip" with extension "son" becomes "trip.son".
void tFileDetailsPage::OnControlChanged(int16_t index)
{
    if (index != kName || editMode != 0) return;
    auto* field = Control<tNameField>(kName);
    if (field == nullptr) return;
    tString newName = field->GetText();
    newName.Append(tString("."));
    newName.Append(extension);
    // An unchanged name ends here, so leaving the field without an edit sends no rename request.
    if (newName == fullName) return;
    fullName = newName;
    // The rename goes by file id, so the page keeps following the same file under its new name.
    const int32_t status = tDriveManagerClient().RenameCatalogFile(fileId, newName);
    if (status == 4) ShowError(tSharedRef<tWindow>(this), Text(kErrorWord), Text(kNameNotLegal));
    if (status == 6) ShowError(tSharedRef<tWindow>(this), Text(kErrorWord), Text(kNameInUse));
}

void tFileDetailsPage::OnControlClicked(int16_t index)
{
    if (index == kAction) {
        RunAction();
    } else if (index == kCopy) {
        auto page = tSharedRef<tFileCopyPage>::New(tSharedRef<tWindow>(this), fileId);
        if (page != nullptr) (void)OpenChildWindow(tSharedRef<tWindow>(page));
    } else if (index == kDelete) {
        // mAsking is set before the question opens, so that OnChildResult can tell which question
        // an answer belongs to. The default answer is 2, No.
        mAsking = 1;
        Ask(fullName, Text(kSureDelete), kYesWord, kNoWord, 2);
    }
}

// Playing and loading finish by closing this page and its opener. Sending an update only asks here
// and goes on in OnChildResult.
void tFileDetailsPage::RunAction()
{
    switch (FileAction(file.kind, fullName)) {
    case 1: {
        tSonarClient sonar;
        tSonarSourceRecord source;
        // The stored record is loaded first and only the fields that change are altered, so its
        // other settings are written back as they were.
        sonar.LoadSonarSource(source);
        // The choice follows playing as the last Refresh left it, so the button does what its
        // label says. Stopping clears sourceOn and leaves the file id in the record.
        if (playing != 0) {
            source.sourceOn = 0;
        } else {
            source.sourceOn = 1;
            source.fileId = fileId;
        }
        sonar.StoreSonarSource(source);
        break;
    }
    case 2:
        if (SonarLoadPaletteFile(fileId) != 0) {
            ShowError(tSharedRef<tWindow>(this), Text(kErrorWord), Text(kLoadError));
            // A failed load returns before the closing steps, so the page stays open under the
            // message.
            return;
        }
        break;
    case 3: {
        // Nothing goes to the devices unless the whole file was read and the
        // user says so.
        if (!ReadWholeFile(fileId, mImage)) {
            BeepInvalidKey();
            return;
        }
        tString text("Send ");
        text.Append(fullName);
        text.Append(tString(" to the NMEA 2000 devices?"));
        mAsking = 2;
        Ask(Text(kQuestionWord), text, kYesWord, kNoWord, 2);
        // The return skips the closing steps below, as this page has to be there to receive the
        // answer and still holds the image.
        return;
    }
    default:
        return;
    }
    tGroupManagerClient().ApplyDisplaySettings();
    // The opener is taken into a local reference before Close, so that it can still be reached
    // once this page has closed.
    tSharedRef<tWindow> browse = opener;
    Close();
    if (browse != nullptr) browse->Close();
}

// Result 1 is the first answer, Yes; with another result nothing is erased or sent.
void tFileDetailsPage::OnChildResult(int16_t result)
{
    const int32_t asking = mAsking;
    // Cleared before the answer is handled, so that the result of a later child, such as an error
    // message opened below, is not taken for a second confirmation.
    mAsking = 0;
    if (asking == 2) {
        if (result == 1) {
            OpenSoftwareUpdateOf(tSharedRef<tWindow>(this), eUpdateSendMode::kBus, tSizedByteBuffer(), mImage);
        }
        // The image is released after either answer, so a declined update does not keep a whole
        // file in memory.
        mImage = tSizedByteBuffer();
        return;
    }
    if (asking != 1 || result != 1) return;
    const int32_t status = tDriveManagerClient().EraseFile(fileId);
    if (status == kDriveOk) {
        Close();
    } else if (status == 3) {
        ShowError(tSharedRef<tWindow>(this), tString("Error"), tString("Cannot erase read-only file"));
    } else {
        ShowError(tSharedRef<tWindow>(this), tString("Error"), tString("Error erasing file"));
    }
}

// ---- Copy To ----------------------------------------------------------------------------------

tFileCopyPage::tFileCopyPage(const tSharedRef<tWindow>& opener, int32_t fileId)
    : tFilePage(opener, kFileCopyId, tPageSize{401, 292}), sourceFileId(fileId), mEvents{kEventCopyProgress}
{
    // The list handed to the window is a member array, so it lasts as long as the page that
    // listens with it.
    eventList = mEvents;
    eventCount = 1;
}

// Defined here, where tCopyProgressPage is a complete type; the header only declares it ahead of
// this class, which holds a reference to it.
tFileCopyPage::~tFileCopyPage() = default;

void tFileCopyPage::SetUp()
{
    BuildFrom(MakePageDefinition(kCopyRecords));
}

// Shows the source and offers the drives that can take the copy. driveMap gains one entry for each
// choice added, in the same order, which lets StartCopy turn a choice back into a drive number.
void tFileCopyPage::Fill()
{
    tDriveManagerClient drives;
    (void)drives.FindCatalogFile(sourceFileId, source);
    if (tControl* name = ControlAt(kName)) {
        name->enabled = 0;
        if (auto* field = Control<tNameField>(kName)) field->SetTextPlain(source.name);
    }
    if (auto* from = Control<tNameField>(kFrom)) {
        from->enabled = 0;
        tString text;
        (void)drives.GetDriveName(source.drive, text);
        if (!text.IsEmpty()) text.Append(tString(" "));
        text.Append(DriveTag(source.drive));
        from->SetTextPlain(text);
    }
    auto* to = Control<tChoiceBox>(kTo);
    int16_t count = 0;
    // A failed count is treated as no drives, which leads to the "None" entry below.
    if (drives.GetDriveCount(count) != kDriveOk) count = 0;
    driveMap.clear();
    hasTargets = false;
    for (int16_t i = 0; i < count && to != nullptr; ++i) {
        // Skipped drives leave gaps between choice and drive numbers. With drives 0 to 3, the
        // source on 1 and drive 2 unformatted, driveMap is {0, 3}, so choice 1 means drive 3.
        if (i == source.drive) continue;
        tDriveInfo info;
        tString name;
        if (drives.GetDriveInfo(i, info) != kDriveOk) continue;
        const bool kindOk = info.kind == kDeviceDiskImage || info.kind == kDeviceMemoryCard ||
                            info.kind == kDeviceMapDirectory || info.kind == kDeviceRawDrive;
        if (!kindOk || !DriveFormatted(info)) continue;
        (void)drives.GetDriveName(i, name);
        tString text = DriveEntryText(name, info, "  ", language);
        text.Append(tString(" "));
        text.Append(DriveTag(i));
        to->AddItem(text, 1);
        driveMap.push_back(i);
        hasTargets = true;
    }
    if (!hasTargets && to != nullptr) {
        // "None" has no entry in driveMap; hasTargets stays false, and StartCopy checks it before
        // it uses the choice.
        to->AddItem(Text(kNoneText), 1);
        to->enabled = 0;
    }
    // Without a target the choice box is disabled, so the focus starts on Copy, which then
    // explains that there is no drive.
    FocusOn(hasTargets ? kTo : kCopyButton);
}

void tFileCopyPage::OnControlClicked(int16_t index)
{
    if (index == kCancel) {
        Close();
    } else if (index == kCopyButton) {
        StartCopy();
    }
}

// Checks target, space and name in turn, then starts the job and opens the progress page. Each
// refusal returns with this page still open, so another drive can be chosen.
void tFileCopyPage::StartCopy()
{
    auto* to = Control<tChoiceBox>(kTo);
    if (!hasTargets || to == nullptr) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), Text(kCopyError), tString("No drive to copy to"),
                                   kIconNotice, 0, 1, 1, Text(kOkText), tString(), tString(), tString(), 0);
        return;
    }
    // Guards the access to driveMap against a choice that is negative or past its end.
    if (to->index < 0 || static_cast<size_t>(to->index) >= driveMap.size()) return;
    const int16_t target = driveMap[static_cast<size_t>(to->index)];
    tDriveInfo info;
    tDriveManagerClient drives;
    (void)drives.GetDriveInfo(target, info);
    // Free space equal to the file's length is accepted. A negative length counts as 0, so that
    // the unsigned comparison does not see a huge size.
    if (DriveFreeBytes(info) < static_cast<uint64_t>(source.length < 0 ? 0 : source.length)) {
        ShowError(tSharedRef<tWindow>(this), Text(kErrorWord), tString("Insufficient space on selected drive"));
        return;
    }
    tString path;
    // The drive letter comes from the drive number: 0 gives "A:\" and 2 gives "C:\".
    path.AppendChar(static_cast<char>('A' + target));
    path.Append(tString(":\\"));
    path.Append(source.name);
    const tSharedRef<char> narrow = path.ToText();
    // An existing file of the same name on the target stops the copy, so it is not overwritten.
    if (narrow != nullptr && FileExists(narrow.Get())) {
        ShowError(tSharedRef<tWindow>(this), Text(kCopyError), tString("File already exists."));
        return;
    }
    if (narrow != nullptr) (void)pc_delete(narrow.Get());
    int32_t tag = -1;
    // The tag is preset to -1, so a start that reports success without giving a tag also counts as
    // failed.
    if (tCardStatus::The().StartCopy(source.fileId, target, tag) != kDriveOk || tag < 0) {
        ShowError(tSharedRef<tWindow>(this), Text(kCopyError), Text(kCannotWrite));
        return;
    }
    // The state of the new job is set before the progress page is made, because that page reads
    // bytesCopied and copyStatus when it fills. An error left from an earlier try would make it
    // open as failed.
    newFileId = tag;
    bytesCopied = 0;
    copyStatus = 0;
    copying = true;
    mProgress = tSharedRef<tCopyProgressPage>::New(tSharedRef<tWindow>(this), source.name, source.length, this);
    if (mProgress != nullptr) (void)OpenChildWindow(tSharedRef<tWindow>(mProgress));
}

// Follows the job to its end. An error leaves both pages open, while a whole copy closes both.
void tFileCopyPage::OnBroadcast(int32_t event)
{
    if (event != kEventCopyProgress) return;
    const tCopyProgress progress = tCardStatus::The().CopyProgress();
    // Progress of another job is ignored, and so is anything that arrives before a job has been
    // started here.
    if (progress.tag != newFileId || newFileId < 0) return;
    bytesCopied = progress.done;
    // Once the job has ended here, a late broadcast with the same tag must not close the page a
    // second time.
    if (!copying) return;
    if (progress.status != 0) {
        // The job stopped short: the progress page says so and stays until
        // the user closes it; this page stays for another try.
        copyStatus = progress.status;
        copying = false;
        // Passed on directly after copyStatus is set, so the progress page sees the error whether
        // or not it had its own broadcast before this one. The reference is then dropped, leaving
        // the page to the user.
        if (mProgress != nullptr) mProgress->OnBroadcast(event);
        mProgress = nullptr;
        return;
    }
    // An empty file is complete at the first report without an error, since 0 bytes already reach
    // its length.
    if (static_cast<uint32_t>(bytesCopied) >= static_cast<uint32_t>(source.length)) {
        copying = false;
        // The progress page goes first, because it holds a plain pointer to this page.
        if (mProgress != nullptr) mProgress->Close();
        mProgress = nullptr;
        Close();
    }
}

// ---- Copying... --------------------------------------------------------------------------------

tCopyProgressPage::tCopyProgressPage(const tSharedRef<tWindow>& owner, const tString& name, int32_t length,
                                     const tFileCopyPage* copyPage)
    : tFilePage(owner, kCopyProgressId, tPageSize{305, 121}), fileName(name), total(length), mCopyPage(copyPage),
      mEvents{kEventCopyProgress}
{
    eventList = mEvents;
    eventCount = 1;
}

void tCopyProgressPage::SetUp()
{
    BuildFrom(MakePageDefinition(kProgressRecords));
}

void tCopyProgressPage::Fill()
{
    if (auto* bar = Control<tBarControl>(kBar)) {
        bar->SetMinimum(0);
        bar->SetMaximum(100);
        bar->SetLabel(fileName);
    }
    // The page has only a title and a bar, so no control has the focus.
    focusIndex = -1;
    ShowProgress();
}

// Takes the figures from the copy page rather than from the event, so Fill and OnBroadcast share
// it.
void tCopyProgressPage::ShowProgress()
{
    auto* bar = Control<tBarControl>(kBar);
    if (bar == nullptr || mCopyPage == nullptr) return;
    const int32_t copied = mCopyPage->bytesCopied;
    // The product is a double, since a 32-bit one would overflow above about 21 MB copied. The
    // result is cut, not rounded: 512 of 2048 gives 25, and 2047 of 2048 gives 99. A total of 0
    // shows 0 instead of dividing by it.
    bar->SetValue(total > 0 ? static_cast<int32_t>(copied * 100.0 / total) : 0);
    // The change to the error title is made once, and failed then stays set, which is what lets
    // OnExitKey close the page.
    if (!failed && mCopyPage->copyStatus != 0) {
        failed = true;
        title = Text(kCopyError);
        bar->SetLabel(fileName);
    }
}

void tCopyProgressPage::OnBroadcast(int32_t event)
{
    if (event != kEventCopyProgress) return;
    ShowProgress();
    RequestRepaint();
}

// Acts when pressed is 0. While the job runs the key only beeps, as closing the page would not
// stop the copy.
void tCopyProgressPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // Only a copy that has ended (with an error) lets the page go.
    if (failed) {
        Close();
        return;
    }
    BeepInvalidKey();
}
