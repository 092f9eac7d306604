/*
 * Edits the gauge style of one overlay box on a private copy and hands each change to the opener
 * at once, with no separate save step. Fill prepares the preview and lists once, then ShowSection
 * decides which controls are visible and enabled and calls RefreshControls to copy the style into
 * them. A user edit goes the other way: OnControlChanged writes the style, refreshes the controls,
 * calls HandBack and rebuilds the preview control. The box carries two positions in turn, the
 * preview's while drawing and the display page's while it is handed back, so Fill must save the
 * latter before the box is first moved. The restore button replaces the style only after its
 * question is answered.
 */
#include "dataitems/pages/gauge_setup_page.h"

#include <algorithm>
#include <utility>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/check_box.h"
#include "ui/controls/dial_gauge.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/spin_box.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kPageSize{480, 480};
// Bounds the typed minimum from below and the typed maximum from above, so values stay within
// -10000 to 10000.
constexpr int32_t kValueLimit = 10000;
constexpr int32_t kPreviewFont = 11;

constexpr tLanguageText kTitleText = {{"Gauge Setup"}};
constexpr tLanguageText kThemesPageText = {{"Themes Page"}};
constexpr tLanguageText kMinMaxPageText = {{"Min & Max Page"}};
constexpr tLanguageText kThresholdsPageText = {{"Thresholds Page"}};
constexpr tLanguageText kTextPageText = {{"Text Page"}};
constexpr tLanguageText kRestoreText = {{"Restore Defaults"}};
constexpr tLanguageText kMinValueText = {{"Min Value"}};
constexpr tLanguageText kMinAngleText = {{"Min Angle"}};
constexpr tLanguageText kMinorTickText = {{"Minor Tick"}};
constexpr tLanguageText kMaxValueText = {{"Max Value"}};
constexpr tLanguageText kMaxAngleText = {{"Max Angle"}};
constexpr tLanguageText kMajorTickText = {{"Major Tick"}};
constexpr tLanguageText kCautionText = {{"Caution:"}};
constexpr tLanguageText kDangerText = {{"Danger:"}};
constexpr tLanguageText kNumberEditText = {{"NumberEdit"}};
constexpr tLanguageText kColorSchemeText = {{"Color Scheme"}};
constexpr tLanguageText kShowBezelText = {{"Show Bezel"}};
constexpr tLanguageText kNeedleStyleText = {{"Needle Style"}};
constexpr tLanguageText kTransparentText = {{"Make Transparent"}};
constexpr tLanguageText kSliderStyleText = {{"Slider Bar Style"}};
constexpr tLanguageText kNeedleDirectionText = {{"Needle Direction"}};
constexpr tLanguageText kFillDirectionText = {{"Fill Direction"}};
constexpr tLanguageText kTransparencyText = {{"Transparency"}};
constexpr tLanguageText kCaptionText = {{"Caption"}};
constexpr tLanguageText kUnitsText = {{"Units Text"}};
constexpr tLanguageText kPlacementText = {{"Text Placement"}};
constexpr tLanguageText kPreviewText = {{"Gauge Preview"}};
constexpr tLanguageText kFrameText = {{"Frame"}};
constexpr tLanguageText kThemesText = {{"Themes"}};
constexpr tLanguageText kMinMaxText = {{"Min & Max Values"}};
constexpr tLanguageText kLowerText = {{"Lower Thresholds"}};
constexpr tLanguageText kUpperText = {{"Upper Thresholds"}};
constexpr tLanguageText kToText = {{"to"}};
constexpr tLanguageText kTextText = {{"Text"}};
constexpr tLanguageText kWarningText = {{"Warning"}};
constexpr tLanguageText kRestoreQuestion = {{"Are you sure you want to replace the current configuration with the default?"}};
constexpr tLanguageText kYesText = {{"Yes"}};
constexpr tLanguageText kNoText = {{"No"}};
// Not the text of any control here: Fill measures its height to find how much room a trim tab
// preview must give up.
constexpr tLanguageText kPortText = {{"PORT"}};

// The colour names of the scheme rows (the gauge control's five presets).
constexpr tLanguageText kColourRows[] = {{{"Black"}}, {{"Blue"}}, {{"Red"}}, {{"Green"}}, {{"White"}}};
// The row number is stored as needleKind, so the order of the rows is part of the saved style:
// "Beveled" is 2.
constexpr tLanguageText kNeedleRows[] = {{{"Triangular"}}, {{"Straight"}}, {{"Beveled"}}, {{"Big Needle"}},
                                         {{"Compass"}}};
