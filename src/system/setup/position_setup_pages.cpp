#include "system/setup/position_setup_pages.h"

#include "foundation/time_settings.h"
#include "plotter/pages/gps_setup_pages.h"
#include "plotter/pages/loran_setup_page.h"
#include "plotter/pages/map_fix_page.h"
#include "plotter/pages/nav_page_readings.h"
#include "position/geodesy/datums.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_time.h"
#include "position/serial/serial_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kSetupFont = 12;
constexpr tLanguageText kNoText = {{""}};

// ---- Communication Ports -------------------------------------------------------------------------
constexpr tLanguageText kPortsTitle = {{"Communication Ports"}};
constexpr tLanguageText kBaudRate = {{"Baud Rate"}};
constexpr tLanguageText kBaudHelp = {{"Sets the speed at which data is sent over this communications port."}};
constexpr tLanguageText kNmeaOutput = {{"NMEA 0183 Output"}};
constexpr tLanguageText kNmeaOutputHelp = {{"Output data in the NMEA 0183 v2.0 standard format."}};
constexpr tLanguageText kNmeaInput = {{"NMEA 0183 Input"}};
constexpr tLanguageText kNmeaInputHelp = {{"Accept input data in the NMEA 0183 v2.0 standard format."}};
constexpr tLanguageText kGpsInput = {{"NMEA 0183 GPS Input"}};
constexpr tLanguageText kGpsInputHelp = {{"Accept GPS input data in the NMEA 0183 v2.0 standard format."}};
constexpr tLanguageText kMagnavoxText = {{"Magnavox DGPS"}};
constexpr tLanguageText kMagnavoxHelp = {
    {"Use a DGPS receiver accepting Magnavox (binary) DGPS commands on this communications port."}};
constexpr tLanguageText kStarlinkText = {{"Starlink DGPS"}};
constexpr tLanguageText kStarlinkHelp = {
    {"Use a DGPS receiver accepting Starlink (NMEA) DGPS commands on this communications port."}};
constexpr tLanguageText kConfigureNmeaText = {{"Configure NMEA"}};
constexpr tLanguageText kConfigureNmeaHelp = {
    {"Set the NMEA 0183 messages which are output when NMEA Output is enabled."}};
constexpr tLanguageText kConfigureDgpsText = {{"Configure DGPS"}};
constexpr tLanguageText kConfigureDgpsHelp = {
    {"Set the tuning frequency and bit rate for a connected DGPS receiver."}};
constexpr tLanguageText kPort2 = {{"Communications Port 2"}};
constexpr tLanguageText kPort1 = {{"Communications Port 1"}};

constexpr tControlRecord kPortsRecords[] = {
    {kControlListBox, 0, 0, 1, 0, 6, 0, kSetupFont, 0, 36, 64, 241, 57, &kBaudRate, &kBaudHelp},
    {kControlCheckBox, 1, 0, 2, 1, 7, 0, kSetupFont, 0, 36, 136, 241, 33, &kNmeaOutput, &kNmeaOutputHelp},
    {kControlCheckBox, 2, 1, 3, 2, 7, 0, kSetupFont, 0, 36, 180, 241, 33, &kNmeaInput, &kNmeaInputHelp},
    {kControlCheckBox, 3, 2, 4, 3, 8, 0, kSetupFont, 0, 36, 224, 241, 33, &kGpsInput, &kGpsInputHelp},
    {kControlCheckBox, 4, 3, 5, 4, 9, 0, kSetupFont, 0, 36, 268, 241, 33, &kMagnavoxText, &kMagnavoxHelp},
    {kControlCheckBox, 5, 4, 5, 8, 9, 0, kSetupFont, 0, 36, 312, 241, 33, &kStarlinkText, &kStarlinkHelp},
    {kControlListBox, 6, 6, 7, 0, 6, 0, kSetupFont, 0, 336, 64, 193, 57, &kBaudRate, &kBaudHelp},
    {kControlCheckBox, 7, 6, 8, 1, 7, 0, kSetupFont, 0, 336, 136, 201, 33, &kNmeaOutput, &kNmeaOutputHelp},
    {kControlPushButton, 8, 7, 9, 3, 8, 0, kSetupFont, 0, 312, 220, 257, 33, &kConfigureNmeaText,
     &kConfigureNmeaHelp},
    {kControlPushButton, 9, 8, 9, 4, 9, 0, kSetupFont, 0, 312, 268, 257, 33, &kConfigureDgpsText,
     &kConfigureDgpsHelp},
    {kControlTitleRecord, 10, 0, 0, 0, 0, 0, kSetupFont, 0, 0, 0, 0, 0, &kPortsTitle, nullptr},
    {kControlGroupFrame, 11, -1, -1, -1, -1, 0, kSetupFont, 0, 312, 32, 257, 145, &kPort2, nullptr},
    {kControlGroupFrame, 12, -1, -1, -1, -1, 0, kSetupFont, 0, 16, 32, 281, 349, &kPort1, nullptr},
};

