/*
 * Runs the settings page of one device on the NMEA 2000 bus and builds the messages that change
 * it. Fill selects the device in the bus monitor, then Refresh copies its record into mDevice and
 * rewrites the controls from that copy; broadcasts and finished dialogs lead back to Refresh,
 * while Paint adds the version texts and the WAAS box. A changed setting goes through Ask, which
 * keeps the action in mPending and opens a question, and OnChildResult then lets Run read the
 * control and send. The name, the WAAS box and the active GPS choice take effect without a
 * question. The device list is read and edited under DataItemMutex, the GPS fix under its own
 * lock.
 */
#include "nmea2000/pages/device_config_page.h"

#include <algorithm>
#include <cstdio>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_state.h"
#include "dataitems/data_item_text.h"
#include "dataitems/data_item_units.h"
#include "dataitems/n2k_device_list.h"
#include "dataitems/pages/overlay_edit.h"
#include "dataitems/pages/overlay_setup_page.h"
#include "foundation/unit_settings.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_fuel_model.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/nmea/receiver_commands.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kConfigPageSize{480, 440};
// Both event codes lead to the same Refresh; OnBroadcast does not tell them apart.
constexpr int32_t kConfigEventDevices = 2;
constexpr int32_t kConfigEventSecond = 12;
constexpr uint16_t kProductTemperature = 484;
constexpr uint16_t kProductFluid = 1781;
constexpr uint16_t kProductSpeed = 3919;
constexpr uint16_t kProductEngine = 4088;
constexpr uint16_t kProductFlow = 5868;
constexpr uint16_t kProductTrim = 7159;
constexpr uint16_t kProductGps = 8591;
// Decides only whether the Instance value in the information frame is enabled. The editable
// Instance field does not depend on it and appears for every product in the advanced view.
constexpr uint16_t kInstanceShown[] = {2, 484, 1781, 4088, 5868, 8591};
constexpr uint16_t kCalibratable[] = {1781, 6582, 7159};
constexpr uint16_t kRestorable[] = {484, 1781, 3919, 5868, 7159};
// Fill adds the fluid types to the list in number order, so the last type number is also the last
// row.
constexpr int32_t kUnknownFluid = kFluidTypes - 1;
// One byte per part lets versions compare as plain integers: 1.7.3 becomes 65536 + 1792 + 3 =
// 67331, and 1.10.0 becomes 68096, which is higher although "1.10" sorts before "1.7" as text.
constexpr uint32_t kWaasVersion = 1u << 16 | 7u << 8 | 3u;

constexpr tLanguageText kConfigTitle = {{"Device Configuration"}};
constexpr tLanguageText kNameText = {{"Device Name"}};
constexpr tLanguageText kConfigLocationText = {{"Location"}};
constexpr tLanguageText kFluidTypeText = {{"Fluid Type"}};
constexpr tLanguageText kTankSizeLabel = {{"Tank Size"}};
constexpr tLanguageText kWaasText = {{"Disable WAAS"}};
constexpr tLanguageText kActiveText = {{"Set Active"}};
constexpr tLanguageText kAdvancedText = {{"Advanced Options"}};
constexpr tLanguageText kCalibrateText = {{"Calibrate"}};
constexpr tLanguageText kInstanceText = {{"Instance"}};
constexpr tLanguageText kRestoreText = {{"Restore Defaults"}};
constexpr tLanguageText kDataText = {{"Device Data"}};
constexpr tLanguageText kGalUnitText = {{"gal."}};
constexpr tLanguageText kInfoText = {{"Device Information"}};
constexpr tLanguageText kEmptyText = {{""}};
// The order matches the rows given to SetValueText: software 0, model 1, address 2, serial number
// 3, instance 4, status 5. Each label's control index is six below that of its value, 15 to 20
// against 21 to 26.
constexpr tLanguageText kInfoLabels[6] = {
    {{"Software:"}}, {{"Model:"}}, {{"Address:"}}, {{"S/N:"}}, {{"Instance:"}}, {{"Status:"}},
};
// The slots table in Refresh holds indexes into this array, so reordering the words would mislabel
// the instances.
constexpr tLanguageText kPositionWords[3] = {{{"Port"}}, {{"Center"}}, {{"StarBoard"}}};
constexpr tLanguageText kUnknownWord = {{"Unknown"}};
constexpr tLanguageText kAskChangeText = {{"Are you sure you wish to change this device's configuration?"}};
constexpr tLanguageText kAskRestoreText = {{"Are you sure you want to replace the current configuration with the default?"}};
constexpr tLanguageText kTitleJoin = {{": "}};

using D = tDeviceConfigPage;