// These rows also go into needleKind, so 2 means "Slider Bar" on a bar and "Beveled" on a dial;
// displayKind decides which list applies.
constexpr tLanguageText kSliderRows[] = {{{"Fill Bar"}}, {{"LED Bar"}}, {{"Slider Bar"}}};
// Stored in reverse as 0 or 1 for a dial.
constexpr tLanguageText kDirectionRows[] = {{{"Clockwise"}}, {{"Counter-Clockwise"}}};
// Stored in reverse as well, but with three values for a bar. That is why code reading reverse as
// a needle direction first turns anything above 1 into 0.
constexpr tLanguageText kFillRows[] = {{{"Left to Right"}}, {{"Bottom to Top"}}, {{"Top to Bottom"}}};
// The row number becomes textSide, so reordering the rows would change the meaning of styles
// already set.
constexpr tLanguageText kPlacementRows[] = {{{"Above Needle"}}, {{"Below Needle"}}, {{"Right of Needle"}},
                                            {{"Left of Needle"}}};

using P = tGaugeSetupPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kThemesPage, 0, 1, 0, 0, 0, 12, 0, 234, 36, 237, 39, &kThemesPageText, nullptr},
    {kControlPushButton, P::kMinMaxPage, 0, 2, 1, 1, 0, 12, 0, 234, 84, 237, 39, &kMinMaxPageText, nullptr},
    {kControlPushButton, P::kThresholdsPage, 1, 3, 2, 2, 0, 12, 0, 234, 132, 237, 39, &kThresholdsPageText, nullptr},
    {kControlPushButton, P::kTextPage, 2, 4, 3, 3, 0, 12, 0, 234, 180, 237, 39, &kTextPageText, nullptr},
    {kControlPushButton, P::kRestoreDefaults, 3, 7, 4, 4, 0, 12, 0, 234, 228, 237, 39, &kRestoreText, nullptr},
    {kControlNumberField, P::kMinValue, 4, 8, 5, 6, 0, 12, 0, 48, 315, 109, 57, &kMinValueText, nullptr},
    {kControlSpinBox, P::kMinAngle, 4, 9, 5, 7, 0, 12, 0, 187, 317, 109, 57, &kMinAngleText, nullptr},
    {kControlSpinBox, P::kMinorTick, 4, 10, 6, 7, 0, 12, 0, 327, 317, 109, 57, &kMinorTickText, nullptr},
    {kControlNumberField, P::kMaxValue, 5, 11, 8, 9, 0, 12, 0, 48, 387, 109, 57, &kMaxValueText, nullptr},
    {kControlSpinBox, P::kMaxAngle, 6, 12, 8, 10, 0, 12, 0, 187, 385, 109, 57, &kMaxAngleText, nullptr},
    {kControlSpinBox, P::kMajorTick, 7, 13, 9, 10, 0, 12, 0, 327, 385, 109, 57, &kMajorTickText, nullptr},
    {kControlCheckBox, P::kLowerCaution, 8, 14, 11, 12, 0, 12, 0, 94, 300, 93, 21, &kCautionText, nullptr},
    {kControlNumberField, P::kLowerCautionFrom, 9, 15, 11, 13, 0, 12, 0, 202, 292, 69, 29, &kNumberEditText, nullptr},
    {kControlNumberField, P::kLowerCautionTo, 10, 16, 12, 13, 0, 12, 0, 302, 292, 69, 29, &kNumberEditText, nullptr},
    {kControlCheckBox, P::kLowerDanger, 11, 17, 14, 15, 0, 12, 0, 94, 336, 93, 21, &kDangerText, nullptr},
    {kControlNumberField, P::kLowerDangerFrom, 12, 18, 14, 16, 0, 12, 0, 202, 328, 69, 29, &kNumberEditText, nullptr},
    {kControlNumberField, P::kLowerDangerTo, 13, 19, 15, 16, 0, 12, 0, 302, 328, 69, 29, &kNumberEditText, nullptr},
    {kControlCheckBox, P::kUpperCaution, 14, 20, 17, 18, 0, 12, 0, 94, 404, 93, 21, &kCautionText, nullptr},
    {kControlNumberField, P::kUpperCautionFrom, 15, 21, 17, 19, 0, 12, 0, 202, 396, 69, 29, &kNumberEditText, nullptr},
    {kControlNumberField, P::kUpperCautionTo, 16, 22, 18, 19, 0, 12, 0, 302, 396, 69, 29, &kNumberEditText, nullptr},
    {kControlCheckBox, P::kUpperDanger, 17, 23, 20, 21, 0, 12, 0, 94, 440, 93, 21, &kDangerText, nullptr},
    {kControlNumberField, P::kUpperDangerFrom, 18, 24, 20, 22, 0, 12, 0, 202, 432, 69, 29, &kNumberEditText, nullptr},
    {kControlNumberField, P::kUpperDangerTo, 19, 24, 21, 22, 0, 12, 0, 302, 432, 69, 29, &kNumberEditText, nullptr},
    {kControlListBox, P::kColorScheme, 20, 25, 23, 24, 0, 12, 0, 22, 299, 217, 49, &kColorSchemeText, nullptr},
    {kControlCheckBox, P::kShowBezel, 21, 26, 23, 24, 0, 12, 0, 254, 323, 201, 21, &kShowBezelText, nullptr},
    {kControlListBox, P::kNeedleStyle, 23, 27, 25, 27, 0, 12, 0, 22, 355, 217, 49, &kNeedleStyleText, nullptr},
    {kControlCheckBox, P::kMakeTransparent, 24, 28, 27, 28, 0, 12, 0, 254, 379, 205, 25, &kTransparentText, nullptr},
    {kControlListBox, P::kSliderStyle, 25, 28, 25, 26, 0, 12, 0, 22, 355, 217, 49, &kSliderStyleText, nullptr},
    {kControlListBox, P::kNeedleDirection, 27, 29, 28, 29, 0, 12, 0, 22, 411, 217, 49, &kNeedleDirectionText, nullptr},
    {kControlListBox, P::kFillDirection, 28, 31, 28, 26, 0, 12, 0, 22, 411, 217, 49, &kFillDirectionText, nullptr},
    {kControlTickSlider, P::kTransparency, 26, 31, 27, 30, 0, 12, 0, 243, 354, 217, 49, &kTransparencyText, nullptr},
    {kControlNameField, P::kCaption, 29, 33, 31, 32, 0, 12, 0, 42, 316, 157, 57, &kCaptionText, nullptr},
    {kControlNameField, P::kUnitsText, 30, 33, 31, 32, 0, 12, 0, 210, 316, 157, 57, &kUnitsText, nullptr},
    {kControlListBox, P::kTextPlacement, 31, 33, 33, 33, 0, 12, 0, 42, 388, 325, 53, &kPlacementText, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlGroupFrame, P::kPreviewFrame, -1, -1, -1, -1, 0, 12, 0, 10, 28, 219, 240, &kPreviewText, nullptr},
    {kControlGroupFrame, P::kFrame, -1, -1, -1, -1, 0, 12, 0, 18, 52, 204, 204, &kFrameText, nullptr},
    {kControlGroupFrame, P::kThemesFrame, -1, -1, -1, -1, 0, 12, 0, 10, 275, 461, 199, &kThemesText, nullptr},
    {kControlGroupFrame, P::kMinMaxFrame, -1, -1, -1, -1, 0, 12, 0, 11, 273, 461, 199, &kMinMaxText, nullptr},
    {kControlGroupFrame, P::kLowerFrame, -1, -1, -1, -1, 0, 12, 0, 10, 272, 461, 97, &kLowerText, nullptr},
    {kControlGroupFrame, P::kUpperFrame, -1, -1, -1, -1, 0, 12, 0, 10, 376, 461, 97, &kUpperText, nullptr},
    {kControlStaticText, P::kTo1, -1, -1, -1, -1, 0, 12, 0, 278, 304, 21, 17, &kToText, nullptr},
    {kControlStaticText, P::kTo2, -1, -1, -1, -1, 0, 12, 0, 278, 340, 21, 17, &kToText, nullptr},
    {kControlStaticText, P::kTo3, -1, -1, -1, -1, 0, 12, 0, 278, 408, 21, 17, &kToText, nullptr},
    {kControlStaticText, P::kTo4, -1, -1, -1, -1, 0, 12, 0, 278, 444, 21, 17, &kToText, nullptr},
    {kControlGroupFrame, P::kTextFrame, -1, -1, -1, -1, 0, 12, 0, 10, 272, 461, 201, &kTextText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The style's band n as the page numbers them (0, 1 lower; 3, 4 upper).
tGaugeZone& Band(tGaugeStyle& style, int32_t n)
{
    // The first index picks lower or upper, the second caution (1) or danger (2). Band 3 gives
    // zones[1][1] and band 1 gives zones[0][2]. Number 2 is not a band of its own: it would land
    // on zones[1][2], the same zone as band 4.
    return style.zones[n < 2 ? 0 : 1][n == 0 || n == 3 ? 1 : 2];
}

// Ties the three controls of one threshold row to the zone they edit, so that reading and writing
// the zones share one table.
struct tBandControls {
    int16_t check, from, to;
    int32_t band;
};
// Both RefreshControls and the default case of OnControlChanged walk this table; a band left out
// here would be neither shown nor stored.
constexpr tBandControls kBands[] = {
    {P::kLowerCaution, P::kLowerCautionFrom, P::kLowerCautionTo, 0},
    {P::kLowerDanger, P::kLowerDangerFrom, P::kLowerDangerTo, 1},
    {P::kUpperCaution, P::kUpperCautionFrom, P::kUpperCautionTo, 3},
    {P::kUpperDanger, P::kUpperDangerFrom, P::kUpperDangerTo, 4},
};

// Clears first, so filling a list again does not double its rows. A null list is skipped, which
// lets callers pass the result of ControlAs unchecked.
void FillList(tListBox* list, const tLanguageText* rows, int32_t count, int32_t language)
{
    if (list == nullptr) return;
    list->Clear();
    for (int32_t i = 0; i < count; ++i) list->AddItem(LanguageText(&rows[i], language));
}

// Sets the limits before the value, so the value is entered under the new range and not the one
// left from the previous refresh.
void SetNumber(tControl* c, int32_t minimum, int32_t maximum, int32_t value)
{
    if (auto* field = ControlAs<tNumberField>(c, kControlNumberField)) {
        field->SetNumberFormat(minimum, maximum, 0, true);
        field->SetInt(value);
    }
}

void SetSpin(tControl* c, int32_t minimum, int32_t maximum, int32_t value)
{
    if (auto* spin = ControlAs<tSpinBox>(c, kControlSpinBox)) {
        spin->SetRange(minimum, maximum, false);
        spin->SetValue(value);
        // The number field inside the spin box is set as well, so that the text shown agrees with
        // the value; it may be absent.
        if (spin->numberField) spin->numberField->SetInt(value);
    }
}

// Visible and enabled are separate on purpose: a control can be shown in its section yet disabled
// because the box's kind or gauge type has no use for it.
void Show(tControl* c, bool shown, bool enabled)
{
    if (c == nullptr) return;
    c->visible = shown ? 1 : 0;
    c->enabled = enabled ? 1 : 0;
}

}  // namespace

