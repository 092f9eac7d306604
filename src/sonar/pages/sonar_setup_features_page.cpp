/*
 * Shows one sonar preset as a page of controls and writes each change to the stored records. Fill
 * loads the records into members and sets the controls from them; OnControlChanged goes the other
 * way, updating a member, correcting the switches that depend on it, storing the record and, for
 * most settings, posting an event. Choosing, resetting or renaming a preset goes through Refill,
 * which stores the loaded records again and then calls Fill. Most records are addressed by
 * mPreset, so it has to be right before any load or store. Close commits the record groups last.
 */
#include "sonar/pages/sonar_setup_features_page.h"

#include "faces/event_generator_client.h"
#include "host/product_model.h"
#include "sonar/sonar.h"
#include "sonar/sonar_picture.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/radio_button.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kFont = 12;
// Posted through the event generator after a change the sonar applies.
constexpr int32_t kSonarSettingsEvent = 43;

constexpr tLanguageText kTitle = {{"Sonar Features"}};
constexpr tLanguageText kSonarPresets = {{"Sonar Presets"}};
constexpr tLanguageText k50 = {{"50 kHz"}};
constexpr tLanguageText k50Help = {{"50 kHz is best for deep water."}};
constexpr tLanguageText k200 = {{"200 kHz"}};
constexpr tLanguageText k200Help = {{"200 kHz is best for shallow water."}};
constexpr tLanguageText kTransducerFrequency = {{"Transducer Frequency"}};
constexpr tLanguageText kManual = {{"Chart Manual Mode"}};
constexpr tLanguageText kManualHelp = {{"Disables automatic chart display features."}};
constexpr tLanguageText kFishSymbolsText = {{"Fish Symbols"}};
constexpr tLanguageText kFishSymbolsHelp = {{"Identify fish and display fish symbols."}};
constexpr tLanguageText kFishDepthsText = {{"Fish Depths"}};
constexpr tLanguageText kFishDepthsHelp = {{"Show the depths of identified fish."}};
constexpr tLanguageText kFinmarkText = {{"Finmark"}};
constexpr tLanguageText kSkimfilter50 = {{"Skimfilter 50 kHz"}};
constexpr tLanguageText kNoise50Text = {{"Noise Rejection 50 kHz"}};
constexpr tLanguageText kSkimfilter200 = {{"Skimfilter 200 kHz"}};
constexpr tLanguageText kNoise200Text = {{"Noise Rejection 200 kHz"}};
constexpr tLanguageText kSkimfilter = {{"Skimfilter"}};
constexpr tLanguageText kNoiseRejection = {{"Noise Rejection"}};
constexpr tLanguageText kSkimHelp = {{"Sets the level of surface clutter elimination on the sonar chart."}};
constexpr tLanguageText kNoiseHelp = {{"Sets the level of signal processing for noise elimination on the sonar chart."}};
constexpr tLanguageText kChartModeText = {{"Sonar Chart Mode"}};
constexpr tLanguageText kChartModeHelp = {{"Selects a method of displaying sonar echoes."}};
constexpr tLanguageText kAutoSensitivityText = {{"Auto Sensitivity"}};
constexpr tLanguageText kAutoSensitivityHelp = {{"Automatically adjust the sensitivity based on depth."}};
constexpr tLanguageText kAutoRangeText = {{"Auto Depth Range"}};
constexpr tLanguageText kAutoRangeHelp = {{"Automatically sets the depth range shown on the sonar chart to always "
                                           "keep the bottom in view."}};