// clang-format off
constexpr tControlRecord kConfigRecords[] = {
    {kControlNameField, D::kName, D::kData, D::kLocation, D::kName, D::kName, 0, 12, 40, 12, 30, 456, 29, &kNameText, nullptr},
    {kControlListBox, D::kLocation, D::kName, D::kFluidType, D::kLocation, D::kSetActive, 0, 12, 0, 12, 64, 220, 49, &kConfigLocationText, nullptr},
    {kControlListBox, D::kFluidType, D::kLocation, D::kData, D::kFluidType, D::kTankSize, 0, 12, 0, 12, 118, 220, 49, &kFluidTypeText, nullptr},
    {kControlNumberField, D::kTankSize, D::kSetActive, D::kData, D::kFluidType, D::kTankSize, 0, 12, 45, 240, 128, 164, 29, &kTankSizeLabel, nullptr},
    {kControlCheckBox, D::kDisableWaas, D::kName, D::kData, D::kDisableWaas, D::kSetActive, 0, 12, 0, 12, 78, 220, 21, &kWaasText, nullptr},
    {kControlCheckBox, D::kSetActive, D::kName, D::kTankSize, D::kDisableWaas, D::kSetActive, 0, 12, 0, 240, 78, 220, 21, &kActiveText, nullptr},
    {kControlPushButton, D::kAdvancedButton, D::kData, D::kName, D::kAdvancedButton, D::kCalibrate, 0, 12, 0, 12, 392, 150, 39, &kAdvancedText, nullptr},
    {kControlPushButton, D::kCalibrate, D::kData, D::kName, D::kAdvancedButton, D::kRestore, 0, 12, 0, 170, 392, 140, 39, &kCalibrateText, nullptr},
    {kControlNumberField, D::kInstance, D::kName, D::kAdvancedButton, D::kInstance, D::kInstance, 0, 12, 50, 240, 74, 164, 29, &kInstanceText, nullptr},
    {kControlPushButton, D::kRestore, D::kData, D::kName, D::kCalibrate, D::kRestore, 0, 12, 0, 318, 392, 150, 39, &kRestoreText, nullptr},
    {kControlScrollList, D::kData, D::kFluidType, D::kAdvancedButton, D::kData, D::kData, 0, 12, 0, 12, 172, 456, 98, &kDataText, nullptr},
    {kControlTitleRecord, D::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kConfigTitle, nullptr},
    {kControlStaticText, D::kUnit, -1, -1, -1, -1, 0, 12, 0, 410, 134, 56, 17, &kGalUnitText, nullptr},
    {kControlGroupFrame, D::kInfoFrame, -1, -1, -1, -1, 0, 12, 0, 8, 276, 464, 110, &kInfoText, nullptr},
    {kControlStaticText, D::kMaker, -1, -1, -1, -1, 0, 10, 0, 16, 294, 440, 17, &kEmptyText, nullptr},
    {kControlStaticText, 15, -1, -1, -1, -1, 0, 10, 0, 16, 314, 80, 17, &kInfoLabels[0], nullptr},
    {kControlStaticText, 16, -1, -1, -1, -1, 0, 10, 0, 16, 334, 80, 17, &kInfoLabels[1], nullptr},
    {kControlStaticText, 17, -1, -1, -1, -1, 0, 10, 0, 16, 354, 80, 17, &kInfoLabels[2], nullptr},
    {kControlStaticText, 18, -1, -1, -1, -1, 0, 10, 0, 240, 314, 80, 17, &kInfoLabels[3], nullptr},
    {kControlStaticText, 19, -1, -1, -1, -1, 0, 10, 0, 240, 334, 80, 17, &kInfoLabels[4], nullptr},
    {kControlStaticText, 20, -1, -1, -1, -1, 0, 10, 0, 240, 354, 80, 17, &kInfoLabels[5], nullptr},
    {kControlStaticText, 21, -1, -1, -1, -1, 0, 10, 0, 98, 314, 136, 17, &kEmptyText, nullptr},
    {kControlStaticText, 22, -1, -1, -1, -1, 0, 10, 0, 98, 334, 136, 17, &kEmptyText, nullptr},
    {kControlStaticText, 23, -1, -1, -1, -1, 0, 10, 0, 98, 354, 136, 17, &kEmptyText, nullptr},
    {kControlStaticText, 24, -1, -1, -1, -1, 0, 10, 0, 322, 314, 140, 17, &kEmptyText, nullptr},
    {kControlStaticText, 25, -1, -1, -1, -1, 0, 10, 0, 322, 334, 140, 17, &kEmptyText, nullptr},
    {kControlStaticText, 26, -1, -1, -1, -1, 0, 10, 0, 322, 354, 140, 17, &kEmptyText, nullptr},
};
// clang-format on
constexpr tPageDefinition kConfigDefinition = MakePageDefinition(kConfigRecords);