// The box is copied into mBox, so edits to the style reach the opener through mChange and not
// through the argument.
tGaugeSetupPage::tGaugeSetupPage(const tSharedRef<tWindow>& openerPage, const tOverlayItem& box,
                                 tOverlayEditEntry change)
    : tWindow(openerPage, kGaugeSetupPageId, tScreenPoint{0, 0}, kPageSize, 1), mChange(change), mBox(box)
{
}

tGaugeSetupPage::~tGaugeSetupPage() = default;

void tGaugeSetupPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// For types 2 and 3 ShowSection disables the value, angle, tick and threshold controls, the two
// buttons leading to them, and both direction lists.
bool tGaugeSetupPage::IsFullCircle() const
{
    return mBox.gaugeStyle.type == 2 || mBox.gaugeStyle.type == 3;
}

// Puts the box at the top left corner of the preview frame. It overwrites the display page
// position, so mSavedX and mSavedY must already hold that.
void tGaugeSetupPage::PlaceInPreview()
{
    const int32_t previewWidth = mPreview[2] - mPreview[0] + 1;
    mBox.x = mPreview[0];
    // Trim tabs are centred across the frame instead, with an odd remainder rounded up: a preview
    // 204 wide and a box 99 wide give an offset of (204 + 1 - 99) / 2 = 53.
    if (mBox.ref.dataId == kItemTrimTabs) mBox.x = static_cast<int16_t>(mPreview[0] + (previewWidth + 1 - mBox.width) / 2);
    mBox.y = mPreview[1];
}

