/*
 * Runs two key-driven pages of a test chain. The audio page keeps its level in volume, which Fill
 * takes from the audio client; each later change goes through StoreVolume, so client and slider
 * are updated together. The CAN page fills one status field and otherwise only reacts to keys.
 * Volume keys act when pressed, whereas palette and exit act on release. Leaving either page
 * starts the next step of the chain before the page closes.
 */
#include "system/pages/test_pages.h"

#include "graphics/display_settings.h"
#include "graphics/resource_facade.h"
#include "system/factory_test.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/page_definition.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"

namespace {

constexpr tPageId kBacklightAudioPageId{kPageGroupMenu, 16};
constexpr tPageId kCanTestPageId{kPageGroupMenu, 31};
constexpr tPageSize kScreenSize{640, 480};
constexpr int8_t kFont = 12;

// ---- "Backlight/Audio Test" -------------------------------------------------------------
enum eBacklightControl : int16_t {
    // These values have to match the index column of kBacklightRecords, since the controls are
    // looked up by them.
    kVolumeControl = 0,
    kPiezo = 1,
    kAudioOutLeft = 2,
    kAudioOutRight = 3,
    kAudioOutBoth = 4,
};

constexpr tLanguageText kAudioOutBothText = {{"Audio Out Both"}};
constexpr tLanguageText kAudioOutRightText = {{"Audio Out Right"}};
constexpr tLanguageText kAudioOutLeftText = {{"Audio Out Left"}};
constexpr tLanguageText kPiezoText = {{"Piezo"}};
constexpr tLanguageText kAudioVolume = {{"Audio Volume"}};
constexpr tLanguageText kBacklightTitle = {{"Backlight/Audio Test"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kBacklightRecords[] = {
    {kControlRadioButton, 4, 3, 4, 4, 4, 0, kFont, 0, 108, 356, 173, 25, &kAudioOutBothText, nullptr},
    {kControlRadioButton, 3, 2, 4, 3, 3, 0, kFont, 0, 108, 324, 173, 25, &kAudioOutRightText, nullptr},
    {kControlRadioButton, 2, 1, 3, 2, 2, 0, kFont, 0, 108, 288, 173, 25, &kAudioOutLeftText, nullptr},
    {kControlRadioButton, 1, 0, 2, 1, 1, 0, kFont, 0, 108, 252, 173, 25, &kPiezoText, nullptr},
    {kControlTickSlider, 0, 0, 1, 0, 0, 0, kFont, 0, 120, 124, 409, 81, &kAudioVolume, nullptr},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kBacklightTitle, nullptr},
};

// ---- "CAN Test Page" ------------------------------------------------------------------------
constexpr int16_t kCanStatusControl = 1;

constexpr tLanguageText kRx1 = {{"Rx1"}};
constexpr tLanguageText kRx0 = {{"Rx0"}};
constexpr tLanguageText kTx2 = {{"Tx2"}};
constexpr tLanguageText kTx1 = {{"Tx1"}};
constexpr tLanguageText kTx0 = {{"Tx0"}};
constexpr tLanguageText kReceiveBuffers = {{"Recieve Buffers"}};
constexpr tLanguageText kTransmitBuffers = {{"Transmit Buffers"}};
constexpr tLanguageText kTest = {{"Test"}};
constexpr tLanguageText kCanStatus = {{"CAN Status"}};
constexpr tLanguageText kCanTitle = {{"CAN Test Page"}};
constexpr tLanguageText kPressEnter = {{"Press ENT Key"}};

// The columns are in the same order as in kBacklightRecords. Every control except the title has -1
// for its four neighbours, so the table links no control to another.
constexpr tControlRecord kCanRecords[] = {
    {kControlNameField, 9, -1, -1, -1, -1, 0, kFont, 0, 252, 380, 165, 61, &kRx1, nullptr},
    {kControlNameField, 8, -1, -1, -1, -1, 0, kFont, 0, 32, 380, 165, 61, &kRx0, nullptr},
    {kControlNameField, 7, -1, -1, -1, -1, 0, kFont, 0, 456, 240, 165, 61, &kTx2, nullptr},
    {kControlNameField, 6, -1, -1, -1, -1, 0, kFont, 0, 252, 240, 165, 61, &kTx1, nullptr},
    {kControlNameField, 5, -1, -1, -1, -1, 0, kFont, 0, 32, 240, 165, 61, &kTx0, nullptr},
    {kControlGroupFrame, 4, -1, -1, -1, -1, 0, kFont, 0, 16, 344, 417, 117, &kReceiveBuffers, nullptr},
    {kControlGroupFrame, 3, -1, -1, -1, -1, 0, kFont, 0, 16, 204, 613, 121, &kTransmitBuffers, nullptr},
    {kControlPushButton, 0, -1, -1, -1, -1, 0, kFont, 0, 20, 48, 137, 45, &kTest, nullptr},
    {kControlNameField, 1, -1, -1, -1, -1, 0, kFont, 0, 20, 124, 389, 61, &kCanStatus, nullptr},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kCanTitle, nullptr},
};

// The chain's next page, then this page closes.
void HandBack(tWindow& page)
{
    // The next step receives this page's opener and not the page itself, so it does not depend on
    // the page that closes in the next statement.
    RunFactoryTestSequence(page.opener);
    page.Close();
}

}  // namespace

// ---- "Backlight/Audio Test" ---------------------------------------------------------------------

tBacklightAudioTestPage::tBacklightAudioTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kBacklightAudioPageId, {0, 0}, kScreenSize, 0)
{
}

void tBacklightAudioTestPage::SetUp()
{
    // Five controls and the title; the number has to agree with the table and with the size of
    // mControls.
    mControls.Build(*this, 6, MakePageDefinition(kBacklightRecords));
}