// The array length is deduced, so a table can gain a code without another edit. The search is
// linear and the codes need no order.
template <size_t N>
bool Listed(const uint16_t (&codes)[N], uint16_t code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

// ---- configuration messages ------------------------------------------------------

int16_t N2kConfigSendInstance(tN2kStack& stack, uint16_t product, uint8_t address, uint8_t v)
{
    // In the proprietary messages the argument after the address is 0 for an instance or a fluid
    // type, 1 for a tank size and 2 for a restore. Only the instance carries a setting here; the
    // remaining arguments are fixed fillers, such as 255, which NMEA 2000 uses in a byte field for
    // data not available.
    switch (product) {
    case kProductTemperature: return stack.SendProprietary65287(address, 0, v, 255, 255);
    case kProductFluid: return stack.SendProprietary130836(address, 0, v, 255, 255, 0xFFFFFFFFu, 255, 255, 255, 255, 127, 127);
    case kProductSpeed: return stack.SendProprietary65290(address, 0, v, 0x7FFF, 255);
    case kProductEngine:
        return stack.SendProprietary130831(address, 0, v, 0x7FFF, 0xFFFF, 0xFFFF, 3, 15, 255, 255, 255, 127, 127);
    case kProductFlow: return stack.SendProprietary130837(address, 0, v, 0xFFFF, 0xFFFF, 0xFFFF, 255, 255, 255, 127, 127);
    case kProductTrim: return stack.SendProprietary65289(address, 0, v, 255);
    case kProductGps: return stack.SendGpsModuleConfig(address, v, 255, 127);
    default: return 1;
    }
}

// Here the instance says which one the device has now, not a new one to take; the 2 after the
// address is what makes the message a restore.
int16_t N2kConfigSendRestore(tN2kStack& stack, uint16_t product, uint8_t address, uint8_t i)
{
    switch (product) {
    case kProductTemperature: return stack.SendProprietary65287(address, 2, i, 255, 255);
    case kProductFluid: return stack.SendProprietary130836(address, 2, i, 255, 255, 0xFFFFFFFFu, 255, 255, 255, 255, 127, 127);
    case kProductSpeed: return stack.SendProprietary65290(address, 2, i, 0x7FFF, 255);
    case kProductEngine:
        return stack.SendProprietary130831(address, 2, i, 127, 0xFFFF, 0xFFFF, 3, 15, 255, 255, 255, 127, 127);
    case kProductFlow: return stack.SendProprietary130837(address, 2, i, 0xFFFF, 0xFFFF, 0xFFFF, 255, 255, 255, 127, 127);
    default: return 1;
    }
}

// The type sits where the instance message has 255. Since the same message with code 0 also sets
// the instance, the caller has to pass the device's current one.
int16_t N2kConfigSendFluidType(tN2kStack& stack, uint8_t address, uint8_t instance, uint8_t type)
{
    return stack.SendProprietary130836(address, 0, instance, type, 255, 0xFFFFFFFFu, 255, 255, 255, 255, 127, 127);
}

// Dividing by the factor gives US gallons, and 264.172052 gallons make 1000 litres or 10000
// tenths. With a factor of 1, 20 gallons give 200000 / 264.172052 = 757.08, so 757 is sent.
uint32_t N2kConfigTankTenths(double size, double factor)
{
    const double tenths = size * 10000.0 / (factor * 264.172052);
    // Written as a negated comparison so that NaN, which fails every comparison, is caught
    // together with negative sizes. The upper bound keeps the cast within 32 bits, and also
    // catches the infinity a factor of zero gives. The result is the filler the other fluid level
    // messages put in this field.
    if (!(tenths >= 0.0) || tenths >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(tenths);
}

// Code 1 selects the tank size; the type stays at 255, so only the instance and the size carry
// values.
int16_t N2kConfigSendTankSize(tN2kStack& stack, uint8_t address, uint8_t instance, uint32_t tenths)
{
    return stack.SendProprietary130836(address, 1, instance, 255, 255, tenths, 255, 255, 255, 255, 127, 127);
}

// Reads up to three numbers separated by dots and packs them like kWaasVersion. Characters before
// a number are skipped, so "v1.7.3" reads as 1.7.3.
bool N2kWaasSettable(const tString& softwareVersion)
{
    uint32_t part[3] = {};
    int32_t n = 0;
    bool digits = false;
    for (int32_t i = 0; i < softwareVersion.Length() && n < 3; ++i) {
        const tWideChar c = *softwareVersion.CharAt(i);
        // Page 0 holds the plain ASCII characters; without this test a character of another page
        // with the same low code would count as a digit.
        if (c.page == 0 && c.code >= '0' && c.code <= '9') {
            part[n] = part[n] * 10 + static_cast<uint32_t>(c.code - '0');
            digits = true;
            if (part[n] > 255) return part[0] > 1;
        } else if (c.page == 0 && c.code == '.' && digits) {
            // The dot moves on only after at least one digit, so a leading or doubled dot does not
            // use up a part.
            ++n;
            digits = false;
        } else if (digits) {
            // Other text right after a number ends the version: "1.7b3" is read as 1.7.0 and stays
            // below the limit.
            break;
        }
    }
    // Parts that were not found count as 0. "1.7" gives 67328, three short of 67331, while "1.8"
    // gives 67584 and passes. Text without any digit gives 0, so the option stays hidden until a
    // version is known.
    return (part[0] << 16 | part[1] << 8 | part[2]) >= kWaasVersion;
}

// ---- the page ------------------------------------------------------------------------

tDeviceConfigPage::tDeviceConfigPage(const tPageArgs& args)
    : tWindow(args, args.position, kConfigPageSize, 1),
      mSource(args.subject.source),
      mEvents{kConfigEventDevices, kConfigEventSecond}
{
    // The list is a member array, so it lives exactly as long as the page that points to it.
    eventList = mEvents;
    eventCount = 2;
}

// The callback is kept for RefreshOpener, which runs it on the opener after a rename and on
// closing. Pages made through the other constructor have none, and RefreshOpener then does
// nothing.
tDeviceConfigPage::tDeviceConfigPage(const tSharedRef<tWindow>& opener, const tDataSourceId& source,
                                     tAfterRename afterRename)
    : tWindow(opener, kDeviceConfigPageId, tScreenPoint{0, 0}, kConfigPageSize, 1),
      mSource(source),
      mAfterRename(afterRename),
      mEvents{kConfigEventDevices, kConfigEventSecond}
{
    eventList = mEvents;
    eventCount = 2;
}

tDeviceConfigPage::~tDeviceConfigPage() = default;

// Control indexes in the class enum must agree with the records of the table, because every other
// method reaches its controls through ControlAt with those values.
void tDeviceConfigPage::SetUp()
{
    mControls.Build(*this, kControlCount, kConfigDefinition);
}

// Prepares what stays the same while the page is open, such as number ranges, list entries and the
// volume unit, then leaves all device values to Refresh. It also drops an unanswered question and
// returns to the normal view.
void tDeviceConfigPage::Fill()
{
    mPending = eAction::kNone;
    mAdvanced = false;
    const tUnitSettings units = LoadUnitSettings();
    // The unit and its factor are read only here. Refresh multiplies by mFactor for display and
    // Run uses the same factor to convert back, so both directions agree even if the setting
    // changes meanwhile.
    mVolumeUnit = UnitChoice(units, kSettingVolume);
    mFactor = VolumeFactor(mVolumeUnit);
    uint16_t product = 0;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        const tDeviceInfo& d = monitor.DeviceList().FindOrDefault(mSource);
        product = d.productCode;
        // Paint later asks the monitor for the selected device's versions, so the selection has to
        // be made before the first paint.
        monitor.SelectDevice(mSource);
        // Asks the GPS module to send PGN 65293; the code is compared first so that other products
        // are not asked.
        if (product == kProductGps) (void)monitor.Stack().SendIsoRequest(65293, mSource.address, 6);
    }
    if (auto* field = ControlAs<tNumberField>(ControlAt(kInstance), kControlNumberField)) {
        field->SetNumberFormat(0, 255, 0, false);
    }
    if (auto* types = ControlAs<tListBox>(ControlAt(kFluidType), kControlListBox)) {
        types->Clear();
        // Row number equals fluid type number. Refresh selects by type and Run sends the selected
        // row as the type, so rows must not be sorted or left out.
        for (int32_t t = 0; t < kFluidTypes; ++t) types->AddItem(FluidTypeWord(t, language));
    }
    if (auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField)) {
        field->SetNumberFormat(0, 999, 0, false);
    }
    if (tControl* c = ControlAt(kUnit)) c->SetLabel(UnitName(kUnitsVolume, mVolumeUnit, language));
    // A name needs at least one character and can have at most 32.
    if (auto* name = ControlAs<tNameField>(ControlAt(kName), kControlNameField)) name->SetLength(1, 32);
    Refresh();
}

