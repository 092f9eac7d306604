/*
 * Shows a drive's size, free space and label, lets the user rename or format it, displays the fill
 * level of the user-data store, and reports a card of unknown format. The first two pages build
 * controls from record tables and fill them from the storage clients. The pop-up works out its own
 * frame from the wrapped message and draws the text itself. Formatting spans two calls: the click
 * records a pending question and asks it, and the answer arrives later in OnChildResult, which
 * does the work.
 */
#include "system/pages/drive_info_page.h"

#include "foundation/math_util.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "storage/flash_client.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int8_t kInfoFont = 12;
constexpr tPageId kDriveInfoId{1, 10};

constexpr tLanguageText kDriveLabel = {{"Drive Label"}};
constexpr tLanguageText kDriveLabelHelp = {{"Enter a name label for this MMC card."}};
constexpr tLanguageText kFormatButton = {{"Format"}};
constexpr tLanguageText kFormatHelp = {{"Format this MMC card."}};
constexpr tLanguageText kFreeSpace = {{"Free Space:"}};
// Stands in both size fields until Update finds a formatted drive and puts in real figures.
constexpr tLanguageText kPlaceholder = {{"256.3 MB"}};
constexpr tLanguageText kTotalSize = {{"Total Size:"}};
constexpr tLanguageText kNotReady = {{"Not Ready"}};
constexpr tLanguageText kNotFormattedText = {{"Not Formatted"}};
constexpr tLanguageText kInfoTitle = {{"Drive Information"}};
constexpr tLanguageText kWarning = {{"Warning"}};
constexpr tLanguageText kEraseWarning = {{"This will erase all data on the MMC card. Are you sure you wish to continue?"}};
constexpr tLanguageText kYesAnswer = {{"Yes"}};
constexpr tLanguageText kNoAnswer = {{"No"}};
constexpr tLanguageText kErrorTitleText = {{"Error"}};
constexpr tLanguageText kNameNotLegal = {{"The device name you entered is not legal.\nCertain punctuation marks are not "
                                          "allowed."}};
constexpr tLanguageText kWriteProtected = {{"Card is write protected. Format cannot continue."}};
constexpr tLanguageText kFormatFailed = {{"Error formatting card"}};

using I = tDriveInfoPage;
// The state text covers y 128 to 152 and so overlaps the total row (112 to 136) and the free row
// (starting at 152). Update therefore shows either the state or the four size controls, not both.
constexpr tControlRecord kInfoRecords[] = {
    {kControlNameField, I::kLabel, 0, 1, 0, 0, 0, kInfoFont, 0, 15, 32, 329, 57, &kDriveLabel, &kDriveLabelHelp},
    {kControlPushButton, I::kFormat, 0, 1, 1, 1, 0, kInfoFont, 0, 15, 192, 105, 33, &kFormatButton, &kFormatHelp},
    {kControlStaticText, I::kFreeCaption, -1, -1, -1, -1, 0, kInfoFont, 0, 15, 152, 193, 25, &kFreeSpace, nullptr},
    {kControlStaticText, I::kFree, -1, -1, -1, -1, 0, kInfoFont, 0, 223, 152, 129, 25, &kPlaceholder, nullptr},
    {kControlStaticText, I::kTotalCaption, -1, -1, -1, -1, 0, kInfoFont, 0, 15, 112, 185, 25, &kTotalSize, nullptr},
    {kControlStaticText, I::kTotal, -1, -1, -1, -1, 0, kInfoFont, 0, 223, 112, 129, 25, &kPlaceholder, nullptr},
    {kControlStaticText, I::kState, -1, -1, -1, -1, 0, kInfoFont, 0, 15, 128, 185, 25, &kNotReady, nullptr},
    {kControlTitleRecord, I::kTitle, 0, 0, 0, 0, 0, kInfoFont, 0, 0, 0, 0, 0, &kInfoTitle, nullptr},
};

constexpr tLanguageText kStorageUsed = {{"Storage Used"}};
constexpr tLanguageText kNoTitle = {{""}};
constexpr tLanguageText kEmptyWord = {{"Empty"}};
constexpr tLanguageText kFullWord = {{"Full"}};

