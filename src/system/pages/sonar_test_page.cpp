/*
 * Runs a series of sonar test setups from one table and shows the outcome of each. Fill fixes the
 * model and the list of screens, Update loads the units, and Evaluate then turns the current table
 * row into sonar settings, a test ping, visible fields and an attached display. Broadcast events
 * lead to TakeReadings, which stores the values and samples that the digital check, the fields and
 * the amplitude plot work from. The keys change the current index and call Evaluate again, so
 * whatever depends on the screen has to be set there. The test flag that Evaluate sets stays on
 * until the exit key clears it.
 */
#include "system/pages/sonar_test_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_store.h"
#include "faces/event_core.h"
#include "faces/tests_client.h"
#include "foundation/date_time.h"
#include "foundation/number_text.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "host/serial_port.h"
#include "sonar/sonar.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_message_handler.h"
#include "system/factory_test.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kSonarTestPageId{kPageGroupMenu, 1015};
constexpr tPageSize kSonarTestScreenSize{640, 480};
constexpr int8_t kSonarTestFont = 12;
constexpr int32_t kErrorIcon = 71;
constexpr int32_t kSerialPorts = 4;
// These edges and the plot size in the header must agree: rows 23 to 477 are the 455 rows of
// kSonarTestPlotHeight, and 636 columns from 2 end at 637, the right end of the grid lines.
constexpr int32_t kPlotLeft = 2;
constexpr int32_t kPlotTop = 23;
constexpr int32_t kPlotBottom = 477;

// Both constructors pass this array with a literal count of 4, so a new event needs the count
// changed in both places.
const int32_t kSonarTestEvents[4] = {4, 5, 6, kEventSonarColumn};