// Takes the current level from the audio client and then prepares the slider, the one control
// besides the title that is left visible.
void tBacklightAudioTestPage::Fill()
{
    focusIndex = kVolumeControl;
    tAudioSettings settings;
    tAudioClient().GetAudioSettings(settings);
    volume = static_cast<int16_t>(settings.volume);
    // Writes the settings back at once, so merely opening the page replaces everything but the
    // volume with the defaults of tAudioSettings.
    StoreVolume();
    if (auto* slider = dynamic_cast<tTickSlider*>(ControlAt(kVolumeControl))) {
        slider->SetRange(0, kVolumeMaximum);
        slider->SetStep(kVolumeStep);
        // StoreVolume has already set this value, but before the slider had its range and step, so
        // it is set again now.
        slider->SetValue(volume);
    }
    // The radio buttons are built from the table but hidden, and the click and change handlers of
    // this class are empty.
    for (int16_t i : {kPiezo, kAudioOutLeft, kAudioOutRight, kAudioOutBoth}) {
        if (tControl* c = ControlAt(i)) c->visible = 0;
    }
}

// Expects volume to lie between 0 and kVolumeMaximum, because it is converted to an unsigned value
// without a check. The key handlers keep to that range.
void tBacklightAudioTestPage::StoreVolume()
{
    tAudioSettings settings;  // both flags set, beeps
    settings.volume = static_cast<uint16_t>(volume);
    tAudioClient().SetAudioSettings(settings);
    if (auto* slider = dynamic_cast<tTickSlider*>(ControlAt(kVolumeControl))) slider->SetValue(volume);
}

// Draws the border and the controls itself and does not call the base class Paint.
void tBacklightAudioTestPage::Paint()
{
    if (paintSuppressed != 0) return;
    DrawBorder(1, 0, -1);
    DrawControls();
}

void tBacklightAudioTestPage::OnRightKey(uint8_t pressed)
{
    if (pressed == 0) return;
    // At the maximum the key only beeps; nothing is stored or redrawn.
    if (volume > kVolumeMaximum - 1) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    const int16_t old = volume;
    // The last step is shortened to end exactly on the maximum. From 0, ten presses reach 1020 and
    // the eleventh gives 1024, not 1122. The test is made before adding, so the sum never passes
    // the limit.
    volume = static_cast<int16_t>(old > kVolumeMaximum - kVolumeStep ? kVolumeMaximum : old + kVolumeStep);
    StoreVolume();
    RequestScreenUpdate();
}

void tBacklightAudioTestPage::OnLeftKey(uint8_t pressed)
{
    if (pressed == 0) return;
    // At zero the key only beeps, as the right key does at the maximum.
    if (volume < 1) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    // Stops at 0 when no more than one step is left. Going down from 1024, ten presses reach 4 and
    // the next gives 0, so the levels on the way down differ from those on the way up.
    volume = static_cast<int16_t>(volume > kVolumeStep ? volume - kVolumeStep : 0);
    StoreVolume();
    RequestScreenUpdate();
}

void tBacklightAudioTestPage::OnUpKey(uint8_t pressed)
{
    // Only asks for a redraw; the focus index set in Fill is left as it is.
    if (pressed != 0) RequestScreenUpdate();
}

void tBacklightAudioTestPage::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) RequestScreenUpdate();
}

void tBacklightAudioTestPage::OnMenuKey(uint8_t pressed)
{
    if (pressed == 0) RequestScreenUpdate();
}

void tBacklightAudioTestPage::OnEnterKey(uint8_t pressed)
{
    // Acts on release alone, so one stroke of the key, press and release, switches the palette
    // once.
    if (pressed == 0) TogglePaletteMode();
}

void tBacklightAudioTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // The result of the call below is ignored, so this start value stands if the call leaves mode
    // untouched.
    uint8_t mode = 0;
    (void)GetPaletteMode(mode);
    // Leaving the page flips the palette mode: 0 becomes 1, and any other value becomes 0.
    SetPaletteMode(mode != 0 ? 0 : 1);
    tDisplaySettings settings;
    DisplaySettingsLoad(settings);
    (void)DisplaySettingsSave(settings);
    // Comes last, since it closes the page after the palette and display settings have been dealt
    // with.
    HandBack(*this);
}

// ---- "CAN Test Page" ------------------------------------------------------------------------------

tCanTestPage::tCanTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kCanTestPageId, {0, 0}, kScreenSize, 0)
{
}

void tCanTestPage::SetUp()
{
    // Nine controls and the title, matching kCanRecords and the size of mControls.
    mControls.Build(*this, 10, MakePageDefinition(kCanRecords));
}

void tCanTestPage::Fill()
{
    if (auto* status = dynamic_cast<tNameField*>(ControlAt(kCanStatusControl))) {
        const tString prompt = LanguageText(&kPressEnter, language);
        // The length is taken from the prompt before the text is set, so the field fits the
        // wording of the current language.
        status->SetLength(1, prompt.Length());
        status->SetText(prompt);
    }
}

void tCanTestPage::OnUpKey(uint8_t pressed)
{
    if (pressed != 0) RequestScreenUpdate();
}

void tCanTestPage::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) RequestScreenUpdate();
}

void tCanTestPage::OnMenuKey(uint8_t pressed)
{
    if (pressed == 0) RequestScreenUpdate();
}

void tCanTestPage::OnZoomOutKey(uint8_t pressed)
{
    // The palette switch is on this key because ENTER has an empty handler on this page. It acts
    // on release.
    if (pressed == 0) TogglePaletteMode();
}

void tCanTestPage::OnExitKey(uint8_t pressed)
{
    // Reacts to the release only, so the chain moves on once per stroke.
    if (pressed == 0) HandBack(*this);
}