// Creates the box's control anew at preview size. It is called after each style change, because
// the control is made from the style held in mBox.
void tGaugeSetupPage::MakePreviewControl()
{
    const int32_t w = mPreview[2] - mPreview[0] + 1;
    int32_t h = mPreview[3] - mPreview[1] + 1;
    // Leaves room for a line of text plus 5 pixels. With a text height of 18, a preview 204 high
    // leaves 181 for the control. mPortHeight must be measured before this runs.
    if (mBox.ref.dataId == kItemTrimTabs) h -= mPortHeight + 5;
    CreateOverlayControl(view, mBox, kPreviewFont, w, h);
}

// Swaps the saved display page position in for the call and puts the preview position back
// afterwards. Without the swap the opener would receive the box at its preview coordinates. With
// no change entry or no opener, nothing is handed over and the box ends up unchanged.
void tGaugeSetupPage::HandBack()
{
    const int16_t px = mBox.x;
    const int16_t py = mBox.y;
    mBox.x = mSavedX;
    mBox.y = mSavedY;
    if (mChange != nullptr && opener) mChange(opener, mBox);
    mBox.x = px;
    mBox.y = py;
}

void tGaugeSetupPage::Fill()
{
    // The inner frame, not the captioned one around it, bounds the preview. Its edges are
    // inclusive, hence the + 1 wherever a width or height is taken from them.
    if (tControl* frame = ControlAt(kFrame)) {
        mPreview[0] = frame->left;
        mPreview[1] = frame->top;
        mPreview[2] = frame->right;
        mPreview[3] = frame->bottom;
    }
    // Must come before MakePreviewControl, which subtracts this height for trim tabs. Other items
    // leave it at 0 and do not use it.
    if (mBox.ref.dataId == kItemTrimTabs) {
        tTextSize size;
        (void)MeasureText(OverlayFontTable[mBox.size].labelFont, LanguageText(&kPortText, language), size);
        mPortHeight = size.height;
    }
    MakePreviewControl();
    // A reverse of 2 is a fill direction with no needle counterpart, so it counts as 0, clockwise.
    mDirection = mBox.gaugeStyle.reverse > 1 ? 0 : mBox.gaugeStyle.reverse;
    mDraw.Refresh(view, language);
    RefreshOverlayItem(mBox, mDraw);
    // Taken after the refresh and before PlaceInPreview: this is the position HandBack returns for
    // as long as the page is open.
    mSavedX = mBox.x;
    mSavedY = mBox.y;
    PlaceInPreview();

    title = LanguageText(&kTitleText, language);
    title.Append(tString(": "));
    title.Append(DataItemLabelText(mBox.ref.dataId, mBox.ref.instance, language));

    // The lists are filled before ShowSection, because that ends in RefreshControls, which selects
    // rows in them.
    FillList(ControlAs<tListBox>(ControlAt(kColorScheme), kControlListBox), kColourRows, 5, language);
    FillList(ControlAs<tListBox>(ControlAt(kNeedleStyle), kControlListBox), kNeedleRows, 5, language);
    FillList(ControlAs<tListBox>(ControlAt(kSliderStyle), kControlListBox), kSliderRows, 3, language);
    FillList(ControlAs<tListBox>(ControlAt(kNeedleDirection), kControlListBox), kDirectionRows, 2, language);
    FillList(ControlAs<tListBox>(ControlAt(kFillDirection), kControlListBox), kFillRows, 3, language);
    FillList(ControlAs<tListBox>(ControlAt(kTextPlacement), kControlListBox), kPlacementRows, 4, language);
    // Only the two angle spin boxes get angle mode; the tick spin boxes keep plain numbers.
    for (int16_t i : {kMinAngle, kMaxAngle}) {
        if (auto* spin = ControlAs<tSpinBox>(ControlAt(i), kControlSpinBox)) spin->SetAngleMode(true);
    }
    ShowSection(0);
}

