/*
 * Lists the drives and the files of the chosen drive, and reacts to keys on them. The tables
 * driveTable and rowTable translate a visible position into a drive or catalogue index and are
 * rebuilt together with the controls they describe. Sending a file has two stages:
 * SendSelectedFile loads the bytes and asks, then OnChildResult passes them to RunSend on Yes,
 * which opens the update page or writes one framed image to a serial port. A second small page
 * asks before formatting a card and numbers its label from a stored counter.
 */
#include "system/pages/browse_files_page.h"

#include "foundation/checksums.h"
#include "foundation/number_text.h"
#include "foundation/streams.h"
#include "foundation/time_settings.h"
#include "host/serial_port.h"
#include "position/serial/serial_client.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "system/pages/drive_info_page.h"
#include "system/pages/file_details_page.h"
#include "ui/controls/choice_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int8_t kBrowseFont = 12;
constexpr tPageId kFormatPromptId{1, 13};
constexpr int32_t kCardLabelGroup = 75;

constexpr tLanguageText kMmcCards = {{"MMC Cards"}};
constexpr tLanguageText kDriveHelp = {{"Select the MMC card that you wish to browse."}};
constexpr tLanguageText kFiles = {{"Files"}};
constexpr tLanguageText kFilesHelp = {{"Select a file to copy or delete."}};
constexpr tLanguageText kBrowseTitle = {{"Browse Files"}};
constexpr tLanguageText kDrives = {{"Drives"}};
constexpr tLanguageText kNotFormatted = {{"Not Formatted"}};
constexpr tLanguageText kNoDrives = {{"(No drives ready)"}};
constexpr tLanguageText kNoFiles = {{"(No files on this drive)"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kQuestionTitle = {{"Question"}};
constexpr tLanguageText kYesText = {{"Yes"}};
constexpr tLanguageText kNoText = {{"No"}};
constexpr tLanguageText kFormatQuestion = {{"Unformatted MMC card found. Format this MMC card?"}};
constexpr tLanguageText kFormatError = {{"Error formatting card"}};
constexpr tLanguageText kCardWord = {{"Card"}};

using B = tBrowseFilesPage;
constexpr tControlRecord kBrowseRecords[] = {
    {kControlChoiceBox, B::kDriveList, 0, 1, 0, 0, 0, kBrowseFont, 0, 16, 32, 609, 56, &kMmcCards, &kDriveHelp},
    {kControlTableList, B::kFileTable, 0, 1, 1, 1, 0, kBrowseFont, 0, 16, 104, 609, 361, &kFiles, &kFilesHelp},
    {kControlTitleRecord, B::kTitle, 0, 0, 0, 0, 0, kBrowseFont, 0, 0, 0, 0, 0, &kBrowseTitle, nullptr},
};

// The hidden-view sequence: zoom in, in, out, out, in, in.
constexpr int32_t kZoomInCode = 10;
constexpr int32_t kZoomOutCode = 9;
constexpr int32_t kHiddenSequence[6] = {kZoomInCode, kZoomInCode, kZoomOutCode, kZoomOutCode, kZoomInCode,
                                        kZoomInCode};

// Kinds of drive the page lists: card images, memory cards, host folders,
// and internal drives (drive 0 only in the hidden view).
bool ListedDrive(int32_t kind, int16_t drive, bool hidden)
{
    if (kind == kDeviceDiskImage || kind == kDeviceMemoryCard || kind == kDeviceMapDirectory) return true;
    return kind == kDeviceRawDrive && (drive > 0 || hidden);
}

// Copies the bytes into a vector of its own, so the page can drop its buffers once
// OpenSoftwareUpdateOf returns. A buffer without bytes gives an empty vector.
std::vector<uint8_t> BufferBytes(const tSizedByteBuffer& buffer)
{
    if (buffer.length <= 0 || !buffer.bytes) return {};
    return std::vector<uint8_t>(buffer.bytes.Get(), buffer.bytes.Get() + buffer.length);
}

}  // namespace

// clang-format off
const tPlatformRow kPlatformTable[kPlatformCount] = {
    {"kelem70", 0x10}, {"corros25", 0x11}, {"selbel93", 0x12}, {"belcor76", 0x13},
    {"corhol28", 0x14}, {"norbel23", 0x15}, {"ulul19", 0x16}, {"selmar13", 0x17},
    {"belros34", 0x18}, {"norem91", 0x19}, {"seljun92", 0x1A}, {"dalsel45", 0x1B},
    {"dalros29", 0x1C}, {"beltor47", 0x1D}, {"venros75", 0x1E}, {"orsel85", 0x1F},
    {"junhol33", 0x20}, {"corsel58", 0x21}, {"pelkel84", 0x22}, {"torcor28", 0x23},
    {"norfen62", 0x24}, {"pelnor11", 0x25}, {"yorros65", 0x26}, {"weslor89", 0x27},
    {"zelor21", 0x28}, {"irpel20", 0x29}, {"xanwes59", 0x2A}, {"venor56", 0x2B},
    {"venlor17", 0x2C}, {"lorfen27", 0x2D}, {"belgal52", 0x2E}, {"xanhol76", 0x2F},
    {"pelcor37", 0x30}, {"marros52", 0x31}, {"norros56", 0x32}, {"lorven73", 0x33},
    {"emcor32", 0x34}, {"holven40", 0x35}, {"pelsel34", 0x36}, {"junar36", 0x37},
    {"roslor62", 0x38}, {"wesquin17", 0x39}, {"yorven96", 0x3A}, {"marmar71", 0x3B},
    {"pelul70", 0x3C}, {"galcor47", 0x3D}, {"fendal69", 0x3E}, {"beldal19", 0x3F},
    {"emros25", 0x40}, {"torar23", 0x41}, {"tormar34", 0x42}, {"lortor67", 0x43},
    {"daldal87", 0x44}, {"pelpel51", 0x45}, {"emdal64", 0x46}, {"pelwes38", 0x47},
    {"argal95", 0x48}, {"emwes90", 0x49}, {"yorquin51", 0x4A}, {"wesir95", 0x4B},
    {"fenlor48", 0x4C}, {"rosyor95", 0x4D}, {"ulhol43", 0x4E}, {"marxan43", 0x4F},
    {"quinpel60", 0x50}, {"arzel57", 0x51}, {"irgal67", 0x52}, {"zelxan65", 0x53},
    {"corhol23", 0x54}, {"pelgal63", 0x55}, {"peltor17", 0x56}, {"ullor21", 0x57},
    {"marzel47", 0x58}, {"fennor61", 0x59}, {"zelxan77", 0x5A}, {"marxan22", 0x5B},
};
// clang-format on

void OpenSoftwareUpdateOf(const tSharedRef<tWindow>& opener, eUpdateSendMode mode, const tSizedByteBuffer& downloader,
                          const tSizedByteBuffer& image)
{
    (void)OpenSoftwareUpdateBytes(opener, BufferBytes(image),
                                  mode == eUpdateSendMode::kReceiver ? BufferBytes(downloader) : std::vector<uint8_t>{},
                                  mode);
}

// Expects a name already in lower case, which SendSelectedFile sees to. The whole row name must
// stand at the start: "kelem70_2.bin" gives type 2 and code 0x10, "q74a.bin" gives type 1 and code
// 0. On false, type and code are left untouched.
bool MatchSerialImage(const tString& lowerName, uint8_t& type, uint8_t& code)
{
    for (const tPlatformRow& row : kPlatformTable) {
        const tString name(row.name);
        if (lowerName.Length() >= name.Length() && lowerName.CompareN(name, name.Length()) == 0) {
            type = 2;
            code = row.code;
            return true;
        }
    }
    if (lowerName.Length() >= 3 && lowerName.CompareN(tString("q74"), 3) == 0) {
        type = 1;
        code = 0;
        return true;
    }
    return false;
}

bool BuildSerialImageFrame(const uint8_t* data, int32_t length, uint8_t type, uint8_t code,
                           std::vector<uint8_t>& frame)
{
    // Cleared before the checks so that a refused call leaves no old frame behind. A length of 0
    // is accepted.
    frame.clear();
    if (length < 0 || length > kSerialImageMaxLength || (length > 0 && data == nullptr)) return false;
    // Nine header bytes come before the data and two CRC bytes after it, so 100 data bytes make a
    // frame of 111.
    frame.resize(static_cast<size_t>(length) + 11);
    frame[0] = 0xAA;
    frame[1] = 0x55;
    frame[2] = 0x02;
    frame[3] = static_cast<uint8_t>(length >> 16);
    frame[4] = static_cast<uint8_t>(length >> 8);
    frame[5] = static_cast<uint8_t>(length);
    frame[6] = type;
    frame[7] = code;
    // Must follow the eight assignments above, since it covers them. The data has its own CRC at
    // the end of the frame.
    frame[8] = Crc8(frame.data(), 8);
    for (int32_t i = 0; i < length; ++i) frame[static_cast<size_t>(9 + i)] = data[i];
    const uint16_t crc = Crc16(data, length);
    frame[static_cast<size_t>(9 + length)] = static_cast<uint8_t>(crc >> 8);
    frame[static_cast<size_t>(10 + length)] = static_cast<uint8_t>(crc);
    return true;
}

// Empties out first and fills it only after the last check, so a false result never leaves partial
// data. A file whose stream length differs from its catalogue entry is refused.
bool ReadWholeFile(int32_t fileId, tSizedByteBuffer& out)
{
    out = tSizedByteBuffer();
    tCatalogFile file;
    if (tDriveManagerClient().FindCatalogFile(fileId, file) != kDriveOk || file.length < 0) return false;
    tFileStream stream;
    if (!stream.Open(fileId, false) || stream.FileLength() != file.length) return false;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(file.length > 0 ? file.length : 1);
    if (bytes == nullptr) return false;
    if (file.length > 0 && !stream.ReadBytes(bytes.Get(), file.length)) return false;
    stream.Close();
    out.bytes = bytes;
    out.length = file.length;
    return true;
}

// ---- the page ---------------------------------------------------------------------------

tBrowseFilesPage::tBrowseFilesPage(const tPageArgs& args) : tFilePage(args, tPageSize{640, 480}) {}

void tBrowseFilesPage::SetUp()
{
    BuildFrom(MakePageDefinition(kBrowseRecords));
}

// Starts the key counters over and turns the hidden view off, so an internal drive 0 needs the
// zoom sequence again after each fill.
void tBrowseFilesPage::Fill()
{
    waypointCount = 0;
    sequencePosition = 0;
    hiddenView = 0;
    for (int16_t i : {kDriveList, kFileTable}) {
        if (tControl* c = ControlAt(i); c != nullptr && c->IsEditable()) c->AsValue()->choiceOnEnter = 1;
    }
    // Replaces the "MMC Cards" label from the record, since the list can also hold host folders
    // and internal drives.
    if (tControl* list = ControlAt(kDriveList)) list->SetLabel(Text(kDrives));
}

void tBrowseFilesPage::Update()
{
    RefreshDrives();
    RequestRepaint();
}

// Gives one of the two controls the focus and edit mode and takes both from the other. The key
// handlers decide by focusIndex, so a focus change made elsewhere would leave them out of step
// with the controls.
void tBrowseFilesPage::Activate(int16_t index)
{
    for (int16_t i : {kDriveList, kFileTable}) {
        tControl* c = ControlAt(i);
        if (c == nullptr || !c->IsEditable()) continue;
        c->AsValue()->focused = i == index ? 1 : 0;
        c->AsValue()->SetEditMode(i == index ? 1 : 0);
    }
    focusIndex = index;
    editMode = 1;
}

// Rebuilds the list and driveTable together, then the file table. List positions are not drive
// numbers: with an internal drive 0 left out and cards on 1 and 2, driveTable is {1, 2} and the
// first entry means drive 1.
void tBrowseFilesPage::RefreshDrives()
{
    auto* list = Control<tChoiceBox>(kDriveList);
    if (list == nullptr) return;
    int32_t s = list->index;
    list->Clear();
    driveTable.clear();
    tDriveManagerClient drives;
    int16_t n = 0;
    if (drives.GetDriveCount(n) != kDriveOk) n = 0;
    for (int16_t d = 0; d < n; ++d) {
        tDriveInfo info;
        if (drives.GetDriveInfo(d, info) != kDriveOk) continue;
        if (!ListedDrive(info.kind, d, hiddenView != 0) || !DrivePresent(info)) continue;
        tString text;
        if (DriveFormatted(info)) {
            tString name;
            (void)drives.GetDriveName(d, name);
            text = DriveEntryText(name, info, "  ", language);
        } else {
            text = Text(kNotFormatted);
        }
        list->AddItem(text, 1);
        driveTable.push_back(d);
    }
    // The "(No drives ready)" entry has no driveTable counterpart; mHasDrives keeps the other
    // methods from treating it as a drive.
    mHasDrives = !driveTable.empty();
    if (!mHasDrives) {
        list->Clear();
        list->AddItem(Text(kNoDrives), 1);
    }
    const int32_t entries = list->itemCount;
    // A choice past the new end moves to the last entry: position 3 with two entries left becomes
    // 1.
    if (s >= entries && entries > 0) s = entries - 1;
    if (s < entries) list->SetIndex(static_cast<int16_t>(s));
    // Needs the new list index and driveTable. With no files it moves the focus to the drive list;
    // otherwise the focus goes to the table below.
    RefreshFiles();
    auto* table = Control<tTableList>(kFileTable);
    if (table != nullptr && !rowTable.empty()) Activate(kFileTable);
}

// Refills the table for the chosen drive. The selection is kept by row number, not by file, so
// after a drive change the same row of the new drive is selected, or its last row if it has fewer.
void tBrowseFilesPage::RefreshFiles()
{
    auto* table = Control<tTableList>(kFileTable);
    auto* list = Control<tChoiceBox>(kDriveList);
    if (table == nullptr || list == nullptr) return;
    int32_t r = table->selected;
    table->Clear();
    table->AddColumn(0, 0, 379, kBrowseFont, nullptr, nullptr, 0);
    table->AddColumn(0, 380, 479, kBrowseFont, nullptr, nullptr, 0);
    table->AddColumn(0, 480, 585, kBrowseFont, nullptr, nullptr, 0);
    rowTable.clear();
    if (mHasDrives && list->index >= 0 && static_cast<size_t>(list->index) < driveTable.size()) {
        const int16_t c = driveTable[static_cast<size_t>(list->index)];
        FillFileTable(*table, c, rowTable, language);
    }
    const int32_t rows = static_cast<int32_t>(rowTable.size());
    editMode = 1;
    if (rows == 0) {
        // The three columns give way to one of full width for the message. rowTable stays empty,
        // so OnEditChoice and the WAYPOINT count ignore this row.
        table->Clear();
        table->AddColumn(0, 0, 585, kBrowseFont, nullptr, nullptr, 0);
        table->AddTextCell(0, Text(kNoFiles), 1);
        Activate(kDriveList);
    }
    if (r >= rows && rows > 0) r = rows - 1;
    if (r < rows && r >= 0) table->SetSelection(r, 0);
}

// The catalogue covers all drives, so each entry is tested against drive. What goes into rows is
// the catalogue index, not the table row: if entries 2 and 5 belong to the drive, rows becomes {2,
// 5}. It is appended to and its full size returned, so the caller passes it empty.
int32_t FillFileTable(tTableList& table, int16_t drive, std::vector<int16_t>& rows, int32_t language)
{
    tDriveManagerClient drives;
    int16_t m = 0;
    if (drives.GetCatalogFileCount(m) != kDriveOk) m = 0;
    tDriveInfo info;
    (void)drives.GetDriveInfo(drive, info);
    rows.reserve(static_cast<size_t>(info.fileCount > 0 ? info.fileCount : 0));
    const int32_t dateStyle = LoadDateTimeFormat().dateFormat;
    tString units[3];
    ByteSizeUnits(language, units);
    tCatalogFile file;
    for (int16_t i = 0; i < m; ++i) {
        // A skipped entry adds neither cells nor a rows element, which keeps table row and rows
        // position equal.
        if (drives.GetCatalogFile(i, file) != kDriveOk || file.drive != drive || file.fileId < 0) continue;
        // A host folder names its files by host path: the last part is shown.
        const int32_t slash = file.name.FindLast('/');
        table.AddTextCell(0, slash >= 0 ? file.name.Mid(slash + 1, file.name.Length() - 1) : file.name, 1);
        table.AddTextCell(1, FormatByteSize(static_cast<uint64_t>(file.length < 0 ? 0 : file.length), units[0],
                                            units[1], units[2]), 1);
        table.AddTextCell(2, FileDateText(file.time, language, dateStyle), 1);
        rows.push_back(i);
    }
    return static_cast<int32_t>(rows.size());
}

void tBrowseFilesPage::OnEditChoice(int16_t index)
{
    if (index == kFileTable) {
        auto* table = Control<tTableList>(kFileTable);
        if (table == nullptr || rowTable.empty()) return;
        const int32_t row = table->selected;
        if (row < 0 || static_cast<size_t>(row) >= rowTable.size()) return;
        auto page = tSharedRef<tFileDetailsPage>::New(tSharedRef<tWindow>(this), rowTable[static_cast<size_t>(row)]);
        if (page != nullptr) (void)OpenChildWindow(tSharedRef<tWindow>(page));
        return;
    }
    auto* list = Control<tChoiceBox>(kDriveList);
    if (index != kDriveList || !mHasDrives || list == nullptr) return;
    if (list->index < 0 || static_cast<size_t>(list->index) >= driveTable.size()) return;
    const int16_t d = driveTable[static_cast<size_t>(list->index)];
    tDriveInfo info;
    // Read again instead of remembered from the list, so the page opened follows the drive's
    // present state. A drive that is neither formatted nor present opens nothing.
    if (tDriveManagerClient().GetDriveInfo(d, info) != kDriveOk) return;
    tSharedRef<tWindow> child;
    if (DriveFormatted(info)) {
        child = tSharedRef<tWindow>(tSharedRef<tDriveInfoPage>::New(tSharedRef<tWindow>(this), d));
    } else if (DrivePresent(info)) {
        child = tSharedRef<tWindow>(tSharedRef<tFormatCardPrompt>::New(tSharedRef<tWindow>(this), d));
    }
    if (child != nullptr) (void)OpenChildWindow(child);
}

// On the first table row a press moves the focus to the drive list, and the release is swallowed
// there too. On other rows the key goes to the base class.
void tBrowseFilesPage::OnUpKey(uint8_t pressed)
{
    // The arrow and exit keys each restart the WAYPOINT count, so the five releases must come
    // without one of them in between.
    waypointCount = 0;
    auto* table = Control<tTableList>(kFileTable);
    if (focusIndex == kFileTable && table != nullptr && table->selected == 0) {
        if (pressed != 0) {
            Activate(kDriveList);
            RequestRepaint();
        }
        return;
    }
    if (focusIndex == kDriveList) {
        if (pressed == 0) refusedToneGiven = 0;
        return;
    }
    tWindow::OnUpKey(pressed);
}

void tBrowseFilesPage::OnDownKey(uint8_t pressed)
{
    waypointCount = 0;
    if (focusIndex == kDriveList) {
        if (pressed == 0) {
            refusedToneGiven = 0;
        } else if (!rowTable.empty()) {
            Activate(kFileTable);
            RequestRepaint();
        } else {
            (void)BeepInvalidKeyOnce();
        }
        return;
    }
    tWindow::OnDownKey(pressed);
}

// Changes the drive even while the table has the focus. The table is refilled after the key is
// handled because the list index may have moved.
void tBrowseFilesPage::OnLeftKey(uint8_t pressed)
{
    waypointCount = 0;
    if (auto* list = Control<tChoiceBox>(kDriveList)) (void)list->EditKeyLeft(pressed);
    RefreshFiles();
    RequestRepaint();
}

void tBrowseFilesPage::OnRightKey(uint8_t pressed)
{
    waypointCount = 0;
    if (auto* list = Control<tChoiceBox>(kDriveList)) (void)list->EditKeyRight(pressed);
    RefreshFiles();
    RequestRepaint();
}

void tBrowseFilesPage::OnExitKey(uint8_t pressed)
{
    waypointCount = 0;
    if (pressed == 0) Close();
}

// Advances only on a press of the next expected key. A wrong key returns to the start and is not
// itself counted as the first step. The sixth match resets the position, which keeps the array
// index within 0 to 5, and the hidden view then stays on until Fill runs again.
void tBrowseFilesPage::ZoomKey(int32_t key, uint8_t pressed)
{
    if (pressed == 0) return;
    if (kHiddenSequence[sequencePosition] != key) {
        sequencePosition = 0;
        return;
    }
    if (++sequencePosition < 6) return;
    sequencePosition = 0;
    hiddenView = 1;
    RefreshDrives();
    RequestRepaint();
}

void tBrowseFilesPage::OnZoomInKey(uint8_t pressed)
{
    ZoomKey(kZoomInCode, pressed);
}

void tBrowseFilesPage::OnZoomOutKey(uint8_t pressed)
{
    ZoomKey(kZoomOutCode, pressed);
}

void tBrowseFilesPage::OnWaypointKey(uint8_t pressed)
{
    if (pressed != 0) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    refusedToneGiven = 0;
    if (focusIndex != kFileTable || rowTable.empty()) return;
    // The fifth release brings the count to 5, which is no longer below the limit. It then goes
    // back to 0, so another send needs five more.
    if (++waypointCount < kSendTriggerReleases) return;
    waypointCount = 0;
    SendSelectedFile();
}

// Chooses the route in a fixed order: the receiver firmware name, the update-image kind, then the
// name prefixes. The bytes are loaded before the question, so a later Yes sends what was read
// here. After the reset to 0, mSendKind is set only once everything needed is in memory, so
// closing an error message sends nothing.
void tBrowseFilesPage::SendSelectedFile()
{
    auto* table = Control<tTableList>(kFileTable);
    if (table == nullptr || table->selected < 0 || static_cast<size_t>(table->selected) >= rowTable.size()) return;
    tCatalogFile file;
    tDriveManagerClient drives;
    if (drives.GetCatalogFile(rowTable[static_cast<size_t>(table->selected)], file) != kDriveOk || file.fileId < 0) {
        return;
    }
    tString lower = file.name;
    lower.ToLower();
    mSendKind = 0;
    mDownloader = tSizedByteBuffer();
    mImage = tSizedByteBuffer();
    if (lower == tString("trv12w.bin")) {
        tFileStream downloader;
        // The downloader is looked up on the same drive as the image. Its id is noted before Close
        // because ReadWholeFile opens the file again by id.
        const bool found = downloader.OpenByName(file.drive, tString("Sirfdl.bin"), false);
        const int32_t id = found ? downloader.FileId() : -1;
        const int32_t length = found ? downloader.FileLength() : 0;
        downloader.Close();
        if (length < 100) {
            (void)tMessageWindow::Show(tSharedRef<tWindow>(this), tString("Error"), tString("Sirfdl.bin not found"),
                                       kIconError, 0, 1, 0, tString(), tString(), tString(), tString(), 0);
            return;
        }
        if (!ReadWholeFile(id, mDownloader) || !ReadWholeFile(file.fileId, mImage)) {
            BeepInvalidKey();
            return;
        }
        mSendKind = 1;
        ConfirmSend(file.name, tString("the GPS receiver"));
        return;
    }
    // Tested before the name prefixes, so an update image goes to the bus even if its name matches
    // a platform.
    if (file.kind == kFileKindUpdateImage) {
        if (!ReadWholeFile(file.fileId, mImage)) {
            BeepInvalidKey();
            return;
        }
        mSendKind = 2;
        ConfirmSend(file.name, tString("the NMEA 2000 devices"));
        return;
    }
    // The type and code are kept in members because RunSend needs them after the answer. A name
    // without a match ends here without a message.
    if (!MatchSerialImage(lower, mImageType, mImageCode)) return;
    // The image must fit the frame's length field and be read in full.
    if (file.length > kSerialImageMaxLength) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), Text(kErrorTitle),
                                   tString("The file is too large to send."), kIconError, 0, 1, 0, tString(),
                                   tString(), tString(), tString(), 0);
        return;
    }
    if (!ReadWholeFile(file.fileId, mImage)) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), Text(kErrorTitle),
                                   tString("The file could not be read."), kIconError, 0, 1, 0, tString(),
                                   tString(), tString(), tString(), 0);
        return;
    }
    mSendKind = 3;
    ConfirmSend(file.name, tString("Communications Port 1"));
}