// What checking a control clears (for 1, 4 and 5 only while it is shown).
struct tExclusion {
    int16_t control;
    int16_t clears[3];
};
constexpr tExclusion kExclusions[] = {
    {tCommPortsPage::kOutput1, {tCommPortsPage::kOutput2, tCommPortsPage::kMagnavox, -1}},
    {tCommPortsPage::kInput1, {tCommPortsPage::kMagnavox, tCommPortsPage::kStarlink, -1}},
    {tCommPortsPage::kMagnavox, {tCommPortsPage::kInput1, tCommPortsPage::kOutput1, tCommPortsPage::kStarlink}},
    {tCommPortsPage::kStarlink, {tCommPortsPage::kInput1, tCommPortsPage::kMagnavox, -1}},
    {tCommPortsPage::kOutput2, {tCommPortsPage::kOutput1, -1, -1}},
};

// ---- Coordinate System and Map Datum -------------------------------------------------------------
constexpr tLanguageText kCoordinateSystem = {{"Coordinate System"}};
constexpr tLanguageText kCoordinateHelp = {{"Select the primary coordinate system to use."}};
constexpr tLanguageText kCoordinateSystem2 = {{"Coordinate System 2"}};
constexpr tLanguageText kCoordinate2Help = {
    {"Select the coordinate system to use for the second position window."}};
constexpr tLanguageText kSetupMapFix = {{"Setup Map Fix"}};
constexpr tLanguageText kSetupMapFixHelp = {
    {"Set the map scale and reference point for the map fix coordinate system."}};
constexpr tLanguageText kSetupLoran = {{"Setup Loran TD"}};
constexpr tLanguageText kSetupLoranHelp = {
    {"Set the Loran chain and secondary stations to be used for the Loran TD coordinate system."}};
constexpr tLanguageText kNotice = {{"Notice"}};
constexpr tLanguageText kDatumChanged = {{"The datum has been changed to match the new coordinate system."}};
constexpr tLanguageText kFormatNames[kFormatCount] = {
    {{"Degrees"}},        {{"Degrees/Minutes"}}, {{"Deg/Min/Sec"}},      {{"UTM"}},
    {{"MGRS (Standard)"}}, {{"MGRS (Std.+10)"}},  {{"Map Fix"}},          {{"Loran TD"}},
    {{"British Grid"}},   {{"Irish Grid"}},      {{"Finnish Grid"}},     {{"German Grid"}},
    {{"New Zealand Grid"}}, {{"Swedish Grid"}},  {{"Swiss Grid"}},       {{"Taiwan Grid"}},
    {{"Greek Grid"}},     {{"Mercator Meter"}},
};
constexpr int8_t kPreviewFont = 29;
constexpr int32_t kPreviewLength = 32;

constexpr tControlRecord kCoordinateRecords[] = {
    {kControlScrollList, 0, 0, 2, 0, 1, 0, kSetupFont, 0, 24, 32, 289, 281, &kCoordinateSystem, &kCoordinateHelp},
    {kControlScrollList, 1, 1, 3, 0, 1, 0, kSetupFont, 0, 336, 32, 289, 281, &kCoordinateSystem2, &kCoordinate2Help},
    {kControlPushButton, 2, 0, 2, 2, 3, 0, kSetupFont, 0, 16, 424, 297, 33, &kSetupMapFix, &kSetupMapFixHelp},
    {kControlPushButton, 3, 1, 3, 2, 3, 0, kSetupFont, 0, 328, 424, 297, 33, &kSetupLoran, &kSetupLoranHelp},
    {kControlTitleRecord, 4, 0, 0, 0, 0, 0, kSetupFont, 0, 0, 0, 0, 0, &kNoText, nullptr},
    {kControlStaticText, 5, -1, -1, -1, -1, 0, kSetupFont, 0, 32, 376, 273, 25, &kNoText, nullptr},
    {kControlStaticText, 6, -1, -1, -1, -1, 0, kSetupFont, 0, 32, 352, 273, 25, &kNoText, nullptr},
    {kControlStaticText, 7, -1, -1, -1, -1, 0, kSetupFont, 0, 32, 328, 273, 25, &kNoText, nullptr},
    {kControlStaticText, 8, -1, -1, -1, -1, 0, kSetupFont, 0, 344, 328, 273, 25, &kNoText, nullptr},
    {kControlStaticText, 9, -1, -1, -1, -1, 0, kSetupFont, 0, 344, 352, 273, 25, &kNoText, nullptr},
    {kControlStaticText, 10, -1, -1, -1, -1, 0, kSetupFont, 0, 344, 376, 273, 25, &kNoText, nullptr},
};
// The preview labels of each list, first line first.
constexpr int16_t kPreviewLabels[2][3] = {{7, 6, 5}, {8, 9, 10}};