constexpr tLanguageText kZoomBarText = {{"Zoom Bar"}};
constexpr tLanguageText kZoomBarHelp = {{"Shows the zoom bar on the sonar chart."}};
constexpr tLanguageText kZoneBarText = {{"Zone Alarm Bar"}};
constexpr tLanguageText kZoneBarHelp = {{"Shows the zone alarm bar on the sonar chart."}};
constexpr tLanguageText kScopeText = {{"Amplitude Scope"}};
constexpr tLanguageText kResetText = {{"Reset Preset"}};
constexpr tLanguageText kPresetNameText = {{"Preset Name"}};
// The row order is the stored level: FillLevels selects a row by the level in the record and
// OnControlChanged stores the row number back, so Medium is 2. Reordering the rows would change
// the meaning of levels already stored.
constexpr tLanguageText kLevels[4] = {{{"Off"}}, {{"Low"}}, {{"Medium"}}, {{"High"}}};
// The chart mode rows' texts by palette index.
constexpr tLanguageText kModeNames[9] = {
    {{"Grayscale"}},        {{"Reverse Grayscale"}}, {{"Blue Background"}},       {{"White Background"}},
    {{"Nightview"}},        {{"Rimefind"}},          {{"User Defined"}},          {{"Bottom Color Tracking"}},
    {{"User Defined Regions"}},
};

using F = tSonarFeaturesPage;
// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlListBox, F::kPresets, -1, F::kPresetName, -1, F::kChartMode, 0, kFont, 0, 16, 32, 250, 50,
     &kSonarPresets, nullptr},
    {kControlRadioButton, F::k50kHz, F::kResetPreset, F::kFishSymbols, -1, F::k200kHz, 1, kFont, 0, 24, 218, 112,
     28, &k50, &k50Help},
    {kControlCheckBox, F::kManualMode, F::kFishDepths, F::kAmplitudeScope, -1, F::kAutoRange, 0, kFont, 0, 16, 374,
     264, 28, &kManual, &kManualHelp},
    {kControlCheckBox, F::kFishSymbols, F::k50kHz, F::kFishDepths, -1, F::kNoise, 0, kFont, 0, 28, 296, 230, 28,
     &kFishSymbolsText, &kFishSymbolsHelp},
    {kControlCheckBox, F::kFishDepths, F::kFishSymbols, F::kManualMode, -1, F::kAutoSensitivity, 0, kFont, 0, 28,
     328, 230, 28, &kFishDepthsText, &kFishDepthsHelp},
    {kControlListBox, F::kSkim, F::kNoise50, F::kNoise, F::k200kHz, -1, 0, kFont, 0, 290, 200, 254, 50,
     &kSkimfilter200, &kSkimHelp},
    {kControlListBox, F::kNoise, F::kSkim, F::kAutoSensitivity, F::kFishSymbols, -1, 0, kFont, 0, 290, 254, 254, 50,
     &kNoise200Text, &kNoiseHelp},
    {kControlListBox, F::kChartMode, -1, F::kSkim50, F::kPresets, -1, 0, kFont, 0, 290, 32, 254, 50,
     &kChartModeText, &kChartModeHelp},
    {kControlCheckBox, F::kAutoSensitivity, F::kNoise, F::kAutoRange, F::kFishDepths, -1, 0, kFont, 0, 290, 310, 254,
     26, &kAutoSensitivityText, &kAutoSensitivityHelp},
    {kControlCheckBox, F::kAutoRange, F::kAutoSensitivity, F::kZoomBar, F::kManualMode, -1, 0, kFont, 0, 290, 338,
     254, 26, &kAutoRangeText, &kAutoRangeHelp},
    {kControlCheckBox, F::kZoomBar, F::kAutoRange, F::kZoneAlarmBar, F::kManualMode, -1, 0, kFont, 0, 290, 366, 254,
     26, &kZoomBarText, &kZoomBarHelp},
    {kControlCheckBox, F::kZoneAlarmBar, F::kZoomBar, -1, F::kAmplitudeScope, -1, 0, kFont, 0, 290, 394, 254, 26,
     &kZoneBarText, &kZoneBarHelp},
    {kControlGroupFrame, F::kFinmark, -1, -1, -1, -1, 0, kFont, 0, 16, 276, 250, 88, &kFinmarkText, nullptr},
    {kControlListBox, F::kSkim50, F::kChartMode, F::kNoise50, F::kResetPreset, -1, 0, kFont, 0, 290, 88, 254, 50,
     &kSkimfilter50, &kSkimHelp},
    {kControlListBox, F::kNoise50, F::kSkim50, F::kSkim, F::k50kHz, -1, 0, kFont, 0, 290, 144, 254, 50,
     &kNoise50Text, &kNoiseHelp},
    {kControlCheckBox, F::kAmplitudeScope, F::kManualMode, -1, -1, F::kZoneAlarmBar, 0, kFont, 0, 16, 404, 250, 28,
     &kScopeText, nullptr},
    {kControlRadioButton, F::k200kHz, F::kResetPreset, F::kFishSymbols, F::k50kHz, F::kSkim, 1, kFont, 0, 140, 218,
     124, 28, &k200, &k200Help},
    {kControlTitleRecord, 17, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kTitle, nullptr},
    {kControlGroupFrame, F::kFrequencyFrame, -1, -1, -1, -1, 0, kFont, 0, 16, 188, 250, 78, &kTransducerFrequency,
     nullptr},
    {kControlPushButton, F::kResetPreset, F::kPresetName, F::k50kHz, -1, F::kSkim50, 0, kFont, 0, 16, 146, 250, 34,
     &kResetText, nullptr},
    {kControlTextField, F::kPresetName, F::kPresets, F::kResetPreset, -1, F::kSkim50, 0, kFont, 0, 16, 88, 250, 50,
     &kPresetNameText, nullptr},
};