using S = tStorageUsedPage;
// The "Full" box ends where the bar ends: 208 + 65 and 24 + 249 both give 273. Move or resize them
// together.
constexpr tControlRecord kStorageRecords[] = {
    {kControlBar, S::kBar, -1, -1, -1, -1, 0, kInfoFont, 0, 24, 24, 249, 57, &kStorageUsed, nullptr},
    {kControlTitleRecord, S::kTitle, 0, 0, 0, 0, 0, kInfoFont, 0, 0, 0, 0, 0, &kNoTitle, nullptr},
    {kControlStaticText, S::kEmpty, -1, -1, -1, -1, 0, kInfoFont, 0, 24, 88, 57, 25, &kEmptyWord, nullptr},
    {kControlStaticText, S::kFull, -1, -1, -1, -1, 2, kInfoFont, 0, 208, 88, 65, 25, &kFullWord, nullptr},
};

constexpr int32_t kPopupFont = 12;
constexpr int32_t kPopupWrapWidth = 320;
constexpr int16_t kPopupIconSize = 43;

}  // namespace

tString FormatResultText(int32_t result, int32_t language)
{
    // An empty text tells the caller that there is nothing to show. Codes other than 0, 3 and 5
    // share the general failure message.
    if (result == 0) return tString();
    if (result == 3) return LanguageText(&kWriteProtected, language);
    if (result == 5) return LanguageText(&kNameNotLegal, language);
    return LanguageText(&kFormatFailed, language);
}

// ---- Drive Information -------------------------------------------------------------------

tDriveInfoPage::tDriveInfoPage(const tSharedRef<tWindow>& opener, int16_t driveIndex)
    : tFilePage(opener, kDriveInfoId, tPageSize{361, 249}), drive(driveIndex)
{
}

void tDriveInfoPage::SetUp()
{
    BuildFrom(MakePageDefinition(kInfoRecords));
}

void tDriveInfoPage::Update()
{
    tDriveManagerClient drives;
    tString name;
    tDriveInfo info;
    (void)drives.GetDriveName(drive, name);
    (void)drives.GetDriveInfo(drive, info);
    // While the user is editing, the field keeps the typed text; a refresh would otherwise
    // overwrite it with the stored name.
    if (auto* field = Control<tNameField>(kLabel); field != nullptr && editMode == 0) {
        field->SetLength(1, 11);
        field->SetText(name);
    }
    const bool ready = DriveFormatted(info);
    for (int16_t i : {kFreeCaption, kFree, kTotalCaption, kTotal}) {
        if (tControl* c = ControlAt(i)) c->visible = ready ? 1 : 0;
    }
    if (tControl* state = ControlAt(kState)) {
        state->visible = ready ? 0 : 1;
        // A drive that is present but has no usable format reads "Not Formatted"; without a drive
        // it reads "Not Ready". The label is set even while hidden, which does no harm because
        // visibility was settled above.
        state->SetLabel(Text(DrivePresent(info) ? kNotFormattedText : kNotReady));
    }
    // For a drive that is not ready the old figures stay in the controls, but those were hidden
    // above.
    if (ready) {
        if (tControl* total = ControlAt(kTotal)) total->SetLabel(ByteSizeText(info.totalBytes, language));
        if (tControl* free = ControlAt(kFree)) free->SetLabel(ByteSizeText(DriveFreeBytes(info), language));
    }
    RequestRepaint();
}

void tDriveInfoPage::OnControlChanged(int16_t index)
{
    // Changes reported during editing are not written to the drive; the label is stored from a
    // change that arrives with editMode at 0.
    if (index != kLabel || editMode != 0) return;
    auto* field = Control<tNameField>(kLabel);
    if (field == nullptr) return;
    // For this call 3 means an illegal name, whereas FormatResultText reads 3 as write protection
    // and 5 as an illegal name. The two sets of codes must not be mixed.
    if (tDriveManagerClient().SetDriveLabel(drive, field->GetText()) == 3) {
        ShowMessage(kErrorTitleText, Text(kNameNotLegal), kIconError);
    }
}

void tDriveInfoPage::OnControlClicked(int16_t index)
{
    if (index != kFormat) return;
    // Noted before asking, because OnChildResult gets just a number and needs to know which
    // question it belongs to.
    pendingQuestion = 1;
    Ask(Text(kWarning), Text(kEraseWarning), kYesAnswer, kNoAnswer, 2);
}

void tDriveInfoPage::OnChildResult(int16_t result)
{
    // Any result other than 1 leaves the card as it is.
    if (pendingQuestion != 1 || result != 1) return;
    auto* field = Control<tNameField>(kLabel);
    // The text now in the label field is passed along as the name for the formatted card; without
    // the field the name is empty.
    const int32_t status = tDriveManagerClient().FormatDrive(drive, field != nullptr ? field->GetText() : tString());
    const tString text = FormatResultText(status, language);
    if (!text.IsEmpty()) ShowMessage(kErrorTitleText, text, kIconError);
}