constexpr tLanguageText kMapDatumTitle = {{"Map Datum"}};
constexpr tControlRecord kDatumRecords[] = {
    {kControlScrollList, 0, 0, 0, 0, 0, 1, kSetupFont, 0, 16, 32, 608, 432, &kNoText, nullptr},
    {kControlTitleRecord, 1, 0, 0, 0, 0, 0, kSetupFont, 0, 0, 0, 0, 0, &kMapDatumTitle, nullptr},
};
constexpr int32_t kCoordinateGroup = kCoordinateSettingsGroup;

// ---- Daylight Saving -----------------------------------------------------------------------------
constexpr tLanguageText kDaylightTitle = {{"Daylight Saving Configuration"}};
constexpr tLanguageText kCountry = {{"Country"}};
constexpr tLanguageText kEndingRule = {{"Ending Rule"}};
constexpr tLanguageText kBeginningRule = {{"Beginning Rule"}};
constexpr tLanguageText kThe = {{"The"}};
constexpr tLanguageText kIn = {{"in"}};
constexpr tLanguageText kLabel = {{"Label"}};
constexpr const char* kDayTypeNames[7] = {"first", "second", "third", "fourth", "fifth", "last", "date"};
constexpr const char* kWeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
constexpr int32_t kDayTypeDate = 6;
constexpr uint16_t kUserRuleHour = 2;

constexpr tControlRecord kDaylightRecords[] = {
    {kControlListBox, 0, 0, 1, 0, 0, 0, kSetupFont, 0, 28, 44, 313, 53, &kCountry, nullptr},
    {kControlListBox, 1, 0, 5, 1, 2, 0, kSetupFont, 0, 72, 168, 113, 53, &kNoText, nullptr},
    {kControlListBox, 2, 0, 6, 1, 3, 0, kSetupFont, 0, 204, 168, 149, 53, &kNoText, nullptr},
    {kControlListBox, 3, 3, 7, 2, 4, 0, kSetupFont, 0, 392, 168, 161, 53, &kNoText, nullptr},
    {kControlGroupFrame, 4, -1, -1, -1, -1, 0, kSetupFont, 0, 12, 260, 617, 113, &kEndingRule, nullptr},
    {kControlListBox, 5, 1, 5, 5, 6, 0, kSetupFont, 0, 76, 296, 113, 53, &kNoText, nullptr},
    {kControlListBox, 6, 2, 6, 5, 7, 0, kSetupFont, 0, 208, 296, 145, 53, &kNoText, nullptr},
    {kControlListBox, 7, 3, 7, 6, 8, 0, kSetupFont, 0, 396, 296, 157, 53, &kNoText, nullptr},
    {kControlTitleRecord, 8, 0, 0, 0, 0, 0, kSetupFont, 0, 0, 0, 0, 0, &kDaylightTitle, nullptr},
    {kControlGroupFrame, 9, -1, -1, -1, -1, 0, kSetupFont, 0, 12, 128, 617, 113, &kBeginningRule, nullptr},
    {kControlStaticText, 10, -1, -1, -1, -1, 0, kSetupFont, 0, 24, 196, 45, 25, &kThe, nullptr},
    {kControlStaticText, 11, -1, -1, -1, -1, 0, kSetupFont, 0, 364, 196, 25, 21, &kIn, nullptr},
    {kControlStaticText, 12, -1, -1, -1, -1, 0, kSetupFont, 0, 28, 328, 41, 25, &kThe, nullptr},
    {kControlStaticText, 13, -1, -1, -1, -1, 0, kSetupFont, 0, 364, 324, 29, 21, &kIn, nullptr},
    {kControlStaticText, 14, -1, -1, -1, -1, 0, kSetupFont, 0, 20, 176, 597, 33, &kLabel, nullptr},
    {kControlStaticText, 15, -1, -1, -1, -1, 0, kSetupFont, 0, 20, 308, 597, 29, &kLabel, nullptr},
};
constexpr int16_t kRuleLists[6] = {1, 2, 3, 5, 6, 7};
constexpr int16_t kRuleWords[4] = {10, 11, 12, 13};