// Visibility follows the section, while enabling follows the display kind and gauge type. It sets
// both for the controls of all four sections, so leaving a section hides it without a separate
// step.
void tGaugeSetupPage::ShowSection(int32_t section)
{
    mSection = section;
    const bool g = mBox.displayKind == kOverlayDial;
    const bool s = mBox.displayKind == kOverlayBar;
    const bool r = !IsFullCircle();
    auto at = [this](int16_t i) { return ControlAt(i); };
    // A type 2 or 3 gauge cannot open the value and threshold sections, and only a dial can open
    // the text section.
    if (tControl* c = at(kMinMaxPage)) c->enabled = r ? 1 : 0;
    if (tControl* c = at(kThresholdsPage)) c->enabled = r ? 1 : 0;
    if (tControl* c = at(kTextPage)) c->enabled = g ? 1 : 0;

    const bool s0 = section == 0;
    Show(at(kThemesFrame), s0, g || s);
    Show(at(kColorScheme), s0, g || s);
    Show(at(kShowBezel), s0, g);
    Show(at(kMakeTransparent), s0, g);
    // The needle and slider style lists occupy the same place on the page, as do the two direction
    // lists below them. Their visibility therefore depends on the display kind too, or both of a
    // pair would show at once.
    Show(at(kNeedleStyle), s0 && g, g);
    Show(at(kNeedleDirection), s0 && g, r && g);
    Show(at(kSliderStyle), s0 && s, s);
    Show(at(kFillDirection), s0 && s, r && s);
    Show(at(kTransparency), false, false);

    const bool s1 = section == 1;
    Show(at(kMinMaxFrame), s1, r && (g || s));
    Show(at(kMinValue), s1, r && (g || s));
    Show(at(kMaxValue), s1, r && (g || s));
    // A bar has minimum and maximum values but no angles or ticks to edit, so these are shown
    // disabled for it.
    for (int16_t i : {kMinAngle, kMaxAngle, kMinorTick, kMajorTick}) Show(at(i), s1, r && g);

    const bool s2 = section == 2;
    // A bar uses only the lower check boxes and their "from" fields. The lower "to" fields and the
    // whole upper group need a dial, and stay visible but disabled for a bar.
    const bool lower = r && (g || s);
    const bool upper = r && g;
    Show(at(kLowerFrame), s2, lower);
    for (int16_t i : {kLowerCaution, kLowerDanger, kLowerCautionFrom, kLowerDangerFrom}) Show(at(i), s2, lower);
    Show(at(kUpperFrame), s2, upper);
    for (int16_t i : {kLowerCautionTo, kLowerDangerTo}) Show(at(i), s2, upper);
    // This loop and the next rely on the control numbers being consecutive, 17 to 22 and 41 to 44.
    for (int16_t i = kUpperCaution; i <= kUpperDangerTo; ++i) Show(at(i), s2, upper);
    for (int16_t i = kTo1; i <= kTo4; ++i) Show(at(i), s2, upper);

    const bool s3 = section == 3;
    for (int16_t i : {kTextFrame, kCaption, kUnitsText, kTextPlacement}) Show(at(i), s3, g);
    RefreshControls();
}