// A null control is skipped, so callers can pass the result of ControlAt without testing it.
void Show(tControl* control, bool on)
{
    if (control != nullptr) control->visible = on ? 1 : 0;
}

}  // namespace

tSonarFeaturesPage::tSonarFeaturesPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{560, 447}, 1) {}

void tSonarFeaturesPage::SetUp()
{
    // The records run in index order from 0 to 20. The title holds 17, the one number that
    // eControl leaves out, so a new control must not take it.
    BuildFrom(MakePageDefinition(kRecords));
}

bool tSonarFeaturesPage::Checked(int16_t index) const
{
    // The leading :: reaches the free function, which takes a control. Without it the name would
    // find this member, which takes an index.
    return ::Checked(ControlAt(index));
}

void tSonarFeaturesPage::Check(int16_t index, bool on)
{
    SetChecked(ControlAt(index), on);
}

// A missing list gives 0, which callers cannot tell from its first row.
int32_t tSonarFeaturesPage::ListRow(int16_t index) const
{
    const auto* list = Control<tListBox>(index);
    return list != nullptr ? list->GetSelection() : 0;
}

// Copies one frequency's record into a pair of lists. The caller decides which pair shows which
// record, because the pair without a frequency in its index serves either one when the page shows
// a single pair.
void tSonarFeaturesPage::FillLevels(int16_t skim, int16_t noise, const tSonarProcessing& p)
{
    if (auto* list = Control<tListBox>(skim)) list->SetSelection(p.skimfilter);
    if (auto* list = Control<tListBox>(noise)) list->SetSelection(p.noiseRejection);
}