constexpr tLanguageText kDuty200Text = {{"200kHz Duty"}};
constexpr tLanguageText kDuty50Text = {{"50kHz Duty"}};
constexpr tLanguageText kDepthText = {{"Digital Depth"}};
constexpr tLanguageText kWaterTempText = {{"Water Temperature"}};
constexpr tLanguageText kTemp2Text = {{"Temp 2"}};
constexpr tLanguageText kSpeedText = {{"Water Speed"}};
constexpr tLanguageText kSonarVoltageText = {{"Voltage"}};
constexpr tLanguageText kSonarTestTitleText = {{"Sonar Test"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kSonarTestRecords[] = {
    {kControlTickSlider, 0, 0, 1, 0, 0, 0, kSonarTestFont, 0, 428, 38, 197, 53, &kDuty200Text, nullptr},
    {kControlTickSlider, 1, 0, 1, 1, 1, 0, kSonarTestFont, 0, 432, 38, 193, 53, &kDuty50Text, nullptr},
    {kControlNameField, 3, -1, -1, -1, -1, 0, kSonarTestFont, 0, 180, 84, 209, 57, &kDepthText, nullptr},
    {kControlNameField, 4, -1, -1, -1, -1, 0, kSonarTestFont, 0, 180, 150, 209, 57, &kWaterTempText, nullptr},
    {kControlNameField, 7, -1, -1, -1, -1, 0, kSonarTestFont, 0, 180, 218, 209, 57, &kTemp2Text, nullptr},
    {kControlNameField, 5, -1, -1, -1, -1, 0, kSonarTestFont, 0, 180, 283, 209, 57, &kSpeedText, nullptr},
    {kControlNameField, 6, -1, -1, -1, -1, 0, kSonarTestFont, 0, 180, 350, 209, 57, &kSonarVoltageText, nullptr},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, kSonarTestFont, 0, 0, 0, 0, 0, &kSonarTestTitleText, nullptr},
};

// The kind decides what Evaluate makes visible and which branch Paint takes: the amplitude trace,
// the sonar picture, or the fields with the digital check.
enum eScreenKind : uint8_t { kTuning, kPicture, kDigital };

// One test screen: what it shows, the channel it shows (1: 200 kHz), and
// its test setting (channel flag 1 = 50 kHz, BLen, RcvInt, the sensitivity
// level index or -1 for 100 percent).
struct tTestScreen {
    eScreenKind kind;
    // The two frequency fields run opposite ways: in each row shownFrequency is 1 where channel50
    // is 0, and the reverse. The first picks the display and the samples on this page, the second
    // goes into the ping.
    int32_t shownFrequency;
    uint8_t channel50;
    int16_t bLen;
    int16_t rcvInt;
    int32_t level;
    const char* title;  // with the level and "%)" added when level >= 0
};

// The position of a row is its screen number and has meaning elsewhere: kSonarDigitalScreen1 and 2
// are rows 10 and 11, and Evaluate picks the duty slider by testing for row 0. Levels 0 to 3
// belong to the 200 kHz rows and 4 to 7 to the 50 kHz rows. The two "No PA" rows are the ones with
// a BLen of 0.
constexpr tTestScreen kScreens[kSonarTestScreens] = {
    {kTuning, 1, 0, 200, 50, -1, "Sonar Test Mode : 200KHz tuning"},
    {kTuning, 0, 1, 200, 200, -1, "Sonar Test Mode : 50KHz tuning"},
    {kPicture, 1, 0, 200, 50, 0, "200KHz Max Sens ("},
    {kPicture, 1, 0, 200, 50, 1, "200KHz Max Diagnostic Sens ("},
    {kPicture, 1, 0, 200, 50, 2, "200KHz MidRange Sens ("},
    {kPicture, 1, 0, 200, 50, 3, "200KHz MinRange Sens ("},
    {kPicture, 0, 1, 200, 200, 4, "50KHz Max Sens ("},
    {kPicture, 0, 1, 200, 50, 5, "50KHz Max Diagnostic Sens ("},
    {kPicture, 0, 1, 200, 50, 6, "50KHz MidRange Sens ("},
    {kPicture, 0, 1, 200, 50, 7, "50KHz MinRange Sens("},
    {kDigital, 1, 0, 200, 50, -1, "Sonar Test Mode : Digital"},
    {kDigital, 1, 0, 200, 50, -1, "Sonar Test Mode : Digital"},
    {kPicture, 1, 0, 0, 50, 0, "200KHz No PA - Max Sens ("},
    {kPicture, 0, 1, 0, 200, 4, "50KHz No PA - Max Sens ("},
};

constexpr int16_t kTestPeriod = 100;
constexpr int16_t kNoiseWindow = 20;
constexpr int16_t kMenuNoiseWindow = 72;
constexpr int16_t kMenuRcvInt = 50;

// Depth factors by depth unit (feet, fathoms, metres) and speed factors by
// speed unit (statute, nautical, metric), from feet and knots.
constexpr double kDepthFactor[3] = {1.0, 1.0 / 6.0, 0.3048};
constexpr double kSpeedFactor[3] = {1.15077944802, 1.0, 1.8519999999942989};

// Both limits are excluded, so a reading exactly on a limit fails, and so does a NaN.
bool Inside(float value, float low, float high)
{
    return value > low && value < high;
}

// Rounds to the nearest tenth and returns it as a whole number, so 13.2 volts becomes 132 in the
// error message.
int32_t Tenths(float value)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(value) * 10.0));
}

tString SonarDecimalText(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return tString(text);
}

// The byte B0 is the degree sign in Latin-1, one byte and not a UTF-8 sequence, so the text must
// be drawn with a matching encoding.
tString TemperatureText(double value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%.1f\xB0", value);
    return tString(text);
}

tDataItemValue SonarItem(int32_t dataId)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{0, 0};
    ref.dataId = dataId;
    ref.instance = 0;
    return DataItemGetValue(ref);
}

// The values are matched to the struct's fields by position, so their order must follow feature2,
// feature3, feature5.
tSonarTestModel CurrentModel()
{
    return tSonarTestModel{GetModelFeature2(), GetModelFeature3(), GetModelFeature5()};
}

}  // namespace

// A number outside the table counts as skipped, which also guards the table access below. With
// feature2 below 2 the rows 1, 6, 7, 8, 9 and 13 drop out. Row 11 drops out for a feature3 of
// exactly 1, not for other nonzero values.
bool SonarTestScreenSkipped(int32_t screen, const tSonarTestModel& model)
{
    if (screen < 0 || screen >= kSonarTestScreens) return true;
    if (model.feature2 < 2 && kScreens[screen].shownFrequency == 0) return true;
    return model.feature3 == 1 && screen == kSonarDigitalScreen2;
}