// Copies the style into the controls of all sections, hidden ones included, so that a section is
// current when it is opened. It also recomputes the limits that depend on other fields, so it must
// run after every style change.
void tGaugeSetupPage::RefreshControls()
{
    tGaugeStyle& style = mBox.gaugeStyle;
    if (view) view->SetFont(12);
    auto list = [this](int16_t i) { return ControlAs<tListBox>(ControlAt(i), kControlListBox); };
    // Only the list matching the display kind receives needleKind, since the two lists number
    // different styles and the slider list has just three rows.
    if (mBox.displayKind == kOverlayDial) {
        if (tListBox* l = list(kNeedleDirection)) l->SetSelection(mDirection);
        if (tListBox* l = list(kNeedleStyle)) l->SetSelection(style.needleKind);
    } else if (tListBox* l = list(kSliderStyle)) {
        l->SetSelection(style.needleKind);
    }
    if (tListBox* l = list(kFillDirection)) l->SetSelection(style.reverse);
    if (tListBox* l = list(kTextPlacement)) l->SetSelection(style.textSide);
    if (tListBox* l = list(kColorScheme)) l->SetSelection(style.colourPreset);
    if (auto* c = ControlAs<tCheckBox>(ControlAt(kShowBezel), kControlCheckBox)) c->checked = style.roundFace;
    if (auto* c = ControlAs<tCheckBox>(ControlAt(kMakeTransparent), kControlCheckBox)) c->checked = style.darkFace != 0;

    // Each limit is bounded by the other, one apart: with a minimum of 0 and a maximum of 100 the
    // fields accept -10000 to 99 and 1 to 10000.
    SetNumber(ControlAt(kMinValue), -kValueLimit, style.maximum - 1, style.minimum);
    SetNumber(ControlAt(kMaxValue), style.minimum + 1, kValueLimit, style.maximum);
    for (const tBandControls& b : kBands) {
        tGaugeZone& zone = Band(style, b.band);
        if (auto* c = ControlAs<tCheckBox>(ControlAt(b.check), kControlCheckBox)) c->checked = zone.enabled;
        // Thresholds are entered within the gauge's own range, so changing the minimum or maximum
        // moves these limits too.
        SetNumber(ControlAt(b.from), style.minimum, style.maximum, zone.start);
        SetNumber(ControlAt(b.to), style.minimum, style.maximum, zone.end);
    }
    // The minor step may not exceed the major one, nor the major step fall below the minor. The
    // std::max calls keep each range from turning upside down: a majorStep of 0 gives 1 to 1, and
    // a maximum below minorStep gives a single allowed value.
    SetSpin(ControlAt(kMinorTick), 1, std::max(1, style.majorStep), style.minorStep);
    SetSpin(ControlAt(kMajorTick), style.minorStep, std::max(style.minorStep, style.maximum), style.majorStep);
    SetSpin(ControlAt(kMinAngle), 0, 360, style.startAngle);
    SetSpin(ControlAt(kMaxAngle), 0, 359, style.endAngle);
    if (auto* c = ControlAs<tNameField>(ControlAt(kCaption), kControlNameField)) c->SetText(style.name);
    if (auto* c = ControlAs<tNameField>(ControlAt(kUnitsText), kControlNameField)) c->SetText(style.unit);
}