// The user reads, for example, "Send trv12w.bin to the GPS receiver?". The answer arrives in
// OnChildResult, where 1 stands for Yes.
void tBrowseFilesPage::ConfirmSend(const tString& name, const tString& target)
{
    tString text("Send ");
    text.Append(name);
    text.Append(tString(" to "));
    text.Append(target);
    text.Append(tString("?"));
    Ask(Text(kQuestionTitle), text, kYesText, kNoText, 2);
}

void tBrowseFilesPage::OnChildResult(int16_t result)
{
    const int32_t kind = mSendKind;
    // Cleared before RunSend, since the page opened there is a child too and its result must not
    // start a second send.
    mSendKind = 0;
    if (kind != 0 && result == 1) RunSend(kind);
    mDownloader = tSizedByteBuffer();
    mImage = tSizedByteBuffer();
}

void tBrowseFilesPage::RunSend(int32_t kind)
{
    if (kind == 1 || kind == 2) {
        OpenSoftwareUpdateOf(tSharedRef<tWindow>(this), kind == 1 ? eUpdateSendMode::kReceiver : eUpdateSendMode::kBus,
                             mDownloader, mImage);
        return;
    }
    std::vector<uint8_t> frame;
    // A frame that cannot be built ends the send before the port is touched.
    if (!BuildSerialImageFrame(mImage.bytes.Get(), mImage.length, mImageType, mImageCode, frame)) return;
    // The SerialServer keeps quiet on the port; the port is restarted at the
    // image rate without a receiver and the frame queued on it.
    tSerialClient().SetOutputHold(true);
    SerialPortClose(kSerialImagePort);
    (void)SerialPortStart(kSerialImagePort, kSerialImageBaud, nullptr, nullptr);
    (void)SerialPortWrite(kSerialImagePort, frame.data(), static_cast<int32_t>(frame.size()));
}