int32_t SonarTestStep(int32_t current, int32_t step, const tSonarTestModel& model)
{
    int32_t next = current;
    for (int32_t n = 0; n < kSonarTestScreens; ++n) {
        // Adding the ring size keeps the left operand of % from going negative: a step of -1 from
        // 0 gives 13 rather than -1. With feature2 at 1, row 13 is skipped too and the loop goes
        // on to 12. The last of the 14 tries lands on the starting screen, so the loop ends even
        // if everything else is skipped.
        next = (next + step + kSonarTestScreens) % kSonarTestScreens;
        if (!SonarTestScreenSkipped(next, model)) return next;
    }
    return current;
}

// With levels[0] at 80, screen 2 gives "200KHz Max Sens (80%)". The table text ends in an open
// bracket that is closed here. The suffix " 2" tells the two digital screens apart, which share
// one title in the table.
tString SonarTestTitle(int32_t screen, const int16_t levels[8], const tSonarTestModel& model)
{
    if (screen < 0 || screen >= kSonarTestScreens) return tString();
    const tTestScreen& s = kScreens[screen];
    tString title(s.title);
    if (s.level >= 0) {
        title.Append(SonarDecimalText(levels[s.level]));
        title.Append(tString("%)"));
    }
    if (screen == kSonarDigitalScreen2 && model.feature3 == 0) title.Append(tString(" 2"));
    return title;
}

int32_t SonarAmplitudeBarHeight(uint8_t sample)
{
    // The doubled sample saturates at 255, so every sample from 128 up gives the same height: 255
    // * 455 / 256 = 453. A sample of 64 gives 128 * 455 / 256 = 227, with the fraction dropped.
    return std::min(2 * static_cast<int32_t>(sample), 255) * kSonarTestPlotHeight / 256;
}

void DrawSonarAmplitudeBars(tView& view, const int16_t* rows, int32_t count, int32_t left, int32_t bottom)
{
    tGraphicsContext* context = view.Context();
    if (context == nullptr) return;
    const int32_t colour = context->Color(kColorPen);
    // The clamp also bounds the stack below: each column opens at most one run, so the depth
    // cannot pass the plot width.
    count = std::clamp<int32_t>(count, 0, kSonarTestPlotWidth);
    // The bars' outline is cut into rectangles, each a run of neighbouring
    // columns over the rows they all reach above the rectangle below (at most
    // one per column, from a stack of open runs kept by rising height), and
    // each rectangle is filled in one call: its rows are short runs of
    // bytes, so a bar one or two columns wide costs a store per row rather
    // than one per pixel down each column.
    struct tRun {
        int16_t first;
        int16_t rows;
    };
    tRun open[kSonarTestPlotWidth + 1];
    int32_t depth = 0;
    for (int32_t c = 0; c <= count; ++c) {
        const int32_t height = c < count ? std::max<int32_t>(rows[c], 0) : 0;  // past the last column: closes every run
        int32_t first = c;
        // Heights on the stack rise strictly from bottom to top. Rows of 2, 5, 3 show the steps:
        // column 2 closes the 5 and fills rows 4 to 5 of column 1, then opens a run of 3 from
        // column 1. The end closes that run by filling row 3 of columns 1 to 2, then rows 1 to 2
        // of columns 0 to 2.
        while (depth > 0 && open[depth - 1].rows > height) {
            const tRun run = open[--depth];
            // The rectangle stops where the next lower one begins, either the new column's height
            // or the run beneath on the stack, whichever is higher. Without this the same rows
            // would be filled twice.
            const int32_t below = std::max<int32_t>(height, depth > 0 ? open[depth - 1].rows : 0);
            context->FillRect(left + run.first, bottom - (run.rows - 1), left + c - 1, bottom - below, colour, 0);
            // The closed run was higher than this column, so its columns also reach the new height
            // and the new run may start where that one did.
            first = run.first;
        }
        // An equal height opens nothing, because the run already on the stack simply extends over
        // this column.
        if (height > 0 && (depth == 0 || open[depth - 1].rows < height)) {
            open[depth++] = tRun{static_cast<int16_t>(first), static_cast<int16_t>(height)};
        }
    }
}