// Stores the one changed control in the style, then runs the same four steps for every control.
// The small readers below return 0 or empty text when the control is not of the expected kind.
void tGaugeSetupPage::OnControlChanged(int16_t index)
{
    tGaugeStyle& style = mBox.gaugeStyle;
    auto number = [this](int16_t i) {
        auto* f = ControlAs<tNumberField>(ControlAt(i), kControlNumberField);
        return f != nullptr ? f->GetInt() : 0;
    };
    auto spin = [this](int16_t i) {
        auto* s = ControlAs<tSpinBox>(ControlAt(i), kControlSpinBox);
        return s != nullptr ? s->GetValue() : 0;
    };
    auto row = [this](int16_t i) {
        auto* l = ControlAs<tListBox>(ControlAt(i), kControlListBox);
        return l != nullptr ? l->GetSelection() : 0;
    };
    auto checked = [this](int16_t i) {
        auto* c = ControlAs<tCheckBox>(ControlAt(i), kControlCheckBox);
        return c != nullptr ? c->checked : uint8_t{0};
    };
    auto text = [this](int16_t i) {
        auto* f = ControlAs<tNameField>(ControlAt(i), kControlNameField);
        return f != nullptr ? f->GetText() : tString();
    };
    switch (index) {
    case kMinValue:
        style.minimum = number(index);
        // Keeps the minimum strictly below the maximum, whatever the field returns: 100 entered
        // against a maximum of 100 becomes 99. The edited value gives way, not the other limit.
        if (style.minimum >= style.maximum) style.minimum = style.maximum - 1;
        break;
    case kMaxValue:
        style.maximum = number(index);
        // The mirror case: 20 entered against a minimum of 20 becomes 21.
        if (style.maximum <= style.minimum) style.maximum = style.minimum + 1;
        break;
    case kMinAngle: style.startAngle = spin(index); break;
    case kMaxAngle: style.endAngle = spin(index); break;
    // No check between the two steps is made here; the spin box ranges set by RefreshControls hold
    // them in order.
    case kMinorTick: style.minorStep = spin(index); break;
    case kMajorTick: style.majorStep = spin(index); break;
    case kColorScheme: style.colourPreset = row(index); break;
    case kShowBezel: style.roundFace = checked(index); break;
    // The check box knows only 0 and 100, while RefreshControls shows any nonzero darkFace as
    // checked. A stored 40 thus appears checked and is replaced by 0 or 100 on the first toggle.
    case kMakeTransparent: style.darkFace = checked(index) != 0 ? 100 : 0; break;
    case kNeedleDirection: {
        const int32_t r = row(index);
        // The angles are exchanged only on a real change of direction. Going from row 0 to row 1
        // with angles 225 and 135 gives 135 and 225; choosing row 1 again must leave them, or each
        // repeat would flip the dial.
        if (r != mDirection) {
            style.reverse = r;
            std::swap(style.startAngle, style.endAngle);
        }
        mDirection = r;
        break;
    }
    case kFillDirection: style.reverse = row(index); break;
    case kTransparency:
        if (auto* t = ControlAs<tTickSlider>(ControlAt(index), kControlTickSlider)) style.darkFace = t->GetValue();
        break;
    case kCaption: style.name = text(index); break;
    case kUnitsText: style.unit = text(index); break;
    case kTextPlacement: style.textSide = row(index); break;
    case kNeedleStyle:
    case kSliderStyle: style.needleKind = row(index); break;
    default:
        // Threshold controls are found by number: control 18 is the "from" field of band 3, so it
        // sets zones[1][1].start. An index that matches no row leaves the style as it was.
        for (const tBandControls& b : kBands) {
            tGaugeZone& zone = Band(style, b.band);
            if (index == b.check) zone.enabled = checked(index);
            if (index == b.from) zone.start = number(index);
            if (index == b.to) zone.end = number(index);
        }
        break;
    }
    // The fields are refreshed first so their limits fit the new style. The box is then handed
    // back, placed in the preview again, and given a new control that shows the change.
    RefreshControls();
    HandBack();
    PlaceInPreview();
    MakePreviewControl();
}

