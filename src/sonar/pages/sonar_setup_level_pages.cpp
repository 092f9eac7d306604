/*
 * Runs four slider pop-ups from one class, the page number deciding which setting the slider
 * edits. Fill loads the selected preset and then either asks for a frequency or goes straight on
 * to FillValues, which loads the setting and puts the slider into edit mode; after a question,
 * OnChildResult picks up at FillValues. From then on OnControlChanged passes slider moves on as
 * they happen, and Close commits the group the setting belongs to. While the question is open,
 * mAsking holds back painting, slider changes and broadcasts, because the controls have no values
 * yet.
 */
#include "sonar/pages/sonar_setup_level_pages.h"

#include "sonar/sonar_message_handler.h"
#include "sonar/pages/sonar_setup_logic.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar.h"
#include "ui/controls/level_slider.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kLevelSize{79, 176};
constexpr int8_t kFont = 12;
constexpr int32_t kLabelFont = 20;
// The pop-up is too narrow for its name across the top: the title runs
// upwards in the strip along the left edge, beside the slider.
constexpr int8_t kVerticalTitle = 1;

constexpr tLanguageText kChartSpeedTitle = {{"Chart Speed"}};
constexpr tLanguageText kPingSpeedTitle = {{"Ping Speed"}};
constexpr tLanguageText kSensitivityTitle = {{"Sensitivity"}};
constexpr tLanguageText kShadebandTitle = {{"Shadeband"}};
constexpr tLanguageText kHuestripeTitle = {{"Huestripe"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kQuestion = {{"Question"}};
constexpr tLanguageText kAskHuestripe = {{"Adjust huestripe for which frequency?"}};
constexpr tLanguageText kAskSensitivity = {{"Adjust sensitivity for which frequency?"}};
constexpr tLanguageText kKhz = {{"kHz"}};

// The first two records carry the indexes 0 and 1, which must stay equal to kSlider and kLabel,
// since the methods find the controls by those.
#define LEVEL_RECORDS(title)                                                                              \
    {                                                                                                     \
        {kControlSlider, 0, -1, -1, -1, -1, 0, kFont, 0, 29, 9, 40, 142, &kEmpty, nullptr},               \
            {kControlStaticText, 1, -1, -1, -1, -1, 0, kFont, 0, 24, 156, 50, 12, &kEmpty, nullptr},      \
            {kControlTitleRecord, 2, 0, 0, 0, 0, kVerticalTitle, kFont, 0, 0, 0, 0, 0, &title, nullptr},   \
    }
constexpr tControlRecord kChartSpeedRecords[] = LEVEL_RECORDS(kChartSpeedTitle);
constexpr tControlRecord kPingSpeedRecords[] = LEVEL_RECORDS(kPingSpeedTitle);
constexpr tControlRecord kSensitivityRecords[] = LEVEL_RECORDS(kSensitivityTitle);
constexpr tControlRecord kShadebandRecords[] = LEVEL_RECORDS(kShadebandTitle);
#undef LEVEL_RECORDS

// A page number without a case of its own, 1006 among them, ends up as chart speed, so a new
// pop-up needs its own case here.
eSonarLevel LevelOf(int32_t page)
{
    switch (page) {
    case 1003: return eSonarLevel::kSensitivity;
    case 1004: return eSonarLevel::kHuestripe;
    case 1018: return eSonarLevel::kPingSpeed;
    default: return eSonarLevel::kChartSpeed;
    }
}

bool Centred(eSonarLevel level)
{
    return level == eSonarLevel::kChartSpeed || level == eSonarLevel::kPingSpeed;
}

}  // namespace

// LevelOf is called twice because the base class is initialised before mLevel, which therefore
// can't be read yet for the base's argument.
tSonarLevelPage::tSonarLevelPage(const tPageArgs& args)
    : tSonarSetupPage(args, kLevelSize, Centred(LevelOf(args.pageId.number)) ? 1 : 0), mLevel(LevelOf(args.pageId.number))
{
    if (!Centred(mLevel)) {
        // Centred vertically over the area it opens on, at its own x.
        const int16_t top = static_cast<int16_t>((viewHeight - height) / 2);
        // bottom has to move while y still holds the old position; with the two lines swapped the
        // shift would be zero. In a view 240 high, a page 176 high gets top 32, so one that stood
        // at y 10 moves its bottom down by 22.
        bottom = static_cast<int16_t>(bottom + top - y);
        y = top;
    }
    // Sensitivity is the one level that listens for a broadcast. eventList points into this
    // object, so the array lives as long as the page does.
    if (mLevel == eSonarLevel::kSensitivity) {
        eventList = mEvents;
        eventCount = 1;
    }
}

// Read afresh on each call, so a change goes to the kind of chart on screen at that moment, not to
// the one shown when the pop-up opened.
int32_t tSonarLevelPage::Kind() const
{
    // The display kind of the chart on screen (4, "cannot tell", counts as 0).
    return SonarLevelKind(SonarGetPageKind());
}

void tSonarLevelPage::SetUp()
{
    switch (mLevel) {
    case eSonarLevel::kChartSpeed: BuildFrom(MakePageDefinition(kChartSpeedRecords)); break;
    case eSonarLevel::kPingSpeed: BuildFrom(MakePageDefinition(kPingSpeedRecords)); break;
    case eSonarLevel::kSensitivity: BuildFrom(MakePageDefinition(kSensitivityRecords)); break;
    case eSonarLevel::kHuestripe: BuildFrom(MakePageDefinition(kShadebandRecords)); break;
    }
    // The huestripe level is built from the records titled Shadeband, so its own title is put in
    // once BuildFrom is done.
    if (mLevel == eSonarLevel::kHuestripe) title = Text(kHuestripeTitle);
    singleControl = 1;
}

void tSonarLevelPage::Fill()
{
    tSonarClient client;
    mPreset = client.LoadSonarState();
    tSonarItem5 display;
    client.LoadSonarItem5(&mPreset, display);
    // Until the user has answered, the channel follows the primary frequency of the display. A
    // channel that was picked survives a later Fill.
    if (!mChannelChosen) mChannel = display.primary50kHz != 0 ? 0 : 1;
    if ((mLevel == eSonarLevel::kSensitivity || mLevel == eSonarLevel::kHuestripe) && !mChannelChosen) {
        // Both start at -1, so if the call leaves them alone no question is asked.
        int32_t layout = -1, page = -1;
        SonarSetupPageLayout(layout, page);
        if (layout == 2 && page == 2) {
            // Set before Ask, so the handlers already stand back when the question opens. Nothing
            // is loaded on this path; FillValues waits for the answer.
            mAsking = true;
            tString fifty("50 ");
            fifty.Append(Text(kKhz));
            tString twoHundred("200 ");
            twoHundred.Append(Text(kKhz));
            // The last argument names the answer for the current channel, in the numbering
            // OnChildResult gets back: 1 for 50 kHz, 2 for 200 kHz.
            Ask(Text(kQuestion), Text(mLevel == eSonarLevel::kHuestripe ? kAskHuestripe : kAskSensitivity), fifty,
                twoHundred, static_cast<int16_t>(mChannel == 0 ? 1 : 2));
            return;
        }
    }
    FillValues();
}

void tSonarLevelPage::FillValues()
{
    tSonarClient client;
    auto* slider = Control<tSlider>(kSlider);
    if (auto* label = ControlAt(kLabel)) label->SetFont(kLabelFont);
    if (slider == nullptr) return;
    int16_t minimum = 0, maximum = 100, step = 1;
    int32_t value = 0;
    switch (mLevel) {
    case eSonarLevel::kChartSpeed:
        client.LoadSonarRange(&mPreset, mRange);
        maximum = 8;
        value = mRange.chartSpeed;
        break;
    case eSonarLevel::kPingSpeed:
        client.LoadSonarRange(&mPreset, mRange);
        step = 25;
        value = SonarPingSliderValue(mRange.pingSpeed);
        break;
    case eSonarLevel::kSensitivity: {
        int16_t levels[6] = {};
        tSonarDataHandler::The().Sensitivities(levels);  // channel 1's three, then channel 0's
        // Channel 0 with kind 2 reads levels[3 + 2], the last entry; channel 1 with kind 2 reads
        // levels[2].
        value = levels[(mChannel == 0 ? 3 : 0) + Kind()];
        mShown = value;
        break;
    }
    case eSonarLevel::kHuestripe:
        if (mChannel == 0) {
            client.LoadSonarItem95(&mPreset, mHuestripe);
        } else {
            client.LoadSonarItem94(&mPreset, mHuestripe);
        }
        maximum = 50;
        value = mHuestripe.level[Kind()];
        break;
    }
    // Range and step go in first, so that the value is set against the limits of this level.
    slider->SetRange(minimum, maximum);
    slider->SetStep(step);
    slider->SetValue(static_cast<int16_t>(value));
    // The slider may hold another position than the one it was given. Later moves are sent as
    // differences from mShown, so it has to start from what the slider really holds.
    if (mLevel == eSonarLevel::kSensitivity) mShown = slider->GetValue();
    // The slider is being moved from the start: ENTER or EXIT leaves.
    focusIndex = kSlider;
    slider->focused = 1;
    slider->SetEditMode(1);
    editMode = slider->inEdit;
    WriteLabel();
}

int32_t tSonarLevelPage::SliderValue() const
{
    const auto* slider = Control<tSlider>(kSlider);
    return slider != nullptr ? slider->GetValue() : 0;
}

// Ping speed and sensitivity sliders already run from 0 to 100 and are shown as they are; the
// other two are scaled to percent first.
tString tSonarLevelPage::LabelText() const
{
    const int32_t v = SliderValue();
    int32_t percent = v;
    if (mLevel == eSonarLevel::kChartSpeed) percent = SonarChartSpeedPercent(v);
    if (mLevel == eSonarLevel::kHuestripe) percent = SonarHuestripePercent(v);
    tString text(percent);
    text.Append(tString("%"));
    return text;
}

void tSonarLevelPage::WriteLabel()
{
    if (tControl* label = ControlAt(kLabel)) label->SetLabel(LabelText());
}

void tSonarLevelPage::OnControlChanged(int16_t index)
{
    // While the question is open the records have not been loaded, and a store would write their
    // initial contents over the user's settings.
    if (index != kSlider || mAsking) return;
    tSonarClient client;
    const int32_t v = SliderValue();
    switch (mLevel) {
    case eSonarLevel::kChartSpeed:
        mRange.chartSpeed = static_cast<int16_t>(v);
        (void)client.StoreSonarRange(&mPreset, mRange);
        break;
    case eSonarLevel::kPingSpeed:
        mRange.pingSpeed = SonarPingSpeedOfSlider(v);
        (void)client.StoreSonarRange(&mPreset, mRange);
        SonarSetupApplyDisplay();
        break;
    case eSonarLevel::kSensitivity:
        if (v != mShown) {
            uint8_t clamped = 0;
            // The sonar takes a change and not a level: going from 40 to 43 sends 3. Its channel
            // argument runs opposite to mChannel, so channel 0 is passed as 1.
            tSonar::The().AdjustSensitivity(Kind(), mChannel == 0 ? 1 : 0, v - mShown, clamped);
            if (clamped != 0) (void)BeepInvalidKeyOnce();
            mShown = v;
        }
        break;
    case eSonarLevel::kHuestripe:
        mHuestripe.level[Kind()] = static_cast<uint16_t>(v);
        // The choice of item must match the one in FillValues, or the levels of one frequency
        // would be written over the other's.
        if (mChannel == 0) {
            client.StoreSonarItem95(&mPreset, mHuestripe);
        } else {
            client.StoreSonarItem94(&mPreset, mHuestripe);
        }
        break;
    }
    WriteLabel();
}

// Each move has already been passed on, so there is nothing to cancel and EXIT does the same as
// ENTER.
void tSonarLevelPage::OnExitKey(uint8_t pressed)
{
    OnEnterKey(pressed);
}

void tSonarLevelPage::OnChildResult(int16_t result)
{
    if (!mAsking) return;
    if (result == 0) {
        mAsking = false;
        Close();
        return;
    }
    mAsking = false;
    // Keeps a later Fill from asking again or resetting the channel.
    mChannelChosen = true;
    mChannel = result == 1 ? 0 : 1;
    FillValues();
    RequestScreenUpdate();
}

void tSonarLevelPage::Close()
{
    // Taken before the base class closes the window. If the page is closed with the question still
    // open, no edit can have been made and the commit is left out.
    const bool stored = !mAsking;
    tWindow::Close();
    if (!stored) return;
    switch (mLevel) {
    case eSonarLevel::kChartSpeed:
    case eSonarLevel::kPingSpeed: SonarSetupCommit(kSonarRangeGroup, mPreset); break;
    // The sonar keeps the sensitivities under the selected preset's entry.
    case eSonarLevel::kSensitivity: SonarSetupCommit(kSonarItem77Group, mPreset); break;
    case eSonarLevel::kHuestripe:
        SonarSetupCommit(mChannel == 0 ? kSonarHuestripe0Group : kSonarHuestripe1Group, mPreset);
        break;
    }
}

void tSonarLevelPage::Paint()
{
    if (mAsking) return;
    tWindow::Paint();
}

// Takes over the sonar's new level and makes it the new baseline. If the sonar goes from 40 to 50
// and the user then moves to 52, 2 is sent; with the old mShown it would be 12.
void tSonarLevelPage::OnBroadcast(int32_t event)
{
    if (event != kSonarSensitivityEvent || mAsking || mLevel != eSonarLevel::kSensitivity) return;
    int16_t levels[6] = {};
    tSonarDataHandler::The().Sensitivities(levels);
    const int32_t value = levels[(mChannel == 0 ? 3 : 0) + Kind()];
    if (auto* slider = Control<tSlider>(kSlider)) slider->SetValue(static_cast<int16_t>(value));
    mShown = SliderValue();
    WriteLabel();
    RequestRepaint();
}