// ---- the format prompt ------------------------------------------------------------------

int32_t LoadCardLabelCounter()
{
    tMemoryStream stream;
    int32_t value = 1;
    if (tDataStorageClient().ReadRecord(kCardLabelGroup, 0, stream) == 0) {
        int32_t stored = 0;
        stream.ReadI32(stored);
        // A record too short to hold a number leaves the default of 1 in place.
        if (!stream.Failed()) value = stored;
    }
    return value;
}

void SaveCardLabelCounter(int32_t value)
{
    tMemoryStream stream;
    stream.WriteI32(value);
    tDataStorageClient store;
    if (store.WriteRecord(kCardLabelGroup, 0, stream) == 0) (void)store.CommitRecord(kCardLabelGroup, 0);
}

tString CardLabel(int32_t counter, int32_t language)
{
    tString label = LanguageText(&kCardWord, language);
    label.Append(tString(" "));
    // Only the label wraps, not the stored counter: 999 gives "Card 999", 1000 gives "Card 0" and
    // 1234 gives "Card 234".
    label.AppendInt(counter % 1000);
    return label;
}

// The prompt has no size and an empty Paint, so what the user sees is the question window that
// Fill opens.
tFormatCardPrompt::tFormatCardPrompt(const tSharedRef<tWindow>& opener, int16_t driveIndex)
    : tFilePage(opener, kFormatPromptId, tPageSize{0, 0}), drive(driveIndex)
{
}

void tFormatCardPrompt::Fill()
{
    Ask(Text(kQuestionTitle), Text(kFormatQuestion), kYesText, kNoText, 2);
}

void tFormatCardPrompt::OnChildResult(int16_t result)
{
    if (drive != -1 && result == 1) {
        const int32_t counter = LoadCardLabelCounter();
        // Advanced before formatting, so a format that fails uses up its number too.
        SaveCardLabelCounter(counter + 1);
        if (tDriveManagerClient().FormatDrive(drive, CardLabel(counter, language)) != kDriveOk && opener != nullptr) {
            // Told over Browse Files, since the prompt closes now.
            (void)tMessageWindow::Show(opener, Text(kErrorTitle), Text(kFormatError), kIconError, 0, 1, 0, tString(),
                                       tString(), tString(), tString(), 0);
        }
    }
    // Closes after either answer, as the prompt has nothing to show without its question.
    Close();
}