// Number of named positions, used both to fill the location list and to recognise its last row,
// "Unknown".
int32_t tDeviceConfigPage::PositionCount() const
{
    const int32_t n = mDevice.productCode == kProductFlow ? tFuelModel::Engines() : tFuelModel::Tanks();
    // The slots table in Refresh has rows for one to three positions and is indexed with n - 1. A
    // count of 0 becomes 1 and a count of 5 becomes 3, which keeps the index within 0 to 2.
    return std::clamp(n, 1, 3);
}

void tDeviceConfigPage::SetValueText(int16_t row, const tString& text)
{
    if (tControl* c = ControlAt(kValuesFirst + row)) c->SetLabel(text);
}

// Takes a copy of the device under the lock, builds the data rows from it, then sets text,
// visibility and enabling of each control. A control the user is editing keeps its content. It can
// be called at any time after the controls exist, and it ends by asking for a repaint.
void tDeviceConfigPage::Refresh()
{
    int32_t gpsModules = 0;
    tDataSourceId gpsSource;
    std::vector<tString> rows;
    double capacity = 0.0;
    int32_t fluidType = kUnknownFluid;
    tString label;
    {
        tMutexGuard lock(DataItemMutex());
        // Copied whole, so the long formatting work below runs without holding the mutex the bus
        // data needs.
        mDevice = tN2kBusMonitor::The().DeviceList().FindOrDefault(mSource);
        label = DeviceLabel(mDevice, false, language);
        gpsModules = tN2kBusMonitor::The().DeviceList().CountProduct(kProductGps);
        const tDataItemValue& newest = NewestDeviceValue(mDevice);
        fluidType = FluidTypeOfItem(newest.dataId);
        // The capacity items of the fluid types lie two ids apart, so type 0 looks up item 56 and
        // type 3 looks up item 62. The instance comes from the newest value, and the capacity
        // stays 0 when no valid one is found.
        const tDataItemValue& cap = mDevice.values.Find(56 + 2 * fluidType, newest.instance);
        if (cap.valid != 0) capacity = cap.value;
    }
    // One row per value: name, ": ", value and unit as the data-item
    // formatter gives them in the user's units; a GPS module's position
    // first, and a position value as its position text.
    const tDataItemUnits units;
    const tPositionFormatContext context = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    // Takes a null pointer for a position that is not known and then shows "---" after the label.
    auto positionRow = [&](const tLatLon* position) {
        tString row = DataItemLabelText(kItemLatitude, 0, language);
        row.Append(tString(": "));
        if (position == nullptr) {
            row.Append(tString("---"));
            return row;
        }
        tString line1;
        tString line2;
        (void)FormatPositionTwoLines(context, *position, line1, line2);
        row.Append(line1);
        row.AppendChar(' ');
        row.Append(line2);
        return row;
    };
    // Every row text added below gets one reference at the same index, because OnEditChoice uses
    // the selected row number to look up the item. A row added without its reference would make
    // later rows open the wrong item.
    mRowRefs.clear();
    if (mDevice.productCode == kProductGps) {
        // The module's position is the GPS server's fix while it is the
        // GPS source.
        tGpsClient gps;
        bool valid = false;
        tLatLon position;
        // Compares the source id, not the bus address, since a device can claim another address on
        // NMEA 2000 while its identity stays.
        const bool source = gps.GetSourceDevice().sourceId == mDevice.source.sourceId;
        {
            // Validity and position are copied under one lock, so they belong to the same fix.
            tMutexGuard guard(gps.State().lock);
            valid = source && gps.State().fix.valid != 0;
            position = gps.State().fix.position;
        }
        rows.push_back(positionRow(valid ? &position : nullptr));
        mRowRefs.push_back(tDataItemRef{mDevice.source, kItemLatitude, 0});
    }
    bool positionShown = false;
    for (int32_t i = 0; i < mDevice.values.count; ++i) {
        tDataItemValue v = mDevice.values.At(i);
        if (v.dataId == 87 || v.dataId == kNoDataItem) continue;
        if (v.dataId == kItemLatitude || v.dataId == kItemLongitude) {
            // Latitude and longitude arrive as two values but share one row, and the first of
            // either adds it. A GPS module already has its position row from above.
            if (positionShown || mDevice.productCode == kProductGps) continue;
            positionShown = true;
            const tDataItemValue& lat = mDevice.values.Find(kItemLatitude, v.instance);
            const tDataItemValue& lon = mDevice.values.Find(kItemLongitude, v.instance);
            const tLatLon position{lat.value, lon.value};
            // Half a position is not shown: both values must be valid.
            rows.push_back(positionRow(lat.valid != 0 && lon.valid != 0 ? &position : nullptr));
            mRowRefs.push_back(tDataItemRef{mDevice.source, kItemLatitude, v.instance});
            continue;
        }
        mRowRefs.push_back(tDataItemRef{mDevice.source, v.dataId, v.instance});
        tOverlayItemText text;
        bool smallUnit = false;
        DataItemValueText(text, units, language, v, false, kPresentationKeepUnit, false, smallUnit);
        tString row = DataItemLabelText(v.dataId, v.instance, language);
        row.Append(tString(": "));
        // An item without a formatted value still gets its row, so the user can see that the
        // device has it and open it.
        row.Append(text.value.text.Length() > 0 ? text.value.text : tString("---"));
        row.AppendChar(' ');
        row.Append(text.unit.text);
        rows.push_back(row);
    }
    if (mDevice.productCode == kProductGps) gpsSource = tGpsClient().GetSourceDevice();
    const uint16_t product = mDevice.productCode;
    mPositions = product == kProductFlow || product == kProductEngine;

    if (tControl* c = ControlAt(kMaker)) {
        // In the NMEA 2000 device name the low 21 bits are the identity number and the next 11
        // bits the manufacturer code. An id of 0xE00005 gives manufacturer code 7 and serial
        // number 5.
        c->SetLabel(NmeaManufacturerName(static_cast<uint16_t>((static_cast<uint32_t>(mDevice.source.sourceId) >> 21) & 0x7FF)));
    }
    tString address;
    address.AppendInt(mDevice.source.address);
    SetValueText(2, address);
    tString serial;
    serial.AppendInt(static_cast<int32_t>(static_cast<uint32_t>(mDevice.source.sourceId) & 0x1FFFFF));
    SetValueText(3, serial);
    tString instance;
    instance.AppendInt(mDevice.deviceInstance);
    SetValueText(4, instance);
    SetValueText(5, DeviceStateText(mDevice.listValue, language));
    // Row 4 is the Instance value in the information frame, not the field the user edits.
    if (tControl* c = ControlAt(kValuesFirst + 4)) c->enabled = Listed(kInstanceShown, product) ? 1 : 0;
    if (tControl* c = ControlAt(kCalibrate)) c->enabled = Listed(kCalibratable, product) ? 1 : 0;
    if (tControl* c = ControlAt(kRestore)) {
        c->enabled = Listed(kRestorable, product) ? 1 : 0;
        c->visible = mAdvanced ? 1 : 0;
    }
    title = LanguageText(&kConfigTitle, language);
    title.Append(LanguageText(&kTitleJoin, language));
    title.Append(mDevice.name);
    if (auto* name = ControlAs<tNameField>(ControlAt(kName), kControlNameField)) {
        // While the user types in this field its text is left alone; otherwise the next refresh
        // would overwrite the input. The other editable controls below use the same test with
        // their own index.
        if (editMode == 0 || focusIndex != kName) name->SetText(label);
    }
    if (auto* field = ControlAs<tNumberField>(ControlAt(kInstance), kControlNumberField)) {
        // The Instance field overlaps the place of "Set Active", so the two are shown in opposite
        // views: this one with advanced options, the other without.
        field->visible = mAdvanced ? 1 : 0;
        if (editMode == 0 || focusIndex != kInstance) field->SetInt(mDevice.deviceInstance);
    }
    if (auto* active = ControlAs<tCheckBox>(ControlAt(kSetActive), kControlCheckBox)) {
        active->visible = product == kProductGps && !mAdvanced ? 1 : 0;
        // With a single GPS module there is nothing to switch to, so the box is disabled, and the
        // next line leaves it unchecked even if that module is the source.
        active->enabled = gpsModules >= 2 ? 1 : 0;
        active->checked = gpsModules >= 2 && gpsSource.sourceId == mDevice.source.sourceId ? 1 : 0;
    }
    const bool fluid = product == kProductFluid && !mAdvanced;
    for (int16_t i : {kFluidType, kTankSize, kUnit}) {
        if (tControl* c = ControlAt(i)) c->visible = fluid ? 1 : 0;
    }
    if (fluid) {
        if (auto* types = ControlAs<tListBox>(ControlAt(kFluidType), kControlListBox)) {
            if (editMode == 0 || focusIndex != kFluidType) types->SetSelection(fluidType);
        }
        if (auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField)) {
            // Capacity is in US gallons and the field takes whole numbers. Adding 0.5 before the
            // cast rounds to nearest: 20.6 shows as 21 where the cast alone would give 20.
            if (editMode == 0 || focusIndex != kTankSize) field->SetInt(static_cast<int32_t>(capacity * mFactor + 0.5));
        }
    }
    if (auto* location = ControlAs<tListBox>(ControlAt(kLocation), kControlListBox)) {
        location->visible = mPositions && !mAdvanced ? 1 : 0;
        if (mPositions && (editMode == 0 || focusIndex != kLocation)) {
            location->Clear();
            const int32_t n = PositionCount();
            // Row n - 1 lists the words for n positions: one is "Center", two are "Port" and
            // "StarBoard", three are all in order. The list row is the device instance, so with
            // two positions instance 1 is "StarBoard", with three it is "Center".
            const int32_t slots[3][3] = {{1, -1, -1}, {0, 2, -1}, {0, 1, 2}};
            for (int32_t i = 0; i < n; ++i) location->AddItem(LanguageText(&kPositionWords[slots[n - 1][i]], language));
            location->AddItem(LanguageText(&kUnknownWord, language));
            // An instance beyond the named positions selects the last row. With two positions,
            // instance 255 selects row 2, "Unknown".
            location->SetSelection(mDevice.deviceInstance < n ? mDevice.deviceInstance : n);
        }
    }
    if (auto* data = ControlAs<tScrollList>(ControlAt(kData), kControlScrollList)) {
        data->visible = mAdvanced ? 0 : 1;
        data->choiceOnEnter = 1;
        // Saved before the list is cleared and then limited to the new length, so the user's row
        // survives a refresh: row 5 of a list that now has four rows becomes row 3.
        const int32_t selected = data->selected;
        data->Clear();
        for (const tString& row : rows) data->AddItem(row, 1, 0);
        if (!rows.empty()) data->SetSelection(std::min(selected, static_cast<int32_t>(rows.size()) - 1), 0);
    }
    RequestRepaint();
}