// The ordinal ending of a day of the month.
const char* DaySuffix(int32_t day)
{
    const int32_t tens = (day / 10) % 10;
    if (tens == 1) return "th";  // the 11th, 12th and 13th
    switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

void SetShown(tControl* control, bool on)
{
    if (control != nullptr) control->visible = on ? 1 : 0;
}

}  // namespace

// ---- Communication Ports -------------------------------------------------------------------------

tCommPortsPage::tCommPortsPage(const tPageArgs& args) : tSetupPage(args, tPageSize{588, 397}, 1) {}

void tCommPortsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kPortsRecords));
    // A label too wide for its box steps down to a smaller font; the boxes
    // shown stand in columns, so they all take the smallest font any of
    // them needed, and the columns read in one size.
    ShareSmallestFont({ControlAt(kOutput1), ControlAt(kInput1), ControlAt(kGpsInput1), ControlAt(kOutput2)});
}

void tCommPortsPage::Fill()
{
    tSerialClient().LoadPortSettings(mSettings);
    if (auto* list = Control<tListBox>(kBaud1)) {
        list->Clear();
        for (const char* rate : kSerialBaudRateTexts) list->AddItem(tString(rate));
        list->SetSelection(mSettings.port1BaudIndex);
    }
    SetChecked(ControlAt(kOutput1), mSettings.port1NmeaOutput);
    SetChecked(ControlAt(kInput1), mSettings.port1NmeaInput);
    SetChecked(ControlAt(kGpsInput1), mSettings.port1GpsInput);
    SetChecked(ControlAt(kMagnavox), mSettings.port1MagnavoxDgps);
    SetChecked(ControlAt(kStarlink), mSettings.port1StarlinkDgps);
    for (int16_t hidden : {kMagnavox, kStarlink, kConfigureDgps}) {
        if (tControl* c = ControlAt(hidden)) c->visible = 0;
    }
    // The window ends where the DGPS boxes began; the port 1 frame ends with
    // the Configure NMEA button.
    if (const tControl* magnavox = ControlAt(kMagnavox)) {
        bottom = magnavox->top;
        height = static_cast<int16_t>(bottom - y + 1);
    }
    tControl* frame = ControlAt(kPort1Frame);
    const tControl* button = ControlAt(kConfigureNmea);
    if (frame != nullptr && button != nullptr) frame->SetBounds({frame->left, frame->top}, {frame->right, button->bottom});
    if (auto* list = Control<tListBox>(kBaud2)) {
        list->Clear();
        for (const char* rate : kSerialBaudRateTexts) list->AddItem(tString(rate));
        list->SetSelection(mSettings.port2BaudIndex);
    }
    SetChecked(ControlAt(kOutput2), mSettings.port2NmeaOutput);
    focusIndex = kBaud1;
    if (auto* first = ControlAt(kBaud1); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
}

void tCommPortsPage::OnControlChanged(int16_t index)
{
    for (const tExclusion& rule : kExclusions) {
        if (rule.control != index) continue;
        const tControl* control = ControlAt(index);
        if (control == nullptr || !Checked(control) || control->visible == 0) break;
        for (int16_t cleared : rule.clears) {
            if (cleared >= 0) SetChecked(ControlAt(cleared), false);
        }
    }
    if (const auto* list = Control<tListBox>(kBaud1)) mSettings.port1BaudIndex = list->GetSelection();
    mSettings.port1NmeaOutput = Checked(ControlAt(kOutput1));
    mSettings.port1NmeaInput = Checked(ControlAt(kInput1));
    mSettings.port1GpsInput = Checked(ControlAt(kGpsInput1));
    mSettings.port1MagnavoxDgps = Checked(ControlAt(kMagnavox));
    mSettings.port1StarlinkDgps = Checked(ControlAt(kStarlink));
    if (const auto* list = Control<tListBox>(kBaud2)) mSettings.port2BaudIndex = list->GetSelection();
    mSettings.port2NmeaOutput = Checked(ControlAt(kOutput2));
    tSerialClient().SavePortSettings(mSettings);
}

void tCommPortsPage::OnControlClicked(int16_t index)
{
    if (index == kConfigureNmea) OpenNmeaOutputPage(tSharedRef<tWindow>(this));
}

void tCommPortsPage::Close()
{
    tSetupPage::Close();
    SonarSetupCommit(kSerialPortSettingsGroup, 0);
}

// ---- Coordinate System ---------------------------------------------------------------------------

tCoordinateSystemPage::tCoordinateSystemPage(const tPageArgs& args) : tSetupPage(args, tPageSize{640, 480}, 1)
{
    for (tPositionFormatContext& context : mContexts) {
        context.format = -1;
        context.mapFixReferenceY = 1073741824;
        context.mapFixReferenceX = 39940651;
    }
}

int32_t tCoordinateSystemPage::GridDatum(int32_t format)
{
    int32_t row = 0;
    if (!GridIndexFromFormat(format, row)) return -1;
    return kGridDefinitions[row].datum;
}

tPositionFormatContext tCoordinateSystemPage::ListContext(const tCoordinateSettings& settings, int32_t format,
                                                          int32_t unitValue, int32_t language)
{
    tPositionFormatContext context = MakePositionFormatContext(settings, unitValue, language);
    context.format = format;
    int32_t row = 0;
    context.gridRow = GridIndexFromFormat(format, row) ? row : 0;
    return context;
}

void tCoordinateSystemPage::PreviewLines(const tPositionFormatContext& context, const tLatLon& position, tString lines[3])
{
    bool north = false;
    (void)FormatPosition(context, position, lines[0], lines[1], lines[2], north, ' ', kFormatOfContext);
    for (int32_t k = 0; k < 3; ++k) {
        if (lines[k].Length() > kPreviewLength) lines[k] = lines[k].Mid(0, kPreviewLength - 1);
    }
}

void tCoordinateSystemPage::SetUp()
{
    BuildFrom(MakePageDefinition(kCoordinateRecords));
}

void tCoordinateSystemPage::Fill()
{
    for (tPositionFormatContext& context : mContexts) context.language = language;
    for (const auto& labels : kPreviewLabels) {
        for (int16_t label : labels) {
            if (tControl* c = ControlAt(label)) c->SetFont(kPreviewFont);
        }
    }
    for (int16_t list : {kFirstList, kSecondList}) {
        if (auto* l = Control<tScrollList>(list)) l->SetRowFont(kSetupFont);
    }
    Reload();
    focusIndex = kFirstList;
    if (auto* first = ControlAt(kFirstList); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
}

void tCoordinateSystemPage::Update()
{
    if (editMode == 0) Reload();
}

void tCoordinateSystemPage::Reload()
{
    mSettings = LoadCoordinateSettings();
    const tUnitSettings units = LoadUnitSettings();
    const int32_t formats[2] = {SecondSystemPage() ? mSettings.secondFormat : mSettings.format,
                                mSettings.secondFormat};
    for (int32_t i = 0; i < 2; ++i) {
        if (auto* list = Control<tScrollList>(i)) {
            list->Clear();
            for (const tLanguageText& name : kFormatNames) list->AddItem(Text(name), 1, 0);
            list->SetSelection(formats[i], 1);
        }
        mContexts[i] = ListContext(mSettings, formats[i], units.units[4], language);
    }
    Refresh();
}

void tCoordinateSystemPage::Refresh()
{
    const tLatLon position = ReadNavPageReadings().position;
    for (int32_t i = 0; i < 2; ++i) {
        tString lines[3];
        PreviewLines(mContexts[i], position, lines);
        for (int32_t k = 0; k < 3; ++k) {
            if (tControl* label = ControlAt(kPreviewLabels[i][k])) label->SetLabel(lines[k]);
        }
    }
}

void tCoordinateSystemPage::OnControlChanged(int16_t index)
{
    const auto* first = Control<tScrollList>(kFirstList);
    const auto* second = Control<tScrollList>(kSecondList);
    int32_t row = 0;
    if (first != nullptr) {
        const int32_t chosen = first->selected;
        if (SecondSystemPage()) {
            mSettings.secondFormat = chosen;
        } else {
            mSettings.format = chosen;
        }
        mContexts[0].format = chosen;
        mContexts[0].gridRow = GridIndexFromFormat(chosen, row) ? row : 0;
    }
    if (second != nullptr && (!SecondSystemPage() || index == kSecondList)) mSettings.secondFormat = second->selected;
    mContexts[1].format = mSettings.secondFormat;
    mContexts[1].gridRow = GridIndexFromFormat(mSettings.secondFormat, row) ? row : 0;
    (void)SaveCoordinateSettings(mSettings);
    Refresh();
    if (index == kFirstList) mFirstActivated = true;
}

void tCoordinateSystemPage::OnControlClicked(int16_t index)
{
    if (index == kMapFix) OpenMapFixPage(tSharedRef<tWindow>(this));
    if (index == kLoranTd) OpenLoranSetupPage(tSharedRef<tWindow>(this));
}

void tCoordinateSystemPage::Close()
{
    tSetupPage::Close();
    const int32_t datum = GridDatum(mSettings.format);
    if (mFirstActivated && datum >= 0 && datum != mSettings.datum) {
        mSettings.datum = datum;
        (void)SaveCoordinateSettings(mSettings);
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), Text(kNotice), Text(kDatumChanged), kIconNotice, 5000,
                                   0, 0, tString(), tString(), tString(), tString(), 0);
    }
    mFirstActivated = false;
    SonarSetupCommit(kCoordinateGroup, 0);
    SonarSetupApplyDisplay();
}

