#include "system/setup/display_setup_pages.h"

#include <cstring>

#include "foundation/group_manager_requests.h"
#include "ui/controls/check_box.h"
#include "ui/controls/level_slider.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_list.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/page_definition.h"
#include "ui/services/audio_client.h"
#include "userdata/xml_reader.h"

namespace {

constexpr int8_t kFont = 12;
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kHigh = {{"High"}, "slider end"};
constexpr tLanguageText kLow = {{"Low"}, "slider end"};

// Record groups the pages commit.
constexpr int32_t kDisplayGroup = 1;
constexpr int32_t kUnitGroup = 4;

// ---- Language ------------------------------------------------------------------------------------
constexpr tLanguageText kLanguageTitle = {{"Language"}};
constexpr tControlRecord kLanguageRecords[] = {
    {kControlScrollList, 0, 0, 0, 0, 0, 1, kFont, 0, 16, 32, 241, 257, &kEmpty, nullptr},
    {kControlTitleRecord, 1, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kLanguageTitle, nullptr},
};
// Each language's name as written in that language, by row; row 7's name is
// written in the Cyrillic letters of the fonts.
constexpr const char* kLanguageNames[tLanguagePage::kRows] = {
    "English", "Fran\xE7" "ais", "Deutsch", "Espa\xF1ol", "Italiano", "Dansk", "Svenska",
    nullptr, "Nederlands", "Suomi"};
constexpr const char kCyrillicName[] = "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";

// ---- Screen --------------------------------------------------------------------------------------
constexpr tLanguageText kScreenTitle = {{"Screen"}};
constexpr tLanguageText kContrast = {{"Contrast"}};
constexpr tLanguageText kContrastHelp = {{"Sets the display contrast."}};
constexpr tLanguageText kBrightness = {{"Brightness"}};
constexpr tLanguageText kBrightnessHelp = {{"Sets the display brightness."}};
constexpr tLanguageText kDisplayMode = {{"Display Mode"}};
constexpr tLanguageText kDisplayModeHelp = {{"Use different display modes for different viewing situations."}};
constexpr tLanguageText kModeNames[4] = {{{"Normal"}}, {{"High Contrast"}}, {{"Night Viewing"}}, {{"User"}}};

constexpr tControlRecord kScreenRecords[] = {
    {kControlTickSlider, 0, 0, 1, 0, 0, 0, kFont, 0, 80, 40, 169, 49, &kContrast, &kContrastHelp},
    {kControlTickSlider, 1, 0, 2, 1, 1, 0, kFont, 0, 80, 120, 169, 49, &kBrightness, &kBrightnessHelp},
    {kControlListBox, 2, 1, 2, 2, 2, 0, kFont, 0, 16, 200, 305, 57, &kDisplayMode, &kDisplayModeHelp},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kScreenTitle, nullptr},
    {kControlStaticText, 4, -1, -1, -1, -1, 0, kFont, 0, 264, 144, 49, 25, &kHigh, nullptr},
    {kControlStaticText, 5, -1, -1, -1, -1, 2, kFont, 0, 8, 144, 65, 25, &kLow, nullptr},
    {kControlStaticText, 6, -1, -1, -1, -1, 0, kFont, 0, 264, 64, 49, 25, &kHigh, nullptr},
    {kControlStaticText, 7, -1, -1, -1, -1, 2, kFont, 0, 8, 64, 65, 25, &kLow, nullptr},
};

// ---- Transparency --------------------------------------------------------------------------------
constexpr tLanguageText kTransparencyTitle = {{"Transparency"}};
constexpr tLanguageText kHundredPercent = {{"100%"}};
constexpr int8_t kTransparencyLabelFont = 20;
constexpr tControlRecord kTransparencyRecords[] = {
    {kControlSlider, 0, -1, -1, -1, -1, 0, kFont, 0, 28, 8, 40, 142, &kEmpty, nullptr},
    {kControlTitleRecord, 1, 0, 0, 0, 0, 1, kFont, 0, 0, 0, 0, 0, &kTransparencyTitle, nullptr},
    {kControlStaticText, 2, -1, -1, -1, -1, 1, kFont, 0, 25, 155, 50, 16, &kHundredPercent, nullptr},
};