tString SonarDigitalCheck(int32_t screen, const tSonarTestReadings& r, const tSonarTestModel& model,
                          int32_t toleranceLow, int32_t toleranceHigh)
{
    // Depth includes its limits of 49 and 51, unlike the other readings, which go through Inside.
    const bool depthOk = r.depth >= 49.0f && r.depth <= 51.0f;
    // With a feature3 of 0 the second digital screen does not judge the speed, so any speed passes
    // there.
    const bool speedOk = (screen == kSonarDigitalScreen2 && model.feature3 == 0) || Inside(r.speed, 58.0f, 61.0f);
    const bool voltageOk = Inside(r.voltage, 12.8f, 14.15f);
    const float low = static_cast<float>(toleranceLow);
    const float high = static_cast<float>(toleranceHigh);
    bool waterOk = true;
    bool temp2Ok = true;
    if (model.feature3 == 0) {
        // One input is expected near 10 and the other near 99; the two
        // digital screens swap them.
        const float nearTen = screen == kSonarDigitalScreen2 ? r.waterTemp : r.temp2;
        const float nearHigh = screen == kSonarDigitalScreen2 ? r.temp2 : r.waterTemp;
        // With both tolerances at their starting value of 4, the windows are 6 to 14 and 95 to
        // 103, the same numbers that Calibrate uses as constants.
        const bool tenOk = Inside(nearTen, 10.0f - low, 10.0f + low);
        const bool highOk = Inside(nearHigh, 99.0f - high, 99.0f + high);
        // Turns the two results back into one per input, since which input should be near 10
        // depends on the screen.
        waterOk = screen == kSonarDigitalScreen2 ? tenOk : highOk;
        temp2Ok = screen == kSonarDigitalScreen2 ? highOk : tenOk;
    } else {
        waterOk = Inside(r.waterTemp, 50.0f, 100.0f);
    }
    // Without a second temperature input its reading means nothing, so it must not fail the check.
    // This has to come after the window tests, which may have cleared the result.
    if (model.feature5 < 2) temp2Ok = true;
    if (depthOk && speedOk && voltageOk && waterOk && temp2Ok) return tString();

    const char* first = "";
    if (model.feature5 > 1) {
        if (!waterOk && !temp2Ok) first = "Temp 1 & 2 out of spec";
        else if (!waterOk) first = "Temp 1 out of spec";
        else if (!temp2Ok) first = "Temp 2 out of spec";
    } else if (!waterOk) {
        first = "Temp 1 out of spec";
    }
    // Each test overwrites the one before, so only the last failure is named: if both speed and
    // voltage fail, the first line reads "Voltage out of spec". The numbers below it still show
    // the other readings.
    if (!speedOk) first = "Speed out of spec";
    if (!depthOk) first = "Depth out of spec";
    if (!voltageOk) first = "Voltage out of spec";
    char text[256];
    if (model.feature3 == 0 && model.feature5 > 1) {
        std::snprintf(text, sizeof text, "%s\n%d Depth\n%d Speed\n%d Voltage\n%d Temp1\n%d Temp2", first,
                      Tenths(r.depth), Tenths(r.speed), Tenths(r.voltage), Tenths(r.waterTemp), Tenths(r.temp2));
    } else {
        std::snprintf(text, sizeof text, "%s\n%d Depth\n%d Speed\n%d Voltage\n%d Temp", first, Tenths(r.depth),
                      Tenths(r.speed), Tenths(r.voltage), Tenths(r.waterTemp));
    }
    return tString(text);
}

tSonarTestPage::tSonarTestPage(const tPageArgs& args)
    : tWindow(args, {0, 0}, kSonarTestScreenSize, 0)
{
    eventList = kSonarTestEvents;
    eventCount = 4;
}