// ---- Map Datum -----------------------------------------------------------------------------------

tMapDatumPage::tMapDatumPage(const tPageArgs& args) : tSetupPage(args, tPageSize{640, 480}, 1) {}

void tMapDatumPage::SetUp()
{
    BuildFrom(MakePageDefinition(kDatumRecords));
}

void tMapDatumPage::Fill()
{
    auto* list = Control<tScrollList>(0);
    if (list == nullptr) return;
    list->SetRowFont(kSetupFont);
    mSettings = LoadCoordinateSettings();
    list->Clear();
    for (const tDatum& datum : kDatums) list->AddItem(tString(datum.name), 1, 0);
    list->SetSelection(mSettings.datum, 1);
    focusIndex = 0;
    list->focused = 1;
}

void tMapDatumPage::Close()
{
    tSetupPage::Close();
    if (const auto* list = Control<tScrollList>(0)) mSettings.datum = list->selected;
    (void)SaveCoordinateSettings(mSettings);
    SonarSetupCommit(kCoordinateGroup, 0);
    SonarSetupApplyDisplay();
}

// ---- Daylight Saving -----------------------------------------------------------------------------

tDaylightSavingPage::tDaylightSavingPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, tPageId{1, 2061}, tScreenPoint{0, 0}, tPageSize{640, 425}, 1)
{
}