// ---- Sounds --------------------------------------------------------------------------------------
constexpr tLanguageText kSoundsTitle = {{"Sounds"}};
constexpr tLanguageText kKeySounds = {{"Key Press Sounds"}};
constexpr tLanguageText kKeySoundsHelp = {{"Enables the sounds made when keys are pressed."}};
constexpr tLanguageText kAlarmSounds = {{"Alarm Sounds"}};
constexpr tLanguageText kAlarmSoundsHelp = {{"Enables the sounds made when an alarm goes off."}};
constexpr tLanguageText kVolume = {{"Volume"}, "sound"};
constexpr tLanguageText kVolumeHelp = {{"Sets the sound volume level."}};
constexpr tLanguageText kAlarmStyle = {{"Alarm Style"}};
constexpr tLanguageText kAlarmStyleHelp = {{"Sets the type of sounds played when an alarm goes off."}};
constexpr tLanguageText kExternalAudio = {{"Use External Audio"}};
constexpr tLanguageText kStyleNames[3] = {{{"Beeps"}}, {{"Sound Effects"}}, {{"Songs"}}};
constexpr int16_t kVolumeTick = 128;

constexpr tControlRecord kSoundsRecords[] = {
    {kControlCheckBox, 0, 0, 1, 0, 4, 0, kFont, 0, 24, 32, 209, 25, &kKeySounds, &kKeySoundsHelp},
    {kControlCheckBox, 1, 0, 2, 1, 4, 0, kFont, 0, 24, 72, 209, 25, &kAlarmSounds, &kAlarmSoundsHelp},
    {kControlTickSlider, 2, 1, 3, 2, 2, 0, kFont, 0, 84, 120, 309, 49, &kVolume, &kVolumeHelp},
    {kControlListBox, 3, 2, 3, 3, 3, 0, kFont, 0, 24, 192, 429, 57, &kAlarmStyle, &kAlarmStyleHelp},
    {kControlCheckBox, 4, 4, 2, 0, 4, 0, kFont, 0, 244, 32, 209, 25, &kExternalAudio, nullptr},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kSoundsTitle, nullptr},
    {kControlStaticText, 6, -1, -1, -1, -1, 0, kFont, 0, 404, 136, 65, 25, &kHigh, nullptr},
    {kControlStaticText, 7, -1, -1, -1, -1, 2, kFont, 0, 8, 136, 65, 25, &kLow, nullptr},
};

// ---- Units of Measure ----------------------------------------------------------------------------
constexpr tLanguageText kUnitsTitle = {{"Units of Measure"}};
constexpr tLanguageText kFeet = {{"Feet"}};
constexpr tLanguageText kFathoms = {{"Fathoms"}};
constexpr tLanguageText kMeters = {{"Meters"}};
constexpr tLanguageText kDepthHelp = {{"Sets the depth units."}};
constexpr tLanguageText kStatute = {{"Statute"}};
constexpr tLanguageText kNautical = {{"Nautical"}};
constexpr tLanguageText kMetric = {{"Metric"}};
constexpr tLanguageText kSpeedHelp = {{"Sets the speed and distance units."}};
constexpr tLanguageText kFahrenheit = {{"Fahrenheit"}};
constexpr tLanguageText kFahrenheitHelp = {{"Sets the temperature scale."}};
constexpr tLanguageText kCelsius = {{"Celsius"}};
constexpr tLanguageText kCelsiusHelp = {{"Sets the temperature units."}};
constexpr tLanguageText kGallons = {{"Gallons"}};
constexpr tLanguageText kLiters = {{"Liters"}};
constexpr tLanguageText kInchesHg = {{"Inches Hg"}};
constexpr tLanguageText kMillibars = {{"Millibars"}};
constexpr tLanguageText kPsi = {{"PSI"}};
constexpr tLanguageText kDepthFrame = {{"Depth"}};
constexpr tLanguageText kSpeedFrame = {{"Speed and Distance"}};
constexpr tLanguageText kTemperatureFrame = {{"Temperature"}};
constexpr tLanguageText kVolumeFrame = {{"Volume"}};
constexpr tLanguageText kPressureFrame = {{"Pressure"}};