// Besides enabling UP and DOWN, the chain flag makes Evaluate keep the table's ping values on the
// tuning screens and leave the duty sliders hidden. The opener is passed on to the factory
// sequence at exit.
tSonarTestPage::tSonarTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kSonarTestPageId, {0, 0}, kSonarTestScreenSize, 0), inChain(true)
{
    eventList = kSonarTestEvents;
    eventCount = 4;
}

void tSonarTestPage::SetUp()
{
    mControls.Build(*this, 8, MakePageDefinition(kSonarTestRecords));
}

void tSonarTestPage::Fill()
{
    // Screen 0 shows 200 kHz and is not the second digital screen, so no model skips it and it is
    // a valid start, here and for the MENU key.
    current = 0;
    shownFrequency = 0;
    std::fill(std::begin(amplitudes), std::end(amplitudes), uint8_t{0});
    readings = tSonarTestReadings{};
    for (int32_t port = 0; port < kSerialPorts; ++port) SerialPortClose(port);
    model = CurrentModel();
    // A skipped slot holds 100, which fails the range tests in Evaluate and Paint, so it would set
    // no ping and draw no plot.
    for (int32_t i = 0; i < kSonarTestScreens; ++i) screens[i] = SonarTestScreenSkipped(i, model) ? kSonarTestSkipped : i;
    displayWidth = kSonarTestPlotWidth;
    displayHeight = kSonarTestPlotHeight;
    // The value -1 means not yet calibrated. Zero cannot serve for this, because it is a value
    // that Calibrate stores.
    for (int16_t& c : calibration) c = -1;
}

void tSonarTestPage::Update()
{
    // TakeReadings converts with this copy, so changed unit settings take effect at the next
    // Update.
    units = LoadUnitSettings();
    for (int16_t duty : {kSonarTestDuty200, kSonarTestDuty50}) {
        if (auto* slider = dynamic_cast<tTickSlider*>(ControlAt(duty))) slider->SetStep(1);
    }
    Evaluate();
}

void tSonarTestPage::SetField(int16_t index, const tString& text)
{
    if (auto* field = dynamic_cast<tNameField*>(ControlAt(index))) {
        // The length is kept at 1 or more, even when the text is empty because a reading is
        // invalid.
        field->SetLength(0, text.Length() > 0 ? text.Length() : 1);
        field->SetText(text);
    }
}

tString tSonarTestPage::FieldText(int16_t index)
{
    auto* field = dynamic_cast<tNameField*>(ControlAt(index));
    return field != nullptr ? field->text : tString();
}