// ---- Storage Used ----------------------------------------------------------------------------

int32_t StorageUsedPercent(float fraction)
{
    // Limiting comes before scaling, so the result fits the bar's range of 0 to 100: -0.2 gives 0,
    // 1.7 gives 100, and 0.426 becomes 42.6 and rounds to 43.
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    return RoundFloat(fraction * 100.0f);
}

tStorageUsedPage::tStorageUsedPage(const tPageArgs& args) : tFilePage(args, tPageSize{297, 129}) {}

void tStorageUsedPage::SetUp()
{
    BuildFrom(MakePageDefinition(kStorageRecords));
}

void tStorageUsedPage::Fill()
{
    if (auto* bar = Control<tBarControl>(kBar)) {
        // The range is set before the value, so the percentage is placed on a 0 to 100 scale.
        bar->SetMinimum(0);
        bar->SetMaximum(100);
        bar->SetValue(StorageUsedPercent(tDataStorageClient().GetStoreUsage()));
    }
    if (auto* full = Control<tStaticText>(kFull)) full->alignment = 2;
    focusIndex = -1;
    neighbours = nullptr;
}

// ---- the unrecognised card pop-up ----------------------------------------------------------

tUnrecognizedCardPopup::tUnrecognizedCardPopup(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{30, 30}, 1)
{
}

// Replaces the provisional 30 x 30 frame from the constructor with one that fits the message.
// Paint relies on the icon and anchor positions stored here.
void tUnrecognizedCardPopup::Fill()
{
    iconSize = kPopupIconSize;
    title = LanguageText(&kErrorTitleText, language);
    message = tString("Unrecognized MMC card format");
    tString wrapped;
    tTextSize size;
    // If wrapping fails, the message stays unwrapped and the size becomes zero, so the layout
    // falls back to its smallest frame, with the height still raised to the icon's 43.
    if (WrapText(kPopupFont, message, kPopupWrapWidth, wrapped, size) != 0) size = tTextSize{};
    else message = wrapped;
    const tCardPopupLayout l = CardPopupLayout(size.width, size.height, iconSize);
    x = static_cast<int16_t>(l.left);
    y = static_cast<int16_t>(l.top);
    right = static_cast<int16_t>(l.right);
    bottom = static_cast<int16_t>(l.bottom);
    // Both edges belong to the frame, hence the 1: edges 192 and 448 give a width of 257.
    width = static_cast<int16_t>(right - x + 1);
    height = static_cast<int16_t>(bottom - y + 1);
    anchorX = static_cast<int16_t>(l.anchorX);
    anchorY = static_cast<int16_t>(l.anchorY);
    iconX = static_cast<int16_t>(l.iconX);
    iconY = static_cast<int16_t>(l.iconY);
}

tCardPopupLayout CardPopupLayout(int32_t w, int32_t h, int32_t iconSize)
{
    // Example with w = 200, h = 40 and an icon of 43: h rises to 43, left and right become 192 and
    // 448, top and bottom 214 and 285. The frame thus grows evenly around x 320, the middle of a
    // 640-pixel screen.
    if (iconSize > 0 && h < iconSize) h = iconSize;
    tCardPopupLayout l;
    l.left = 292 - w / 2;
    l.right = 348 + w / 2;
    l.top = 235 - h / 2;
    l.bottom = 264 + h / 2;
    // In the same example the text centre moves from 320 to 336 to make room for the icon; without
    // an icon it stays at 320.
    l.anchorX = (l.left + l.right) / 2 + (iconSize > 0 ? 16 : 0);
    l.anchorY = (l.top + l.bottom) / 2 + 9;
    // Puts the icon's centre left of the text with a gap of 3. For the example, 336 - 100 - 21 - 3
    // = 212, so the icon reaches 233 and the text begins at 236.
    l.iconX = l.anchorX - w / 2 - iconSize / 2 - 3;
    l.iconY = l.anchorY;
    return l;
}

void tUnrecognizedCardPopup::Paint()
{
    tWindow::Paint();
    if (!view || paintSuppressed != 0) return;
    tView& v = *view;
    // The stored position is the icon's centre, so half its size is taken off to get the corner to
    // draw from. Text below needs no such step, as its flags centre it on the anchor.
    if (iconSize > 0) v.DrawIcon(iconX - iconSize / 2, iconY - iconSize / 2, kIconError, false, false);
    v.SetFont(kPopupFont);
    v.DrawText(anchorX, anchorY, message, kTextCentreX | kTextCentreY, 0);
}