constexpr tControlRecord kUnitsRecords[] = {
    {kControlRadioButton, 0, 0, 1, 0, 3, 0, kFont, 0, 32, 64, 129, 25, &kFeet, &kDepthHelp},
    {kControlRadioButton, 1, 0, 2, 1, 4, 0, kFont, 0, 32, 96, 105, 25, &kFathoms, &kDepthHelp},
    {kControlRadioButton, 2, 1, 6, 2, 5, 0, kFont, 0, 32, 128, 145, 25, &kMeters, &kDepthHelp},
    {kControlRadioButton, 3, 3, 4, 0, 3, 1, kFont, 0, 232, 64, 177, 25, &kStatute, &kSpeedHelp},
    {kControlRadioButton, 4, 3, 5, 1, 4, 1, kFont, 0, 232, 96, 177, 25, &kNautical, &kSpeedHelp},
    {kControlRadioButton, 5, 4, 8, 2, 5, 1, kFont, 0, 232, 128, 185, 25, &kMetric, &kSpeedHelp},
    {kControlRadioButton, 6, 2, 7, 6, 8, 2, kFont, 0, 32, 216, 157, 25, &kFahrenheit, &kFahrenheitHelp},
    {kControlRadioButton, 7, 6, 10, 7, 9, 2, kFont, 0, 32, 248, 121, 25, &kCelsius, &kCelsiusHelp},
    {kControlRadioButton, 8, 5, 9, 6, 8, 3, kFont, 0, 232, 216, 121, 25, &kGallons, nullptr},
    {kControlRadioButton, 9, 8, 10, 7, 9, 3, kFont, 0, 232, 248, 113, 25, &kLiters, nullptr},
    {kControlRadioButton, 10, 7, 11, 10, 9, 4, kFont, 0, 32, 336, 153, 25, &kInchesHg, nullptr},
    {kControlRadioButton, 11, 10, 12, 11, 9, 4, kFont, 0, 32, 368, 145, 25, &kMillibars, nullptr},
    {kControlRadioButton, 12, 11, 12, 12, 9, 4, kFont, 0, 32, 400, 121, 25, &kPsi, nullptr},
    {kControlTitleRecord, 13, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kUnitsTitle, nullptr},
    {kControlGroupFrame, 14, -1, -1, -1, -1, 0, kFont, 0, 8, 32, 185, 137, &kDepthFrame, nullptr},
    {kControlGroupFrame, 15, -1, -1, -1, -1, 0, kFont, 0, 208, 32, 225, 137, &kSpeedFrame, nullptr},
    {kControlGroupFrame, 16, -1, -1, -1, -1, 0, kFont, 0, 8, 184, 185, 105, &kTemperatureFrame, nullptr},
    {kControlGroupFrame, 17, -1, -1, -1, -1, 0, kFont, 0, 208, 184, 225, 105, &kVolumeFrame, nullptr},
    {kControlGroupFrame, 18, -1, -1, -1, -1, 0, kFont, 0, 8, 304, 185, 129, &kPressureFrame, nullptr},
};
// Each radio button's unit-settings index and value.
struct tUnitButton {
    int32_t setting;
    int32_t value;
};
constexpr tUnitButton kUnitButtons[] = {
    {2, 0}, {2, 1}, {2, 2},          // depth: feet, fathoms, meters
    {0, 0}, {0, 1}, {0, 2},          // speed and distance: statute, nautical, metric
    {1, 0}, {1, 1},                  // temperature: Fahrenheit, Celsius
    {7, 1}, {7, 0},                  // volume: gallons, liters
    {6, 0}, {6, 1}, {6, 2},          // pressure: inches of mercury, millibars, PSI
};
constexpr int32_t kUnitButtonCount = static_cast<int32_t>(sizeof(kUnitButtons) / sizeof(kUnitButtons[0]));