// Applies the current screen in full each time: it hides the fields and sliders, stores the shared
// settings, then shows and sets what the table row asks for. Update and the UP, DOWN and MENU keys
// all come here, so it must give the same result when repeated on one screen, apart from the
// palette toggle and message of the digital check.
void tSonarTestPage::Evaluate()
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    for (int16_t i : {kSonarTestDuty200, kSonarTestDuty50, kSonarTestDepth, kSonarTestWaterTemp, kSonarTestSpeed,
                      kSonarTestVoltage, kSonarTestTemp2}) {
        if (tControl* c = ControlAt(i)) c->visible = 0;
    }
    // The settings every test screen shares: a fixed range of 0 to 60 with
    // the sonar on, no automatic sensitivity or filters, the colour levels,
    // the override on and both frequencies.
    tSonarRange range;
    // The range is loaded first so that members not set below keep their stored values. The two
    // colour items further down are handled the same way.
    sonar.LoadSonarRange(&preset, range);
    range.sonarOn = 1;
    range.chartSpeed = 8;
    range.upper = 0.0f;
    range.lower = 60.0f;
    range.autoRange = 0;
    range.pingSpeed = 0.0f;
    (void)sonar.StoreSonarRange(&preset, range);
    const tSonarProcessing plain{0, 0, 0};
    sonar.StoreSonarItem6(&preset, plain);
    sonar.StoreSonarItem71(&preset, plain);
    tSonarHuestripe hue;
    sonar.LoadSonarItem94(&preset, hue);
    hue.level[0] = 25;
    sonar.StoreSonarItem94(&preset, hue);
    sonar.LoadSonarItem95(&preset, hue);
    hue.level[0] = 25;
    sonar.StoreSonarItem95(&preset, hue);
    tSonar::The().SetTestFlag(1);
    sonar.StoreSonarItem72(tSonarFrequency{2, 1});

    int32_t first = 0, second = 0, third = 0;
    GetHardwareReadings(&first, &second, &third);
    int16_t levels[8] = {};
    GetDefaultLevels(levels);

    const int32_t screen = screens[current];
    if (screen >= 0 && screen < kSonarTestScreens) {
        const tTestScreen& s = kScreens[screen];
        if (s.kind == kDigital) {
            // The check judges the readings stored by the last TakeReadings and fetches none
            // itself. A pass leaves lastCheck empty and toggles the palette mode, while a failure
            // opens the message window.
            lastCheck = SonarDigitalCheck(screen, readings, model, toleranceLow, toleranceHigh);
            if (lastCheck.IsEmpty()) {
                TogglePaletteMode();
            } else {
                (void)tMessageWindow::Show(tSharedRef<tWindow>(this), tString("Error"), lastCheck, kErrorIcon, 0, 0,
                                           0, tString(), tString(), tString(), tString(), 0);
            }
            for (int16_t i : {kSonarTestDepth, kSonarTestVoltage, kSonarTestSpeed, kSonarTestWaterTemp}) {
                if (tControl* c = ControlAt(i)) c->visible = 1;
            }
            if (model.feature3 == 0 && model.feature5 > 1) {
                if (tControl* c = ControlAt(kSonarTestTemp2)) c->visible = 1;
            }
        }
        tSonarTestPing ping;
        ping.enable = 1;
        ping.channel0 = s.channel50;
        ping.bLen = s.bLen;
        ping.period = kTestPeriod;
        ping.gain = static_cast<int16_t>(third);
        ping.rcvInt = s.rcvInt;
        ping.cCor = 0;
        ping.noiseWindowLength = kNoiseWindow;
        ping.sensitivity = s.level >= 0 ? levels[s.level] : 100;
        // In menu mode the tuning screen replaces two of the values set above, so this must stay
        // after them and before SetTestPing.
        if (s.kind == kTuning && !inChain) {
            ping.rcvInt = kMenuRcvInt;
            ping.noiseWindowLength = kMenuNoiseWindow;
        }
        tSonar::The().SetTestPing(ping);
        // This must be set before AttachDisplay at the end, which picks the display slot from it.
        // TakeReadings and Paint use it too.
        shownFrequency = s.shownFrequency;
        title = SonarTestTitle(screen, levels, model);
        if (s.kind == kTuning && !inChain) {
            const int16_t duty = screen == 0 ? kSonarTestDuty200 : kSonarTestDuty50;
            if (tControl* c = ControlAt(duty)) {
                c->visible = 1;
                focusIndex = duty;
                editMode = 1;
            }
        }
    }
    AttachDisplay();
}

void tSonarTestPage::AttachDisplay()
{
    const int32_t shown = shownFrequency & 1;
    // Screens of the same frequency share the attached display, so stepping between them does not
    // attach again. If attaching left the slot empty, the next Evaluate tries once more.
    if (displays[shown].Object().Get() != nullptr) return;
    // The page holds at most one display, so the other frequency's handle is dropped before the
    // new one is attached.
    displays[shown ^ 1] = tCountedHandle();
    (void)SonarAttachDisplay(displayWidth, displayHeight, 0, 0, 0, shown == 0 ? 1 : 0, ownerMailbox, displays[shown]);
}