void tSonarFeaturesPage::Fill()
{
    tSonarClient client;
    // The preset number comes first because the loads below take it by pointer to pick their
    // record.
    mPreset = client.LoadSonarState();
    mCapability = GetModelFeature2();
    int32_t layout = -1, page = -1;
    SonarSetupPageLayout(layout, page);
    // Both values must be 2 for the two-frequency layout; starting them at -1 keeps the flag false
    // unless the call sets them.
    mBoth = layout == 2 && page == 2;
    client.LoadSonarItem5(&mPreset, mDisplay);
    client.LoadSonarItem12(&mPreset, mChartMode);
    client.LoadSonarRange(&mPreset, mRange);
    client.LoadSonarItem6(&mPreset, m200);
    if (mCapability == 2) client.LoadSonarItem71(&mPreset, m50);
    mWindow = SonarSetupChartWindow();
    // The display options are addressed by chart window and not by preset, so they stand apart
    // from the records loaded above.
    LoadChartDisplayOptions(mWindow, mOptions);
    Check(kZoomBar, mOptions.switches[kChartZoomBar] != 0);
    Check(kZoneAlarmBar, mOptions.switches[kChartZoneBar] != 0);
    Check(kAmplitudeScope, mOptions.switches[kChartAmplitudeScope] != 0);

    for (int16_t index : {kSkim, kNoise, kSkim50, kNoise50}) {
        if (auto* list = Control<tListBox>(index)) {
            // Fill runs again on every Refill, so without the clear the four levels would be added
            // a second time. The rows go in before FillLevels selects among them.
            list->Clear();
            for (const tLanguageText& level : kLevels) list->AddItem(Text(level));
        }
    }
    // With both frequencies on screen each has its own pair of lists and there is nothing to
    // choose, so the radio buttons and their frame are hidden. Otherwise one pair remains and
    // ShowFrequency decides which record it shows.
    if (mBoth) {
        for (int16_t index : {k50kHz, k200kHz, kFrequencyFrame}) Show(ControlAt(index), false);
        Show(ControlAt(kSkim50), true);
        Show(ControlAt(kNoise50), true);
        FillLevels(kSkim50, kNoise50, m50);
        FillLevels(kSkim, kNoise, m200);
    } else {
        Show(ControlAt(kSkim50), false);
        Show(ControlAt(kNoise50), false);
        // The control records label this pair for 200 kHz. When it can stand for either frequency,
        // the label must not name one.
        if (tControl* c = ControlAt(kSkim)) c->SetLabel(Text(kSkimfilter));
        if (tControl* c = ControlAt(kNoise)) c->SetLabel(Text(kNoiseRejection));
        ShowFrequency();
    }

    tSonarPaletteBand custom;
    LoadSonarCustomPalette(custom);
    tSonarRegionsPalette regions;
    LoadSonarRegionsPalette(regions);
    // The rows depend on the two user palettes, so a row number is not a palette number. If the
    // palettes were 0, 1 and 3, row 2 would read "White Background" and store 3. RowOf makes the
    // reverse step from the stored palette to its row.
    mModes = SonarChartModeRows(custom.lineWidth >= 0, regions.band[0].lineWidth >= 0);
    if (auto* list = Control<tListBox>(kChartMode)) {
        list->Clear();
        for (int32_t row = 0; row < mModes.count; ++row) list->AddItem(Text(kModeNames[mModes.palette[row]]));
        list->SetSelection(mModes.RowOf(mChartMode.value[0]));
    }

    // The box is the inverse of the stored switch: automaticChart 0 ticks "Chart Manual Mode".
    Check(kManualMode, mDisplay.automaticChart == 0);
    Check(kFishSymbols, mDisplay.fishSymbols != 0);
    Check(kFishDepths, mDisplay.fishDepths != 0);
    Check(kAutoRange, mRange.autoRange != 0);
    // Both channels share the switch; channel 1's record is shown.
    Check(kAutoSensitivity, m200.autoSensitivity != 0);

    tSonarPresetNames names;
    client.LoadSonarItem109(names);
    if (auto* list = Control<tListBox>(kPresets)) {
        list->Clear();
        for (const tString& name : names.name) list->AddItem(name);
        list->SetSelection(mPreset);
    }
    if (auto* field = Control<tTextField>(kPresetName)) {
        static const tCharacterRange kName{kSetAlphabet, 30, 1, 30};
        // The range is handed over by pointer; being static, it stays valid after Fill returns.
        field->SetCharacterRanges(&kName, 1);
        // The entry font of text fields has no lower-case letters.
        field->fieldFont = kControlDefaultFont;
        // mPreset indexes the names without a check, so it must be a valid preset number by now.
        field->SetText(names.name[mPreset]);
    }
    // The test covers a focusIndex that yields no control or one that cannot take the focus,
    // before AsSelectable is dereferenced.
    if (tControl* first = ControlAt(focusIndex); first != nullptr && first->IsSelectable()) {
        first->AsSelectable()->focused = 1;
    }
}