void tGaugeSetupPage::OnControlClicked(int16_t index)
{
    if (index >= kThemesPage && index <= kTextPage) {
        // The four page buttons are numbered in section order, so the difference is the section:
        // control 2 opens section 2, thresholds.
        ShowSection(index - kThemesPage);
        RequestRepaint();
        return;
    }
    // Asking changes nothing yet; the style is replaced in OnChildResult once the answer arrives.
    if (index != kRestoreDefaults) return;
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kWarningText, language),
                               LanguageText(&kRestoreQuestion, language), kNoMessageIcon, 0, 1, 2,
                               LanguageText(&kYesText, language), LanguageText(&kNoText, language), tString(),
                               tString(), 0);
}

void tGaugeSetupPage::OnChildResult(int16_t result)
{
    // Any result other than 1 leaves the style alone.
    if (result != 1) return;
    // The whole style is replaced, caption, units and thresholds included, by the template for
    // this display kind and data item.
    mBox.gaugeStyle = GaugeStyleFromTemplate(GaugeStyleForItem(mBox.displayKind, mBox.ref.dataId));
    // The remembered direction must follow the new style. If it stayed at 1 while the template has
    // 0, choosing row 1 would look like no change and be ignored.
    mDirection = mBox.gaugeStyle.reverse > 1 ? 0 : mBox.gaugeStyle.reverse;
    HandBack();
    RefreshControls();
    MakePreviewControl();
    RequestRepaint();
}

void tGaugeSetupPage::Paint()
{
    tWindow::Paint();
    if (!view) return;
    view->PushState();
    // Limits the preview to the page's own rectangle; PopState below takes the clip off again, so
    // the early return has to come before PushState.
    view->SetClipRect(ClampedRect(x, y, right, bottom));
    // The value is read at each paint, so the preview follows the live data. Trim tabs get no
    // value here and go straight to DrawOverlayItem.
    if (mBox.ref.dataId != kItemTrimTabs && mBox.control) {
        const tDataItemValue value = DataItemGetValue(mBox.ref);
        if (mBox.displayKind == kOverlayBar) {
            if (auto* bar = ControlAs<tBarControl>(mBox.control.Get(), kControlBar)) {
                // The fraction is dropped and the value held to the bar's range: 120.7 on a bar
                // from 0 to 100 is set as 100. The dial below receives its value unclamped, with
                // the fraction kept.
                bar->SetValue(std::clamp(static_cast<int32_t>(value.value), bar->minimum, bar->maximum));
            }
        } else if (mBox.displayKind == kOverlayDial) {
            if (auto* gauge = ControlAs<tGaugeControl>(mBox.control.Get(), kControlGauge)) {
                gauge->GaugeSetValue(static_cast<float>(value.value), 0);
            }
        }
    }
    // Drawn last, after the control has its new value, or the preview would show the value of the
    // previous paint.
    DrawOverlayItem(mBox, mDraw);
    view->PopState();
}
