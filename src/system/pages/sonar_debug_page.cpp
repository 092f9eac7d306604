/*
 * Shows sonar debug settings and applies them when the page is closed; there is no separate save
 * or cancel step. Fill loads the stored flag record, two numbers remembered in static members and
 * the sonar's current ping values into the controls. Close reads the controls back, stores and
 * commits the flags, and sends the sonar a test ping built from the values Fill kept. Fill
 * therefore has to run before Close, and Close has to read the controls before the base class
 * closes the window.
 */
#include "system/pages/sonar_debug_page.h"

#include "sonar/sonar_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kSonarDebugSize{429, 377};
constexpr int8_t kDebugFont = 12;
constexpr int32_t kTestFlagsGroup = 16;
constexpr int16_t kDebugNoiseWindow = 20;
constexpr int16_t kDebugSensitivity = 100;

constexpr tLanguageText kDigitalDepthText = {{"Digital Depth"}};
constexpr tLanguageText kFinmarkText = {{"Finmark"}};
constexpr tLanguageText kShowParametersText = {{"Show Parameters"}};
constexpr tLanguageText kDisableDigitalText = {{"Disable Digital"}};
constexpr tLanguageText kOverrideDiscText = {{"Override Disc"}};
constexpr tLanguageText kDiscriminationText = {{"Discrimination"}};
constexpr tLanguageText kOverridePeriodText = {{"Override Period"}};
constexpr tLanguageText kPingPeriodText = {{"Ping Period"}};
constexpr tLanguageText kBlText = {{"BL"}};
constexpr tLanguageText kIntraCorrText = {{"IntraCorr"}};
constexpr tLanguageText kInterCorrText = {{"InterCorr"}};
constexpr tLanguageText kOverrideText = {{"Override"}};
constexpr tLanguageText kMiscBoolText = {{"Misc Bool"}};
constexpr tLanguageText kDebugVoltageText = {{"Voltage"}};
constexpr tLanguageText kSonarDebugTitle = {{"Sonar Debug"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kSonarDebugRecords[] = {
    {kControlCheckBox, 0, 0, 1, 0, 4, 0, kDebugFont, 0, 16, 32, 153, 25, &kDigitalDepthText, nullptr},
    {kControlCheckBox, 1, 0, 2, 1, 5, 0, kDebugFont, 0, 16, 76, 121, 25, &kFinmarkText, nullptr},
    {kControlCheckBox, 2, 1, 3, 2, 6, 0, kDebugFont, 0, 16, 120, 197, 25, &kShowParametersText, nullptr},
    {kControlCheckBox, 3, 2, 8, 3, 7, 0, kDebugFont, 0, 16, 164, 161, 25, &kDisableDigitalText, nullptr},
    {kControlCheckBox, 4, 4, 5, 0, 4, 0, kDebugFont, 0, 216, 32, 173, 25, &kOverrideDiscText, nullptr},
    {kControlNumberField, 5, 4, 6, 1, 5, 0, kDebugFont, 0, 216, 64, 173, 49, &kDiscriminationText, nullptr},
    {kControlCheckBox, 6, 5, 7, 2, 6, 0, kDebugFont, 0, 216, 120, 173, 25, &kOverridePeriodText, nullptr},
    {kControlNumberField, 7, 6, 11, 3, 7, 0, kDebugFont, 0, 216, 148, 173, 49, &kPingPeriodText, nullptr},
    {kControlNumberField, 8, 3, 9, 8, 11, 0, kDebugFont, 0, 24, 216, 106, 56, &kBlText, nullptr},
    {kControlNumberField, 9, 8, 9, 9, 11, 0, kDebugFont, 0, 12, 292, 90, 53, &kIntraCorrText, nullptr},
    {kControlNumberField, 10, 10, 10, 9, 12, 0, kDebugFont, 0, 112, 292, 88, 54, &kInterCorrText, nullptr},
    {kControlCheckBox, 11, 7, 12, 8, 10, 0, kDebugFont, 0, 220, 224, 194, 26, &kOverrideText, nullptr},
    {kControlCheckBox, 12, 11, 13, 8, 12, 0, kDebugFont, 0, 220, 260, 166, 24, &kMiscBoolText, nullptr},
    {kControlNumberField, 13, 12, 13, 10, 13, 0, kDebugFont, 0, 224, 296, 151, 50, &kDebugVoltageText, nullptr},
    {kControlTitleRecord, 14, 0, 0, 0, 0, 0, kDebugFont, 0, 0, 0, 0, 0, &kSonarDebugTitle, nullptr},
};

// The check box of each byte 0..5 of record 16.
constexpr int16_t kFlagBoxes[6] = {kDebugDigitalDepth, kDebugFinmark,     kDebugOverridePeriod,
                                   kDebugOverrideDisc, kDebugShowParameters, kDebugDisableDigital};

// The upper limit of one number field; Fill uses 0 as the lower limit for all of them.
struct tNumberRange {
    int16_t field;
    int32_t maximum;
};
// Each entry names its field, so the order here does not matter. The largest limit, 9999, fits in
// 16 bits, so the casts in Close keep every number within these limits.
constexpr tNumberRange kRanges[6] = {{kDebugPingPeriod, 9999}, {kDebugDiscrimination, 5}, {kDebugBl, 9999},
                                     {kDebugIntraCorr, 9999},  {kDebugInterCorr, 9},      {kDebugVoltage, 99}};

}  // namespace

// These two numbers belong to the class, so they survive from one opening of the page to the next.
// They start at 0 and Close writes them.
int16_t tSonarDebugPage::discrimination = 0;
int16_t tSonarDebugPage::pingPeriod = 0;

tSonarDebugPage::tSonarDebugPage(const tPageArgs& args)
    : tWindow(args, {0, 0}, kSonarDebugSize, 1)
{
}

void tSonarDebugPage::SetUp()
{
    mControls.Build(*this, kSonarDebugControls, MakePageDefinition(kSonarDebugRecords));
}

bool tSonarDebugPage::Checked(int16_t index)
{
    const auto* box = dynamic_cast<const tCheckBox*>(ControlAt(index));
    // An index without a check box counts as unchecked.
    return box != nullptr && box->checked != 0;
}

void tSonarDebugPage::SetChecked(int16_t index, bool on)
{
    if (auto* box = dynamic_cast<tCheckBox*>(ControlAt(index))) box->checked = on ? 1 : 0;
}

int32_t tSonarDebugPage::Number(int16_t index)
{
    const auto* field = dynamic_cast<const tNumberField*>(ControlAt(index));
    // An index without a number field reads as 0, which looks the same as a field holding 0.
    return field != nullptr ? field->GetInt() : 0;
}

void tSonarDebugPage::SetNumber(int16_t index, int32_t value)
{
    if (auto* field = dynamic_cast<tNumberField*>(ControlAt(index))) field->SetInt(value);
}

void tSonarDebugPage::Fill()
{
    tSonarTestFlags flags;
    tSonarClient().LoadSonarItem16(flags);
    // Byte order and box order differ, so the table does the mapping: byte 2 belongs to the
    // Override Period box and byte 3 to Override Disc. Close uses the same table in the other
    // direction, and both have to stay in step with the stored record.
    for (int32_t i = 0; i < 6; ++i) SetChecked(kFlagBoxes[i], flags.flag[i] != 0);
    for (const tNumberRange& r : kRanges) {
        // The ranges are set before the numbers are filled in below, so each field has its format
        // when its value arrives.
        if (auto* field = dynamic_cast<tNumberField*>(ControlAt(r.field))) field->SetNumberFormat(0, r.maximum, 0, false);
    }
    SetNumber(kDebugPingPeriod, pingPeriod);
    SetNumber(kDebugDiscrimination, discrimination);
    // The whole set is kept, not just the four values shown, because Close starts its test ping
    // from it.
    values = tSonar::The().GetPingValues();
    // Override starts unticked on every opening, whatever was chosen before. Closing the page
    // without ticking it sends a test flag of 0.
    SetChecked(kDebugOverride, false);
    override = 0;
    SetNumber(kDebugBl, values.bLen);
    SetNumber(kDebugIntraCorr, values.rcvInt);
    SetNumber(kDebugInterCorr, values.cCor);
    SetNumber(kDebugVoltage, values.gain);
}

void tSonarDebugPage::Close()
{
    tSonarClient sonar;
    tSonarTestFlags flags;
    // The record is read again before its six flags are replaced, so anything else it holds keeps
    // its stored value.
    sonar.LoadSonarItem16(flags);
    for (int32_t i = 0; i < 6; ++i) flags.flag[i] = Checked(kFlagBoxes[i]) ? 1 : 0;
    pingPeriod = static_cast<int16_t>(Number(kDebugPingPeriod));
    discrimination = static_cast<int16_t>(Number(kDebugDiscrimination));
    // The changed record is stored first and then committed; a commit before this would miss the
    // new flags.
    sonar.StoreSonarItem16(flags);
    (void)tDataStorageClient().CommitRecord(kTestFlagsGroup, 0);
    override = Checked(kDebugOverride) ? 1 : 0;
    // Starting from the kept values carries over members the page has no field for, such as
    // channel0 and period.
    tSonarTestPing ping = values;
    // The ping is marked enabled whether or not Override is ticked; that choice travels separately
    // through SetTestFlag.
    ping.enable = 1;
    ping.bLen = static_cast<int16_t>(Number(kDebugBl));
    ping.rcvInt = static_cast<int16_t>(Number(kDebugIntraCorr));
    ping.cCor = static_cast<int16_t>(Number(kDebugInterCorr));
    ping.gain = static_cast<int16_t>(Number(kDebugVoltage));
    // The noise window and sensitivity are fixed at 20 and 100, replacing what was read from the
    // sonar.
    ping.noiseWindowLength = kDebugNoiseWindow;
    ping.sensitivity = kDebugSensitivity;
    tSonar& s = tSonar::The();
    s.SetTestFlag(override);
    s.SetTestPing(ping);
    s.SetMiscDebug(Checked(kDebugMiscBool) ? 1 : 0);
    // The base class closes last, since everything above still reads the page's controls.
    tWindow::Close();
}