// Reads the data items first, then converts them and copies the samples while holding the core
// mutex, and queries the voltage and fills the fields after releasing it. An invalid depth or
// temperature leaves the stored reading as it was but empties the text of its field.
void tSonarTestPage::TakeReadings()
{
    const tDataItemValue depth = SonarItem(34);
    const tDataItemValue speed = SonarItem(37);
    const tDataItemValue water = SonarItem(38);
    const tDataItemValue temp2 = SonarItem(39);
    // The unit numbers index the factor tables, so they are clamped to 0 to 2. A depth of 30 feet
    // gives 5 in fathoms with unit 1.
    const int32_t depthUnit = std::clamp(units.units[2], 0, 2);
    const int32_t speedUnit = std::clamp(units.units[0], 0, 2);
    const bool fahrenheit = units.units[1] == 0;
    tString depthText, speedText, waterText, temp2Text, voltageText;
    {
        tMutexGuard guard(CoreMutex());
        if (depth.valid != 0) {
            readings.depth = static_cast<float>(depth.value * kDepthFactor[depthUnit]);
            depthText = FormatNumberByMagnitude(readings.depth, 5, 1);
        }
        readings.speed = static_cast<float>(speed.value * kSpeedFactor[speedUnit]);
        speedText = FormatNumberByMagnitude(readings.speed, 5, 1);
        if (water.valid != 0) {
            readings.waterTemp = static_cast<float>(fahrenheit ? CelsiusToFahrenheit(water.value) : water.value);
            waterText = TemperatureText(readings.waterTemp);
        }
        if (temp2.valid != 0) {
            readings.temp2 = static_cast<float>(fahrenheit ? CelsiusToFahrenheit(temp2.value) : temp2.value);
            temp2Text = TemperatureText(readings.temp2);
        }
        tSonarNotifyData column;
        if (tSonarDataHandler::The().LatestColumn(shownFrequency & 1, column) && column.samples) {
            // The count is limited to the size of amplitudes. A shorter column overwrites only the
            // start, and the samples behind it stay from earlier columns.
            const int32_t n = std::clamp<int32_t>(column.sampleCount, 0, kSonarTestSamples);
            std::copy_n(column.samples.Get(), n, amplitudes);
        }
    }
    int32_t hundredths = 0;
    bool external = false;
    (void)tTestsClient().TestsGetSupplyVoltage(hundredths, external);
    // The supply voltage arrives in hundredths: 1320 becomes 13.2, inside the check's window of
    // 12.8 to 14.15.
    readings.voltage = static_cast<float>(hundredths) * 0.01f;
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(readings.voltage));
    voltageText = tString(text);

    SetField(kSonarTestDepth, depthText);
    SetField(kSonarTestWaterTemp, waterText);
    SetField(kSonarTestVoltage, voltageText);
    const tControl* t2 = ControlAt(kSonarTestTemp2);
    if (model.feature3 == 0 && model.feature5 > 1 && t2 != nullptr && t2->visible != 0) SetField(kSonarTestTemp2, temp2Text);
    const tControl* sp = ControlAt(kSonarTestSpeed);
    if (sp != nullptr && sp->visible != 0) SetField(kSonarTestSpeed, speedText);
}

// Every subscribed event is treated alike. The digital check is not repeated here; it runs again
// at the next Evaluate.
void tSonarTestPage::OnBroadcast(int32_t /*event*/)
{
    TakeReadings();
}

void tSonarTestPage::PaintAmplitudes()
{
    tView& v = *view;
    v.SetColorFromScheme(kColorPen, 1);
    for (int32_t gx = 0; gx <= 620; gx += 20) v.DrawVLine(gx, kPlotTop, kPlotBottom);
    for (int32_t gy = 0; gy <= 460; gy += 20) v.DrawHLine(kPlotLeft, gy, 637);
    v.SetColorFromScheme(kColorText, 1);
    for (int32_t lx = 2; lx <= 532; lx += 106) {
        v.DrawText(lx, kPlotTop, SonarDecimalText(static_cast<int32_t>((lx - 2) * 0.09433962)), 0, 0);
    }
    v.SetColorFromScheme(kColorPen, 2);
    int16_t rows[kSonarTestPlotWidth];
    for (int32_t c = 0; c < kSonarTestPlotWidth; ++c) {
        // Picks one sample per column, about every third: column 1 takes sample 3 and column 635
        // takes sample 1916, so the index stays below 1920.
        const uint8_t s = amplitudes[c * kSonarTestSamples / kSonarTestPlotWidth];
        // Columns 0 to 48 and samples of 5 or less stay out of the average. It is a member, so it
        // carries on from one paint to the next.
        if (c > 48 && s > 5) amplitudeAverage.Add(s);
        // The extra row keeps a thin line visible for a sample of 0. The highest bar is then 454
        // rows and ends at row 24, just under the plot's top edge.
        rows[c] = static_cast<int16_t>(SonarAmplitudeBarHeight(s) + 1);
    }
    DrawSonarAmplitudeBars(v, rows, kSonarTestPlotWidth, kPlotLeft, kPlotBottom);
    v.DrawText(160, 120, SonarDecimalText(amplitudeAverage.Average()), 0, 0);
}

void tSonarTestPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    DrawBorder(1, 0, -1);
    const int32_t screen = screens[current];
    if (screen >= 0 && screen < kSonarTestScreens) {
        const eScreenKind kind = kScreens[screen].kind;
        if (kind == kTuning) {
            PaintAmplitudes();
        } else if (kind == kPicture) {
            const tCountedHandle& display = displays[shownFrequency & 1];
            if (display.Object().Get() != nullptr) {
                SonarDrawView(display, 0);
                SonarDrawWaypointMarks(*view, display,
                                       tClipRect{static_cast<int16_t>(x + kPlotLeft), static_cast<int16_t>(y + kPlotTop),
                                                 static_cast<int16_t>(x + kPlotLeft + displayWidth - 1),
                                                 static_cast<int16_t>(y + kPlotTop + displayHeight - 1)});
            }
        } else if (model.feature3 == 0 && calibrated) {
            view->SetFont(kSonarTestFont);
            view->DrawText(10, 450, tString("Analog Temp Calibrated"), 0, 0);
        }
    }
    // The controls come last because the duty sliders lie within the plot area and would otherwise
    // be painted over.
    DrawControls();
}

void tSonarTestPage::OnUpKey(uint8_t pressed)
{
    // The keys act when pressed is 0 and ignore the other call. In menu mode the screen stays the
    // same, but it is still evaluated and redrawn.
    if (pressed != 0) return;
    if (inChain) current = SonarTestStep(current, -1, model);
    Evaluate();
    RequestScreenUpdate();
}

void tSonarTestPage::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) return;
    if (inChain) current = SonarTestStep(current, 1, model);
    Evaluate();
    RequestScreenUpdate();
}

void tSonarTestPage::OnMenuKey(uint8_t pressed)
{
    if (pressed != 0) return;
    current = 0;
    Evaluate();
    RequestScreenUpdate();
}

void tSonarTestPage::Calibrate()
{
    if (model.feature3 != 0) return;
    const bool twoInputs = model.feature5 > 1;
    // The raw readings of the two analog inputs: the emulated sonar has
    // none, they read 0.
    constexpr int16_t kRawInput = 0;
    // The second digital screen expects the inputs swapped and fills slots 2 and 3; any other
    // screen falls through to the code below and fills slots 0 and 1. A second temperature is
    // tested only where the model has that input.
    if (screens[current] == kSonarDigitalScreen2) {
        const bool ok = Inside(readings.waterTemp, 6.0f, 14.0f) && (!twoInputs || Inside(readings.temp2, 95.0f, 103.0f));
        if (!ok) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        refusedToneGiven = 0;
        calibration[2] = kRawInput;
        calibration[3] = kRawInput;
        if (calibration[0] == -1 || (twoInputs && calibration[1] == -1)) {
            (void)tMessageWindow::Show(tSharedRef<tWindow>(this), tString("Error"),
                                       tString("Must calibrate from first digital screen first"), kErrorIcon, 0, 0, 0,
                                       tString(), tString(), tString(), tString(), 0);
        }
        return;
    }
    const bool ok = Inside(readings.waterTemp, 95.0f, 103.0f) && (!twoInputs || Inside(readings.temp2, 6.0f, 14.0f));
    if (!ok) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    refusedToneGiven = 0;
    calibration[0] = kRawInput;
    calibration[1] = kRawInput;
}

void tSonarTestPage::OnZoomInKey(uint8_t pressed)
{
    if (pressed == 0) Calibrate();
}

void tSonarTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // Clears the flag that each Evaluate sets. In the chain the next test is started with the
    // opener while this page is still open, and Close comes last.
    tSonar::The().SetTestFlag(0);
    if (inChain) RunFactoryTestSequence(opener);
    Close();
}