// The version texts and the WAAS setting are fetched at each paint rather than in Refresh. The
// labels are set before the base class draws, so they appear in this same paint.
void tDeviceConfigPage::Paint()
{
    tString software;
    tString model;
    uint32_t gpsConfig = 2;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        software = monitor.SelectedSoftwareVersion();
        model = monitor.SelectedModelVersion();
        gpsConfig = monitor.GpsModuleConfig();
    }
    SetValueText(0, software);
    SetValueText(1, model);
    if (auto* waas = ControlAs<tCheckBox>(ControlAt(kDisableWaas), kControlCheckBox)) {
        mWaasShown = mDevice.productCode == kProductGps && !mAdvanced && N2kWaasSettable(software);
        waas->visible = mWaasShown ? 1 : 0;
        // A stored setting of 0 means WAAS is off, so the "Disable" box is checked for 0.
        // OnControlChanged sends the same sense.
        if (mWaasShown && (editMode == 0 || focusIndex != kDisableWaas)) waas->checked = gpsConfig == 0 ? 1 : 0;
    }
    tWindow::Paint();
}

void tDeviceConfigPage::Ask(eAction action)
{
    // One question at a time: a control that reports its change twice asks
    // once.
    if (mPending != eAction::kNone) return;
    mPending = action;
    AskWarningYesNo(*this, LanguageText(action == eAction::kRestore ? &kAskRestoreText : &kAskChangeText, language));
}