tString tDaylightSavingPage::RuleSentence(const tDstRule& rule, bool ending, int32_t language)
{
    const int32_t type = ending ? rule.endOccurrence : rule.startOccurrence;
    const int32_t weekday = ending ? rule.endWeekday : rule.startWeekday;
    const int32_t day = ending ? rule.endDay : rule.startDay;
    const int32_t month = ending ? rule.endMonth : rule.startMonth;
    const tString monthName(month >= 1 && month <= 12 ? MonthName(language, month) : "");
    tString text;
    if (type == kDayTypeDate) {
        text = monthName.Concat(tString(" ")).Concat(tString(day)).Concat(tString(DaySuffix(day)));
    } else {
        text = tString("The ")
                   .Concat(tString(type >= 0 && type < 7 ? kDayTypeNames[type] : ""))
                   .Concat(tString(" "))
                   .Concat(tString(weekday >= 0 && weekday < 7 ? kWeekdayNames[weekday] : ""))
                   .Concat(tString(" in "))
                   .Concat(monthName);
        if (day > 1) {
            text = text.Concat(tString(" on or after the ")).Concat(tString(day)).Concat(tString(DaySuffix(day)));
        }
    }
    return text.Concat(tString(" at ")).Concat(tString(static_cast<int32_t>(rule.hour))).Concat(tString(" AM"));
}

void tDaylightSavingPage::SetUp()
{
    mControls.Build(*this, kCount, MakePageDefinition(kDaylightRecords));
}