void Commit(int32_t group)
{
    SonarSetupCommit(group, 0);
}

void Hide(tControl* control)
{
    if (control != nullptr) control->visible = 0;
}

}  // namespace

// ---- Language ------------------------------------------------------------------------------------

tLanguagePage::tLanguagePage(const tPageArgs& args) : tSetupPage(args, tPageSize{273, 305}, 1) {}

int32_t tLanguagePage::RowOfLanguage(int32_t number)
{
    for (int32_t row = 0; row < kRows; ++row) {
        if (kLanguageOfRow[row] == number) return row;
    }
    return -1;
}

void tLanguagePage::SetUp()
{
    BuildFrom(MakePageDefinition(kLanguageRecords));
}

void tLanguagePage::Fill()
{
    auto* list = Control<tScrollList>(kList);
    if (list == nullptr) return;
    list->Clear();
    for (int32_t row = 0; row < kRows; ++row) {
        const char* name = kLanguageNames[row];
        list->AddItem(name != nullptr ? tString(name) : XmlTextToString(kCyrillicName, sizeof kCyrillicName - 1), 1, 0);
    }
    const int32_t row = RowOfLanguage(language);
    list->SetSelection(row >= 0 ? row : 0, 1);
    focusIndex = kList;
    list->focused = 1;
}

void tLanguagePage::Close()
{
    const auto* list = Control<tScrollList>(kList);
    const int32_t row = list != nullptr ? list->selected : -1;
    const int32_t chosen = row >= 0 && row < kRows ? kLanguageOfRow[row] : language;
    if (chosen == language) {
        tWindow::Close();
        return;
    }
    // The GroupManager closes and rebuilds every page, this one included,
    // in the new language.
    tGroupManagerClient().SetLanguage(chosen);
}

// ---- Screen --------------------------------------------------------------------------------------

// ---- slider pages ----------------------------------------------------------------

void tSliderSetupPage::Step(int32_t direction, uint8_t pressed)
{
    tTickSlider* slider = FocusedSlider();
    if (slider == nullptr) {
        if (direction < 0) {
            tSetupPage::OnLeftKey(pressed);
        } else {
            tSetupPage::OnRightKey(pressed);
        }
        return;
    }
    const bool refused = direction < 0 ? slider->EditKeyLeft(pressed) : slider->EditKeyRight(pressed);
    if (refused) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    OnControlChanged(focusIndex);
    RequestRepaint();
}

void tSliderSetupPage::OnLeftKey(uint8_t pressed)
{
    Step(-1, pressed);
}

void tSliderSetupPage::OnRightKey(uint8_t pressed)
{
    Step(1, pressed);
}

tScreenPage::tScreenPage(const tPageArgs& args) : tSliderSetupPage(args, tPageSize{337, 273}, 1) {}

void tScreenPage::SetUp()
{
    BuildFrom(MakePageDefinition(kScreenRecords));
}