// Sets the radio pair and fills the shared level lists from the matching record. It reads
// primary50kHz from mDisplay, so a caller that changes the frequency must update that member
// first.
void tSonarFeaturesPage::ShowFrequency()
{
    if (mCapability != 2) {
        // One frequency only: 200 kHz shows as the one in use, and neither
        // can be chosen.
        if (auto* r = Control<tRadioButton>(k50kHz)) r->checked = 0;
        if (auto* r = Control<tRadioButton>(k200kHz)) r->checked = 1;
        for (int16_t index : {k50kHz, k200kHz}) {
            if (tControl* c = ControlAt(index)) c->enabled = 0;
        }
        FillLevels(kSkim, kNoise, m200);
        return;
    }
    const bool fifty = mDisplay.primary50kHz != 0;
    // Both buttons are written from the one flag, so exactly one of them is checked.
    if (auto* r = Control<tRadioButton>(k50kHz)) r->checked = fifty ? 1 : 0;
    if (auto* r = Control<tRadioButton>(k200kHz)) r->checked = fifty ? 0 : 1;
    FillLevels(kSkim, kNoise, fifty ? m50 : m200);
    int32_t mode = 0;
    uint8_t flag = 0;
    tSonar::The().GetFrequencyMode(mode, flag);
    // Any mode but 2 leaves the stored choice on show but disables both buttons. As mode starts at
    // 0, they are also disabled if the call does not set it.
    if (mode != 2) {
        for (int16_t index : {k50kHz, k200kHz}) {
            if (tControl* c = ControlAt(index)) c->enabled = 0;
        }
    }
}

// Writes both frequencies whichever was edited, since the auto sensitivity switch alters both
// records at once. Without capability 2, Fill has not loaded m50, so it must not be written over
// group 71.
void tSonarFeaturesPage::StoreProcessing()
{
    tSonarClient client;
    client.StoreSonarItem6(&mPreset, m200);
    if (mCapability == 2) client.StoreSonarItem71(&mPreset, m50);
}