void tDaylightSavingPage::Fill()
{
    tTimeSettings stored;
    const bool found = LoadTimeSettings(stored);
    mRegion = found ? stored.dstRegion : 0;
    mRule = stored.customRule;
    if (auto* country = dynamic_cast<tListBox*>(ControlAt(kCountry))) {
        country->Clear();
        country->AddItem(tString("DST Off"));
        country->AddItem(tString("User Config"));
        for (const tDaylightSavingRegion& region : kDaylightSavingRegions) country->AddItem(tString(region.name));
        country->SetSelection(RowOfCode(mRegion));
    }
    if (mRegion >= 0 && mRegion < kDaylightSavingRegionCount) mRule = kDaylightSavingRegions[mRegion].rule;
    for (int32_t side = 0; side < 2; ++side) {
        if (auto* type = dynamic_cast<tListBox*>(ControlAt(kRuleLists[side * 3]))) {
            type->Clear();
            for (const char* name : kDayTypeNames) type->AddItem(tString(name));
        }
        if (auto* weekday = dynamic_cast<tListBox*>(ControlAt(kRuleLists[side * 3 + 1]))) {
            weekday->Clear();
            for (const char* name : kWeekdayNames) weekday->AddItem(tString(name));
        }
        if (auto* month = dynamic_cast<tListBox*>(ControlAt(kRuleLists[side * 3 + 2]))) {
            month->Clear();
            for (int32_t m = 1; m <= 12; ++m) month->AddItem(tString(MonthName(language, m)));
        }
    }
    focusIndex = kCountry;
    if (auto* first = ControlAt(kCountry); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
    OnControlChanged(kCountry);
}

void tDaylightSavingPage::OnControlChanged(int16_t index)
{
    auto list = [this](int16_t i) { return dynamic_cast<tListBox*>(ControlAt(i)); };
    if (auto* country = list(kCountry)) mRegion = CodeOfRow(country->GetSelection());
    if (index != kCountry) {
        if (mRegion != kDstRegionCustom) return;
        const auto row = [&](int16_t i) { return list(i) != nullptr ? list(i)->GetSelection() : 0; };
        mRule.startOccurrence = row(kBeginType);
        mRule.startWeekday = row(kBeginWeekday);
        mRule.startMonth = static_cast<int16_t>(row(kBeginMonth) + 1);
        mRule.endOccurrence = row(kEndType);
        mRule.endWeekday = row(kEndWeekday);
        mRule.endMonth = static_cast<int16_t>(row(kEndMonth) + 1);
        mRule.hour = kUserRuleHour;
        return;
    }
    const bool region = mRegion >= 0 && mRegion < kDaylightSavingRegionCount;
    SetShown(ControlAt(kBeginText), region);
    SetShown(ControlAt(kEndText), region);
    if (region) {
        mRule = kDaylightSavingRegions[mRegion].rule;
        if (tControl* label = ControlAt(kBeginText)) label->SetLabel(RuleSentence(mRule, false, language));
        if (tControl* label = ControlAt(kEndText)) label->SetLabel(RuleSentence(mRule, true, language));
    }
    const bool user = mRegion == kDstRegionCustom;
    for (int16_t i : kRuleLists) SetShown(ControlAt(i), user);
    for (int16_t i : kRuleWords) SetShown(ControlAt(i), user);
    if (!user) return;
    const int32_t rows[6] = {mRule.startOccurrence == kDayTypeDate ? 0 : mRule.startOccurrence, mRule.startWeekday,
                             mRule.startMonth - 1, mRule.endOccurrence == kDayTypeDate ? 0 : mRule.endOccurrence,
                             mRule.endWeekday, mRule.endMonth - 1};
    for (int32_t i = 0; i < 6; ++i) {
        if (auto* l = list(kRuleLists[i])) l->SetSelection(rows[i]);
    }
}

void tDaylightSavingPage::Close()
{
    tTimeSettings settings;
    settings.dstRegion = mRegion;
    settings.customRule = mRule;
    (void)SaveTimeSettings(settings);
    tGpsClient().RecomputeTime();
    SonarSetupCommit(kTimeSettingsGroup, 0);
    SonarSetupApplyDisplay();
    tWindow::Close();
}

void OpenDaylightSavingPage(const tSharedRef<tWindow>& opener)
{
    if (!opener) return;
    auto page = tSharedRef<tDaylightSavingPage>::New(opener);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}