void tScreenPage::Fill()
{
    DisplaySettingsLoad(mSettings);
    if (auto* contrast = Control<tTickSlider>(kContrast)) {
        contrast->SetRange(0, 10);
        contrast->SetStep(1);
        contrast->SetValue(mSettings.contrast);
    }
    if (auto* brightness = Control<tTickSlider>(kBrightness)) {
        brightness->SetRange(0, 16);
        brightness->SetStep(1);
        brightness->SetValue(mSettings.brightness);
    }
    if (auto* list = Control<tListBox>(kDisplayMode)) {
        list->Clear();
        const int32_t rows = DisplayModeRows(ScreenImageLoad());
        for (int32_t i = 0; i < rows; ++i) list->AddItem(Text(kModeNames[i]));
        list->SetSelection(mSettings.displayMode);
    }
    focusIndex = kContrast;
    if (auto* first = ControlAt(kContrast); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
}

tTickSlider* tScreenPage::FocusedSlider()
{
    if ((focusIndex != kContrast && focusIndex != kBrightness) || editMode != 0) return nullptr;
    return Control<tTickSlider>(focusIndex);
}

void tScreenPage::OnEnterKey(uint8_t pressed)
{
    if (focusIndex == kContrast || focusIndex == kBrightness) {
        if (pressed == 0) {
            (void)BeepInvalidKeyOnce();
            refusedToneGiven = 0;
        }
        return;
    }
    tSetupPage::OnEnterKey(pressed);
}

void tScreenPage::OnControlChanged(int16_t index)
{
    if (index == kContrast) {
        if (const auto* s = Control<tTickSlider>(kContrast)) mSettings.contrast = s->GetValue();
    } else if (index == kBrightness) {
        if (const auto* s = Control<tTickSlider>(kBrightness)) mSettings.brightness = s->GetValue();
    } else if (index == kDisplayMode) {
        if (const auto* list = Control<tListBox>(kDisplayMode)) mSettings.displayMode = list->GetSelection();
        // While the list is open nothing is stored.
        if (editMode != 0) return;
        if (auto* s = Control<tTickSlider>(kBrightness)) s->SetValue(mSettings.brightness);
        (void)DisplaySettingsSave(mSettings);
        SonarSetupApplyDisplay();
        return;
    } else {
        return;
    }
    (void)DisplaySettingsSave(mSettings);
}

void tScreenPage::Paint()
{
    // POWER steps the backlight, which is the stored brightness, while the
    // page may be open.
    tDisplaySettings stored;
    DisplaySettingsLoad(stored);
    mSettings.brightness = stored.brightness;
    if (auto* s = Control<tTickSlider>(kBrightness)) s->SetValue(stored.brightness);
    tSetupPage::Paint();
}

void tScreenPage::Close()
{
    tSetupPage::Close();
    Commit(kDisplayGroup);
}

// ---- Transparency --------------------------------------------------------------------------------

tTransparencyPage::tTransparencyPage(const tPageArgs& args) : tSetupPage(args, tPageSize{79, 176}, 0)
{
    // Vertically centred at the left edge of the screen.
    const int16_t top = static_cast<int16_t>((viewHeight - height) / 2);
    bottom = static_cast<int16_t>(bottom - y + top);
    right = static_cast<int16_t>(right - x);
    y = top;
    x = 0;
}

int32_t tTransparencyPage::PercentOf(int32_t transparency)
{
    return (transparency * 15625 + 5000) / 10000;
}

int32_t tTransparencyPage::TransparencyOf(int32_t percent)
{
    return (percent * 64 + 50) / 100;
}

void tTransparencyPage::SetUp()
{
    BuildFrom(MakePageDefinition(kTransparencyRecords));
    singleControl = 1;
}

void tTransparencyPage::Fill()
{
    DisplaySettingsLoad(mSettings);
    if (auto* label = ControlAt(kLabel)) label->SetFont(kTransparencyLabelFont);
    auto* slider = Control<tSlider>(kSlider);
    if (slider == nullptr) return;
    slider->SetRange(0, 100);
    slider->SetValue(static_cast<int16_t>(PercentOf(mSettings.transparency)));
    focusIndex = kSlider;
    slider->focused = 1;
    slider->SetEditMode(1);
    editMode = slider->inEdit;
    OnControlChanged(kSlider);
}

void tTransparencyPage::OnControlChanged(int16_t index)
{
    const auto* slider = Control<tSlider>(kSlider);
    if (index != kSlider || slider == nullptr) return;
    DisplaySettingsLoad(mSettings);
    mSettings.transparency = static_cast<int16_t>(TransparencyOf(slider->GetValue()));
    (void)DisplaySettingsSave(mSettings);
    tString text(static_cast<int32_t>(slider->GetValue()));
    text.Append(tString("%"));
    if (auto* label = ControlAt(kLabel)) label->SetLabel(text);
    SonarSetupApplyDisplay();
}

void tTransparencyPage::OnExitKey(uint8_t pressed)
{
    OnEnterKey(pressed);
}

void tTransparencyPage::Close()
{
    tSetupPage::Close();
    Commit(kDisplayGroup);
}

// ---- Sounds --------------------------------------------------------------------------------------

tSoundsPage::tSoundsPage(const tPageArgs& args) : tSliderSetupPage(args, tPageSize{476, 273}, 1) {}

void tSoundsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kSoundsRecords));
}