// The automatic switches form a chain: fish depths need fish symbols, fish symbols need auto
// range, and auto range needs the automatic chart. Turning one on turns on those it needs; turning
// one off turns off those that need it. Each case keeps the members and the check boxes in step
// before storing. Cases that break go on to the event at the end, while those that return skip it.
void tSonarFeaturesPage::OnControlChanged(int16_t index)
{
    tSonarClient client;
    // Lists act once the choice is made, not while their rows are browsed.
    const bool list = index == kPresets || index == kSkim || index == kNoise || index == kSkim50 ||
                      index == kNoise50 || index == kChartMode;
    if (list && editMode != 0) return;
    bool changed = true;
    switch (index) {
    case kPresets:
        mPreset = ListRow(kPresets);
        // Fill reads the preset number back from the stored state, so the choice must be stored
        // before Refill or the page would load the old preset again.
        client.StoreSonarState(mPreset);
        Refill();
        return;
    case k50kHz: {
        if (mCapability != 2) return;
        const bool fifty = Checked(k50kHz);
        // Only a real change of frequency refreshes the lists and applies the display. The member
        // is set before ShowFrequency, which reads it to pick the record.
        if (fifty != (mDisplay.primary50kHz != 0)) {
            mDisplay.primary50kHz = fifty ? 1 : 0;
            ShowFrequency();
            SonarSetupApplyDisplay();
        }
        client.StoreSonarItem5(&mPreset, mDisplay);
        break;
    }
    case k200kHz: return;  // the pair is handled with "50 kHz"
    case kManualMode:
        mDisplay.automaticChart = Checked(kManualMode) ? 0 : 1;
        // Manual mode switches off the whole chain. Leaving it restores nothing: auto range and
        // the fish switches stay off until they are chosen again.
        if (mDisplay.automaticChart == 0) {
            mRange.autoRange = 0;
            mDisplay.fishSymbols = 0;
            mDisplay.fishDepths = 0;
            Check(kAutoRange, false);
            Check(kFishSymbols, false);
            Check(kFishDepths, false);
            client.StoreSonarItem5(&mPreset, mDisplay);
            StoreProcessing();
            (void)client.StoreSonarRange(&mPreset, mRange);
        } else {
            client.StoreSonarItem5(&mPreset, mDisplay);
        }
        break;
    case kFishSymbols:
    case kFishDepths: {
        const bool on = Checked(index);
        // Turning symbols off takes depths with it, and turning depths on brings symbols along.
        // Turning depths off leaves the symbols showing.
        if (index == kFishSymbols) {
            mDisplay.fishSymbols = on ? 1 : 0;
            if (!on) {
                mDisplay.fishDepths = 0;
                Check(kFishDepths, false);
            }
        } else {
            mDisplay.fishDepths = on ? 1 : 0;
            if (on) {
                mDisplay.fishSymbols = 1;
                Check(kFishSymbols, true);
            }
        }
        // Either fish switch pulls in the rest of the chain. From manual mode with everything off,
        // ticking "Fish Depths" ends with depths, symbols and auto range on and manual mode
        // cleared. The range record is stored only if auto range was off.
        if (on) {
            if (mRange.autoRange == 0) {
                mRange.autoRange = 1;
                Check(kAutoRange, true);
                (void)client.StoreSonarRange(&mPreset, mRange);
            }
            if (mDisplay.automaticChart == 0) {
                mDisplay.automaticChart = 1;
                Check(kManualMode, false);
            }
        }
        client.StoreSonarItem5(&mPreset, mDisplay);
        break;
    }
    case kSkim:
    case kNoise: {
        // With both pairs shown, this one edits m200. Otherwise it follows the primary frequency:
        // with primary50kHz set, picking High in the Skimfilter list puts 3 into m50.
        tSonarProcessing& p = mBoth ? m200 : (mDisplay.primary50kHz != 0 ? m50 : m200);
        (index == kSkim ? p.skimfilter : p.noiseRejection) = ListRow(index);
        StoreProcessing();
        break;
    }
    // These lists are visible only in the two-frequency layout, so they edit m50 whatever the
    // primary frequency is.
    case kSkim50:
    case kNoise50:
        (index == kSkim50 ? m50.skimfilter : m50.noiseRejection) = ListRow(index);
        StoreProcessing();
        break;
    case kChartMode: {
        const int32_t row = ListRow(kChartMode);
        // A row outside the list leaves the palette as it was, and the record is then stored
        // unchanged.
        if (row >= 0 && row < mModes.count) mChartMode.value[0] = mModes.palette[row];
        client.StoreSonarItem12(&mPreset, mChartMode);
        // Clearing the flag skips the settings event; the three display options below do the same.
        changed = false;
        break;
    }
    case kAutoSensitivity:
        // One box stands for both frequencies, so both records take its value. Fill shows the copy
        // in m200, which is therefore the one that must not fall behind.
        m50.autoSensitivity = Checked(kAutoSensitivity) ? 1 : 0;
        m200.autoSensitivity = m50.autoSensitivity;
        StoreProcessing();
        break;
    case kAutoRange: {
        const bool on = Checked(kAutoRange);
        mRange.autoRange = on ? 1 : 0;
        (void)client.StoreSonarRange(&mPreset, mRange);
        // Turning the range on ends manual mode. Turning it off drops the fish switches, which
        // depend on it; testing the symbols is enough because depths are cleared along with them.
        if (on) {
            mDisplay.automaticChart = 1;
            Check(kManualMode, false);
            client.StoreSonarItem5(&mPreset, mDisplay);
        } else if (mDisplay.fishSymbols != 0) {
            mDisplay.fishSymbols = 0;
            mDisplay.fishDepths = 0;
            Check(kFishSymbols, false);
            Check(kFishDepths, false);
            client.StoreSonarItem5(&mPreset, mDisplay);
        }
        break;
    }
    case kZoomBar:
    case kZoneAlarmBar:
    case kAmplitudeScope: {
        // Maps the box to its slot in the switches. The last arm can only be the amplitude scope,
        // as the case labels admit no other control.
        const int32_t sw = index == kZoomBar ? kChartZoomBar : (index == kZoneAlarmBar ? kChartZoneBar : kChartAmplitudeScope);
        mOptions.switches[sw] = Checked(index) ? 1 : 0;
        StoreChartDisplayOptions(mWindow, mOptions);
        changed = false;
        break;
    }
    case kPresetName:
        // The name is taken once editing has ended. OnEditChoice refills the page itself, so
        // nothing is left to do here.
        if (editMode == 0) OnEditChoice(kPresetName);
        return;
    default: return;
    }
    if (changed) tEventGeneratorClient().EventGeneratorPostEvent(kSonarSettingsEvent);
}