// Shared by the instance field and the location list. The value is held to one byte.
void tDeviceConfigPage::SetInstance(int32_t value)
{
    const auto v = static_cast<uint8_t>(std::clamp(value, 0, 255));
    // Leaves before the device is marked as configuring, so confirming the present instance sends
    // nothing and changes no state.
    if (v == mDevice.deviceInstance) return;
    tMutexGuard lock(DataItemMutex());
    tN2kBusMonitor& monitor = tN2kBusMonitor::The();
    monitor.DeviceList().SetStateById(mSource, kDeviceConfiguring);
    (void)N2kConfigSendInstance(monitor.Stack(), mDevice.productCode, mDevice.source.address, v);
}

// Carries out a confirmed action. The value is read from the control now, not when the question
// was asked, so the control must still hold what the user entered.
void tDeviceConfigPage::Run(eAction action)
{
    switch (action) {
    case eAction::kInstance: {
        auto* field = ControlAs<tNumberField>(ControlAt(kInstance), kControlNumberField);
        if (field != nullptr) SetInstance(field->GetInt());
        break;
    }
    case eAction::kLocation: {
        auto* location = ControlAs<tListBox>(ControlAt(kLocation), kControlListBox);
        if (location == nullptr) break;
        const int32_t row = location->GetSelection();
        // The row after the named positions is "Unknown" and is sent as instance 255; with two
        // positions, row 0 sends 0, row 1 sends 1 and row 2 sends 255.
        SetInstance(row >= PositionCount() ? 255 : row);
        break;
    }
    case eAction::kFluidType: {
        auto* types = ControlAs<tListBox>(ControlAt(kFluidType), kControlListBox);
        if (types == nullptr) break;
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        monitor.DeviceList().SetStateById(mSource, kDeviceConfiguring);
        (void)N2kConfigSendFluidType(monitor.Stack(), mDevice.source.address, mDevice.deviceInstance,
                                     static_cast<uint8_t>(types->GetSelection()));
        break;
    }
    case eAction::kTankSize: {
        auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField);
        if (field == nullptr) break;
        const double size = field->GetFloat();
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        monitor.DeviceList().SetStateById(mSource, kDeviceConfiguring);
        if (mPositions) {
            monitor.FuelModel().SetTankCapacity(mDevice.deviceInstance, size / mFactor, true);
        } else {
            (void)N2kConfigSendTankSize(monitor.Stack(), mDevice.source.address, mDevice.deviceInstance,
                                        N2kConfigTankTenths(size, mFactor));
        }
        break;
    }
    case eAction::kRestore: {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        monitor.DeviceList().SetStateById(mSource, kDeviceConfiguring);
        // A rename sets this mark to 1, and restoring the defaults takes it back.
        monitor.DeviceList().SetNamed(mSource, 0);
        (void)N2kConfigSendRestore(monitor.Stack(), mDevice.productCode, mDevice.source.address,
                                   mDevice.deviceInstance);
        break;
    }
    case eAction::kNone: break;
    }
}