void tSoundsPage::Fill()
{
    // "Use External Audio" is never drawn, focused or used.
    Hide(ControlAt(kExternalAudio));
    tAudioClient().GetAudioSettings(mSettings);
    if (mSettings.volume > kMaxVolume) mSettings.volume = kMaxVolume;
    SetChecked(ControlAt(kKeySounds), mSettings.keyPressSounds);
    SetChecked(ControlAt(kAlarmSounds), mSettings.alarmSounds);
    if (auto* volume = Control<tTickSlider>(kVolume)) {
        volume->SetRange(0, static_cast<int16_t>(kMaxVolume));
        volume->SetStep(kVolumeTick);
        volume->SetValue(static_cast<int16_t>(mSettings.volume));
    }
    if (mSettings.alarmStyle < 0 || mSettings.alarmStyle > 2) mSettings.alarmStyle = 0;
    if (auto* list = Control<tListBox>(kAlarmStyle)) {
        list->Clear();
        for (const tLanguageText& name : kStyleNames) list->AddItem(Text(name));
        list->SetSelection(mSettings.alarmStyle);
    }
    focusIndex = kKeySounds;
    if (auto* first = ControlAt(kKeySounds); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
}

tTickSlider* tSoundsPage::FocusedSlider()
{
    return focusIndex == kVolume ? Control<tTickSlider>(kVolume) : nullptr;
}

void tSoundsPage::OnEnterKey(uint8_t pressed)
{
    if (focusIndex == kVolume) {
        // One tone for the press and its release together.
        if (pressed != 0) {
            (void)BeepInvalidKeyOnce();
        } else {
            refusedToneGiven = 0;
        }
        return;
    }
    tSetupPage::OnEnterKey(pressed);
}

void tSoundsPage::OnControlChanged(int16_t index)
{
    switch (index) {
    case kKeySounds: mSettings.keyPressSounds = Checked(ControlAt(kKeySounds)); break;
    case kAlarmSounds: mSettings.alarmSounds = Checked(ControlAt(kAlarmSounds)); break;
    case kVolume:
        if (const auto* volume = Control<tTickSlider>(kVolume)) mSettings.volume = static_cast<uint16_t>(volume->GetValue());
        break;
    case kAlarmStyle:
        if (const auto* list = Control<tListBox>(kAlarmStyle)) mSettings.alarmStyle = list->GetSelection();
        break;
    default: break;
    }
    if (!(editMode != 0 && index == kAlarmStyle)) tAudioClient().SetAudioSettings(mSettings);
    SonarSetupApplyDisplay();
}

void tSoundsPage::Close()
{
    tSetupPage::Close();
    Commit(kAudioSettingsGroup);
}

// ---- Units of Measure ----------------------------------------------------------------------------

tUnitsPage::tUnitsPage(const tPageArgs& args) : tSetupPage(args, tPageSize{441, 453}, 1) {}

void tUnitsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kUnitsRecords));
}

void tUnitsPage::Fill()
{
    mSettings = LoadUnitSettings();
    for (int32_t i = 0; i < kUnitButtonCount; ++i) {
        SetChecked(ControlAt(i), mSettings.units[kUnitButtons[i].setting] == kUnitButtons[i].value);
    }
    focusIndex = 0;
    if (auto* first = ControlAt(0); first != nullptr && first->IsSelectable()) first->AsSelectable()->focused = 1;
}

void tUnitsPage::Close()
{
    tSetupPage::Close();
    for (int32_t i = 0; i < kUnitButtonCount; ++i) {
        if (Checked(ControlAt(i))) mSettings.units[kUnitButtons[i].setting] = kUnitButtons[i].value;
    }
    (void)SaveUnitSettings(mSettings);
    Commit(kUnitGroup);
    SonarSetupApplyDisplay();
}