void tSonarFeaturesPage::OnControlClicked(int16_t index)
{
    if (index != kResetPreset) return;
    // The reset must come before Refill, which then loads, stores and shows what the reset left in
    // the records.
    SonarResetPreset(mPreset);
    Refill();
}

void tSonarFeaturesPage::OnEditChoice(int16_t index)
{
    if (index != kPresetName) return;
    const auto* field = Control<tTextField>(kPresetName);
    if (field == nullptr) return;
    tSonarClient client;
    tSonarPresetNames names;
    // The names are stored together as one record, so the full set is loaded first; otherwise
    // renaming one preset would overwrite the names of the others.
    client.LoadSonarItem109(names);
    // The loop below strips trailing spaces only: "Deep  " is stored as "Deep", and a field of
    // nothing but spaces becomes an empty name.
    std::string text = SonarLogText(field->GetText());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    names.name[mPreset] = tString(text.c_str());
    client.StoreSonarItem109(names);
    Refill();
}

// Works through local copies and leaves the members alone until Fill reloads them, so a change
// held only in a member is lost here. Callers must store their edits first.
void tSonarFeaturesPage::Refill()
{
    // The whole preset is stored again, so that the sonar applies it.
    tSonarClient client;
    mWindow = SonarSetupChartWindow();
    LoadChartDisplayOptions(mWindow, mOptions);
    StoreChartDisplayOptions(mWindow, mOptions);
    tSonarRange range;
    client.LoadSonarRange(&mPreset, range);
    (void)client.StoreSonarRange(&mPreset, range);
    tSonarItem5 display;
    client.LoadSonarItem5(&mPreset, display);
    client.StoreSonarItem5(&mPreset, display);
    // One variable carries two records in turn, so each load must stand directly before its own
    // store; otherwise record 95 would receive the values of 94.
    tSonarHuestripe h;
    client.LoadSonarItem94(&mPreset, h);
    client.StoreSonarItem94(&mPreset, h);
    client.LoadSonarItem95(&mPreset, h);
    client.StoreSonarItem95(&mPreset, h);
    tSonarProcessing p;
    client.LoadSonarItem6(&mPreset, p);
    client.StoreSonarItem6(&mPreset, p);
    // Unlike StoreProcessing, this does not test the capability: what it writes is the value just
    // read from the same record.
    client.LoadSonarItem71(&mPreset, p);
    client.StoreSonarItem71(&mPreset, p);
    tSonarItem12 modes;
    client.LoadSonarItem12(&mPreset, modes);
    client.StoreSonarItem12(&mPreset, modes);
    // The sensitivity reload and the display update follow the stores, so the records are already
    // written when they run.
    tSonar::The().ReloadSensitivity();
    SonarSetupApplyDisplay();
    Fill();
    RequestRepaint();
}

// The commits read mPreset after the base call, so tWindow::Close must leave this object alive.
void tSonarFeaturesPage::Close()
{
    tWindow::Close();
    // These groups hold a record for each preset and are committed under the current number. The
    // selected preset and the list of names are common to all presets, so they are committed under
    // 0.
    for (int32_t group : {kSonarItem5Group, kSonarRangeGroup, kSonarHuestripe0Group, kSonarHuestripe1Group,
                          kSonarSensitivityGroup, kSonarSensitivity2Group, kSonarItem12Group}) {
        SonarSetupCommit(group, mPreset);
    }
    SonarSetupCommit(kSonarStateGroup, 0);
    SonarSetupCommit(kSonarNamesGroup, 0);
}