// Checking the box makes this module the GPS source. Unchecking has to name another module: the
// first in the device list, or the second if this one is the first.
void tDeviceConfigPage::SetActive(bool checked)
{
    tDataSourceId source = mSource;
    if (!checked) {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& devices = tN2kBusMonitor::The().DeviceList();
        const tDeviceInfo& first = devices.NthWithProduct(kProductGps, 0);
        source = first.source.sourceId == mSource.sourceId ? devices.NthWithProduct(kProductGps, 1).source : first.source;
    }
    tGpsClient().SetSourceDevice(source);
}

// The settings that need a question return right after Ask, because the Refresh at the end would
// write the device's current value back into the control before Run reads it.
void tDeviceConfigPage::OnControlChanged(int16_t index)
{
    switch (index) {
    case kName: {
        auto* name = ControlAs<tNameField>(ControlAt(kName), kControlNameField);
        if (name == nullptr) break;
        {
            // The lock ends with this block, before the list is saved and before Refresh takes the
            // same mutex.
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& devices = tN2kBusMonitor::The().DeviceList();
            devices.SetName(mSource, name->GetText());
            devices.SetNamed(mSource, 1);
        }
        tN2kBusMonitor::The().SaveDevices();
        RefreshOpener();
        break;
    }
    case kLocation: Ask(eAction::kLocation); return;
    case kInstance: Ask(eAction::kInstance); return;
    case kFluidType:
        if (mDevice.productCode == kProductFluid) Ask(eAction::kFluidType);
        return;
    case kTankSize: Ask(eAction::kTankSize); return;
    case kDisableWaas: {
        auto* waas = ControlAs<tCheckBox>(ControlAt(kDisableWaas), kControlCheckBox);
        if (waas == nullptr) break;
        // Only the last argument carries a setting; the instance position holds 255. The box says
        // "Disable", so checked sends 0 and unchecked sends 1.
        tMutexGuard lock(DataItemMutex());
        (void)tN2kBusMonitor::The().Stack().SendGpsModuleConfig(mSource.address, 255, 255, waas->checked != 0 ? 0 : 1);
        break;
    }
    case kSetActive: {
        auto* active = ControlAs<tCheckBox>(ControlAt(kSetActive), kControlCheckBox);
        if (active != nullptr) SetActive(active->checked != 0);
        break;
    }
    default: break;
    }
    Refresh();
}

void tDeviceConfigPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kAdvancedButton:
        // Refresh applies the new view to its own controls, and the WAAS box follows in the paint
        // it requests.
        mAdvanced = !mAdvanced;
        Refresh();
        break;
    case kCalibrate: OpenDevicePage(49, mSource); break;
    case kRestore: Ask(eAction::kRestore); break;
    default: break;
    }
}

void tDeviceConfigPage::OnChildResult(int16_t result)
{
    const eAction action = mPending;
    // Cleared before Run so that a new question can be asked afterwards. A child window opened
    // without a question finds kNone here, and Run then does nothing.
    mPending = eAction::kNone;
    if (result == 1) Run(action);
    // Also needed after "No", as it puts the device's real value back in place of the rejected
    // input.
    Refresh();
}

// Opens the setup page of the item behind the chosen "Device Data" row.
void tDeviceConfigPage::OnEditChoice(int16_t index)
{
    if (index != kData) return;
    auto* data = ControlAs<tScrollList>(ControlAt(kData), kControlScrollList);
    // Guards the lookup when the list is empty or its selection does not match the current
    // references.
    if (data == nullptr || data->selected < 0 || data->selected >= static_cast<int32_t>(mRowRefs.size())) return;
    const tDataItemRef& ref = mRowRefs[static_cast<size_t>(data->selected)];
    if (ref.dataId == kNoDataItem) return;
    const tSharedRef<tWindow> self(this);
    const tSharedRef<tWindow> detail(tSharedRef<tOverlaySetupPage>::New(self, ref));
    if (detail) (void)tWindow::OpenChildWindow(detail);
}

// Works on the key's press and release as a pair and returns true when it has used the event;
// otherwise the caller hands it to the base class.
bool tDeviceConfigPage::LeaveDataList(bool up, uint8_t pressed)
{
    auto* data = ControlAs<tScrollList>(ControlAt(kData), kControlScrollList);
    if (focusIndex != kData || editMode == 0 || data == nullptr) return false;
    // The press decides (the list moves its row on the press already).
    if (pressed != 0) {
        // With four rows, DOWN on row 2 goes to the base class, which moves to row 3, and its
        // release does not leave the list. Only a new press that starts on row 3 sets the flag. An
        // empty list counts as being at both ends.
        mLeavingData = up ? data->selected <= 0 : data->selected >= data->GetCount() - 1;
        return mLeavingData;
    }
    if (!mLeavingData) return false;
    mLeavingData = false;
    // Editing is ended in the list and in the window first, so the key that follows moves the
    // focus and not the row.
    data->SetEditMode(0);
    editMode = 0;
    if (up) {
        // The original press was swallowed, so the base class is given a complete press and
        // release of its own.
        tWindow::OnUpKey(1);
        tWindow::OnUpKey(0);
    } else {
        tWindow::OnDownKey(1);
        tWindow::OnDownKey(0);
    }
    RequestRepaint();
    return true;
}

void tDeviceConfigPage::OnUpKey(uint8_t pressed)
{
    if (!LeaveDataList(true, pressed)) tWindow::OnUpKey(pressed);
}

void tDeviceConfigPage::OnDownKey(uint8_t pressed)
{
    if (!LeaveDataList(false, pressed)) tWindow::OnDownKey(pressed);
}

void tDeviceConfigPage::RefreshOpener()
{
    if (mAfterRename != nullptr && opener) mAfterRename(*opener);
}

void tDeviceConfigPage::Close()
{
    // Called before the base class closes the page, while the opener reference is still there for
    // the callback.
    RefreshOpener();
    tWindow::Close();
}

void tDeviceConfigPage::OnBroadcast(int32_t /*event*/)
{
    // Refresh rebuilds the data list without testing for editing, so a broadcast during scrolling
    // would disturb it. Skipped updates are made up by the next event after editing ends.
    if (editMode != 0) return;
    Refresh();
}

// Makes the page for the device named by the subject in the arguments, with no rename callback.
tSharedRef<tWindow> MakeDeviceConfigPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tDeviceConfigPage>::New(args));
}
